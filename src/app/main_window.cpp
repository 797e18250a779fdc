/*
 * Builds and runs the main window: the command bar, the compilation tree with its getting-started
 * panel, the log pane, the disc-space panel and the status bar, tied to the settings, the drive
 * controller, the job guard and the media monitors. Start sets the start-up order: FormCreate
 * loads the settings and the language, the window shows, the first FormShow sets up the drives,
 * then the start-up command line runs. Command lines handed over by later starts are queued and
 * run one at a time whenever no modal window, job, bulk add or start-up is in progress. Closing
 * stops a running job first, asks about the compilation, saves the settings and quits.
 */
#include "app/main_window.h"

#include "app/app_text.h"
#include "ui/power_off.h"
#include "ui/window_job_host.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/desktop_integration.h"
#include "app/disc_space_panel.h"
#include "app/drive_controller.h"
#include "app/job_busy.h"
#include "app/log_html.h"
#include "app/media_monitor.h"
#include "app/qt_dispatcher.h"
#include "app/scratch_files.h"
#include "jobs/decoder_duration_probe.h"
#include "compilation/qt/compilation_model.h"
#include "config/registry_store.h"
#include "config/window_placement.h"
#include "localization/language_tables.h"
#include "localization/language_text.h"
#include "platform/program_folder.h"

namespace qmk::app {

namespace {

// The settings get the program folder, the version and the desktop's font family; an empty family
// keeps the environment's default.
config::TSettingsEnvironment Environment() {
  config::TSettingsEnvironment environment;
  environment.programFolder = platform::ProgramFolder();
  environment.programVersion = QCoreApplication::applicationVersion().toStdString();
  // The printed listing starts in the desktop's own font.
  const QString font = QApplication::font().family();
  if (!font.isEmpty()) environment.screenFontName = font.toStdString();
  return environment;
}

// Sets the object name and returns the widget, so widgets are built and named in one expression.
template <typename T>
T* Named(T* widget, const QString& name) {
  widget->setObjectName(name);
  return widget;
}

}  // namespace

TFormMasterQMK::TFormMasterQMK(TMainWindowOptions options, QWidget* parent)
    : QMainWindow(parent),
      options_(std::move(options)),
      configuration_(Environment()),
      compilation_(this),
      bulk_(compilation_),
      dispatcher_(std::make_unique<TQtDispatcher>(this)) {
  setObjectName(QStringLiteral("FormMasterQMK"));
  setAcceptDrops(true);
  logHtml_ = LogHeaderHtml();
  jobBusy_ = new TJobBusy(this);
  timerRefreshStatus_ = new QTimer(this);
  timerRefreshStatus_->setObjectName(QStringLiteral("TimerRefreshStatus"));
  // The status refreshes every 500 ms; queued command lines are retried every 250 ms.
  timerRefreshStatus_->setInterval(500);
  connect(timerRefreshStatus_, &QTimer::timeout, this, &TFormMasterQMK::TimerRefreshStatusTimer);
  queueTimer_ = new QTimer(this);
  queueTimer_->setInterval(250);
  connect(queueTimer_, &QTimer::timeout, this, &TFormMasterQMK::RunQueuedCommandLines);
  // While a job runs the drive and speed boxes are disabled; when the last job ends, queued
  // command lines are retried through the timer rather than at once.
  connect(jobBusy_, &TJobBusy::BusyChanged, this, [this](bool busy) {
    speedCombo_->setEnabled(!busy);
    driveCombo_->setEnabled(!busy);
    RefreshCompilationState(false);
    if (!busy && !queuedCommandLines_.empty()) queueTimer_->start();
  });

  model_ = new compilation::TCompilationModel(compilation_, this);
  // The track columns show the files' tags, read on a worker so that the
  // tree never waits for FFmpeg; the worker ends before the model goes.
  trackTags_ = std::make_unique<jobs::TTrackTagCache>([model = model_](const std::string& path) {
    // The callback fires on the tag worker, so it posts to the model and TrackTagsRead runs on the
    // model's thread.
    QMetaObject::invokeMethod(model, [model, path] { model->TrackTagsRead(path); }, Qt::QueuedConnection);
  });
  // The lookup only reads the cache; a miss returns false and leaves title and performer
  // unchanged.
  model_->SetTrackTagLookup([tags = trackTags_.get()](const std::string& path, std::string& title,
                                                      std::string& performer) {
    const std::optional<jobs::TTrackTags> found = tags->Find(path);
    if (found) title = found->title, performer = found->performer;
    return found.has_value();
  });
  // model_ must already exist here, since BuildTree sets it on the tree and connects its signals.
  BuildWidgets();
  BuildJobHost();
  CreateActions();
  BuildMenus();
  BuildToolbar();
  BuildTray();
  // Without setUpDrives no drive controller is made and ConnectDrives is not called.
  if (options_.setUpDrives) {
    drives_ = new TDriveController(this);
    ConnectDrives();
  }
  if (options_.watchMedia) {
    auto* udev = new TUdevMediaMonitor(this);
    monitors_.push_back(udev);
    // The virtual recorder folder comes from the options, else from QMK_VRECORDER_DIR, else
    // vrecorder under the program folder.
    QString folder = options_.virtualRecorderFolder;
    if (folder.isEmpty()) {
      const QByteArray env = qgetenv("QMK_VRECORDER_DIR");
      folder = env.isEmpty() ? QString::fromStdString(platform::ProgramFolder()) + "/vrecorder"
                             : QString::fromLocal8Bit(env);
    }
    monitors_.push_back(new TVirtualMediaMonitor(folder, this));
    for (TMediaMonitor* monitor : monitors_) {
      connect(monitor, &TMediaMonitor::MediaChanged, this, &TFormMasterQMK::OnMediaChanged);
    }
  }
  ConnectDiscWindows();
}

TFormMasterQMK::~TFormMasterQMK() {
  // The view goes before the compilation it shows (child widgets would
  // otherwise outlive the members).
  tree_->setModel(nullptr);
  trackTags_.reset();
  delete model_;
  model_ = nullptr;
  // Deleting the controller waits for its worker to finish the call in progress.
  delete drives_;
  drives_ = nullptr;
  // The compilation drops its host and duration probe before those objects are destroyed with the
  // members.
  compilation_.SetHost(nullptr);
  compilation_.SetDurationProbe(nullptr);
  // The language hooks capture this, so they are cleared before the window goes.
  localization::ProcessLanguageTables().SetHooks({});
}

platform::IDispatcher& TFormMasterQMK::Dispatcher() { return *dispatcher_; }

void TFormMasterQMK::BuildWidgets() {
  auto* central = Named(new QWidget(this), QStringLiteral("PanelMain"));
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(4);

  panelCommand_ = Named(new QWidget(central), QStringLiteral("PanelCommand"));
  BuildCommandBar(panelCommand_);
  column->addWidget(panelCommand_);

  splitter_ = new QSplitter(Qt::Vertical, central);
  splitter_->setObjectName(QStringLiteral("SplitterLog"));
  queueStack_ = new QStackedWidget(splitter_);
  BuildTree();
  BuildLogPane();
  splitter_->addWidget(queueStack_);
  splitter_->addWidget(panelLog_);
  splitter_->setStretchFactor(0, 3);
  splitter_->setStretchFactor(1, 1);
  column->addWidget(splitter_, 1);

  discSpace_ = new TDiscSpacePanel(central);
  column->addWidget(discSpace_);
  setCentralWidget(central);
  BuildStatusBar();
}

void TFormMasterQMK::BuildCommandBar(QWidget* bar) {
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  volumeLabel_ = Named(new QLabel(bar), QStringLiteral("LabelCommandVolumeName"));
  volumeEdit_ = Named(new QLineEdit(bar), QStringLiteral("EditCommandVolumeName"));
  volumeEdit_->setMaxLength(32);
  // At least the width of 14 M characters in the window's font.
  volumeEdit_->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 14);
  volumeLabel_->setBuddy(volumeEdit_);
  volumeHelp_ = Named(new QToolButton(bar), QStringLiteral("MImageHelpVolumeName"));
  volumeHelp_->setIcon(QIcon::fromTheme(QStringLiteral("help-contextual"),
                                        style()->standardIcon(QStyle::SP_MessageBoxQuestion)));
  volumeHelp_->setAutoRaise(true);
  driveLabel_ = Named(new QLabel(bar), QStringLiteral("LabelDriveName"));
  driveCombo_ = Named(new QComboBox(bar), QStringLiteral("ComboBoxDriveName"));
  driveCombo_->setEditable(false);
  driveCombo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  driveLabel_->setBuddy(driveCombo_);
  // activated fires only on a user's choice, not when code sets the index, so filling the box does
  // not run the handler.
  connect(driveCombo_, qOverload<int>(&QComboBox::activated), this,
          &TFormMasterQMK::ComboBoxDriveNameChange);
  speedLabel_ = Named(new QLabel(bar), QStringLiteral("LabelCommandDriveSpeed"));
  speedCombo_ = Named(new QComboBox(bar), QStringLiteral("ComboBoxCommandDriveSpeed"));
  speedCombo_->setEditable(false);
  speedCombo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  speedCombo_->installEventFilter(this);
  speedLabel_->setBuddy(speedCombo_);
  connect(speedCombo_, qOverload<int>(&QComboBox::activated), this,
          &TFormMasterQMK::ComboBoxCommandDriveSpeedChange);
  closeDisc_ = Named(new QCheckBox(bar), QStringLiteral("CheckBoxCommandCloseDisc"));
  // Each box stores its state in the settings on click; the volume name is stored on each edit and
  // again on close.
  connect(closeDisc_, &QCheckBox::clicked, this, [this](bool on) { Settings().SetBool("5.3", on); });
  quickErase_ = Named(new QCheckBox(bar), QStringLiteral("CheckBoxDriveQuickErase"));
  connect(quickErase_, &QCheckBox::clicked, this, [this](bool on) { Settings().SetBool("1.12", on); });
  connect(volumeEdit_, &QLineEdit::textEdited, this,
          [this](const QString& text) { Settings().SetText("5.1", text.toStdString()); });

  row->addWidget(volumeLabel_);
  row->addWidget(volumeEdit_);
  row->addWidget(volumeHelp_);
  row->addSpacing(8);
  row->addWidget(driveLabel_);
  row->addWidget(driveCombo_, 1);
  row->addWidget(speedLabel_);
  row->addWidget(speedCombo_);
  row->addSpacing(8);
  row->addWidget(closeDisc_);
  row->addWidget(quickErase_);
}

void TFormMasterQMK::BuildTree() {
  tree_ = Named(new QTreeView(queueStack_), QStringLiteral("VirtualStringTreeQueue"));
  tree_->setModel(model_);
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree_->setDragDropMode(QAbstractItemView::DragDrop);
  tree_->setDefaultDropAction(Qt::MoveAction);
  tree_->setDragEnabled(true);
  tree_->setAcceptDrops(true);
  tree_->setDropIndicatorShown(true);
  tree_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  tree_->setUniformRowHeights(true);
  tree_->header()->setSectionsClickable(true);
  tree_->header()->setStretchLastSection(true);
  tree_->header()->setSortIndicatorShown(false);
  const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
  const int widths[] = {250, 200, 120, 90, 120};
  // Designed widths scale with the font, so high-DPI screens keep the proportions.
  for (int c = 0; c < 5; ++c) tree_->setColumnWidth(c, widths[c] * em / 11);
  tree_->viewport()->installEventFilter(this);
  connect(tree_, &QTreeView::customContextMenuRequested, this, &TFormMasterQMK::ShowTreePopup);
  connect(tree_, &QTreeView::doubleClicked, this, [this] { ActionPropertiesExecute(); });
  connect(tree_, &QTreeView::clicked, this, [this] { RefreshCompilationState(false); });
  connect(tree_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    // After a click the sort indicator mirrors the compilation's sort state; the window state is
    // refreshed only when HeaderClicked reports a new order.
    const bool sorted = model_->HeaderClicked(column, true);
    tree_->header()->setSortIndicatorShown(compilation_.sortActive);
    if (compilation_.sortActive) {
      tree_->header()->setSortIndicator(compilation_.sortColumn, compilation_.sortAscending ? Qt::AscendingOrder
                                                                     : Qt::DescendingOrder);
    }
    if (sorted) RefreshCompilationState(false);
  });
  connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    SetStatusText(Text("10", "0"));
    RefreshCompilationState(false);
  });
  connect(model_, &compilation::TCompilationModel::NameRefused, this, [this](const QString& message) {
    QMessageBox box(QMessageBox::Warning, windowTitle(), message, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("MessageBoxName"));
    box.exec();
  });
  connect(model_, &compilation::TCompilationModel::CompilationChanged, this, [this] {
    if (!compilation_.Empty()) ShowTree();
    // During a bulk add the state is not refreshed on every change.
    if (!bulk_.Active()) RefreshCompilationState(true);
  });

  gettingStarted_ = Named(new QWidget(queueStack_), QStringLiteral("PanelGettingStarted"));
  auto* column = new QVBoxLayout(gettingStarted_);
  column->addStretch(1);
  gettingStartedText_ = Named(new QLabel(gettingStarted_), QStringLiteral("LabelGettingStarted"));
  gettingStartedText_->setAlignment(Qt::AlignCenter);
  gettingStartedText_->setWordWrap(true);
  QFont big = gettingStartedText_->font();
  // The getting-started text is 1.4 times the default size.
  big.setPointSizeF(big.pointSizeF() * 1.4);
  gettingStartedText_->setFont(big);
  column->addWidget(gettingStartedText_);
  gettingStartedAdd_ = Named(new QToolButton(gettingStarted_), QStringLiteral("ButtonGettingStartedAdd"));
  gettingStartedAdd_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch(1);
  buttonRow->addWidget(gettingStartedAdd_);
  buttonRow->addStretch(1);
  column->addLayout(buttonRow);
  column->addStretch(1);

  queueStack_->addWidget(gettingStarted_);
  queueStack_->addWidget(tree_);
  // The getting-started panel shows first; ShowTree swaps in the tree once the compilation holds
  // something.
  queueStack_->setCurrentWidget(gettingStarted_);
}

void TFormMasterQMK::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  // Three panels; only the last stretches, and it holds the text SetStatusText writes.
  for (int i = 0; i < 3; ++i) {
    statusPanels_[i] = Named(new QLabel(bar), QStringLiteral("StatusBarPanel%1").arg(i));
    // Plain text keeps markup in shown texts from being rendered.
    statusPanels_[i]->setTextFormat(Qt::PlainText);
    if (i < 2) {
      bar->addWidget(statusPanels_[i]);
    } else {
      bar->addWidget(statusPanels_[i], 1);
    }
  }
}

QString TFormMasterQMK::StatusText(int panel) const {
  // A panel outside 0 to 2 gives an empty string.
  return panel >= 0 && panel < 3 ? statusPanels_[panel]->text() : QString();
}

void TFormMasterQMK::SetStatusText(const QString& text) {
  statusText_ = text;
  statusPanels_[2]->setText(text);
  // The tray icon's tooltip mirrors the status text.
  if (tray_) tray_->setToolTip(text);
}

void TFormMasterQMK::UpdateCaption(const QString& extra) {
  QString caption = QString::fromStdString(localization::GetLanguageText("0", "0")).trimmed();
  // Without both a drive name and a letter the caption says the drive was not found.
  if (driveName_.isEmpty() || driveLetter_.isNull()) {
    caption += QStringLiteral(" - DRIVE NOT FOUND");
  } else {
    caption += QStringLiteral(" - ") + driveName_ + QStringLiteral(" - ") + driveLetter_ +
               QStringLiteral(":");
  }
  if (!extra.isEmpty()) caption += QStringLiteral(" - ") + extra;
  // The project's name and a mark while it has changes not saved.
  QString project = projectPath_.isEmpty() ? QString() : QFileInfo(projectPath_).fileName();
  if (changed_) project += QStringLiteral(" *");
  if (!project.isEmpty()) {
    // The project goes right after the title text, before the first " - "; for example "Title -
    // Drive - E:" with a changed a.qmk becomes "Title - a.qmk * - Drive - E:".
    const int afterProduct = caption.indexOf(QStringLiteral(" - "));
    caption.insert(afterProduct < 0 ? caption.size() : afterProduct, QStringLiteral(" - ") + project.trimmed());
  }
  setWindowTitle(caption);
}

void TFormMasterQMK::ShowTree() {
  if (queueStack_->currentWidget() != tree_) queueStack_->setCurrentWidget(tree_);
}

void TFormMasterQMK::ProcessPendingEvents() {
  // User input is excluded, so a click cannot start something while the window waits.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFormMasterQMK::SetWaitCursor(bool on) {
  if (on) {
    // Calls nest: the cursor returns only when every on has its off, and extra offs are ignored.
    if (waitCursorDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (waitCursorDepth_ > 0 && --waitCursorDepth_ == 0) {
    QApplication::restoreOverrideCursor();
  }
}

// --- start-up and close -------------------------------------------------

void TFormMasterQMK::Start(const QStringList& args) {
  // The settings and language are loaded before the window shows, and the command line runs only
  // after the first FormShow.
  FormCreate();
  show();
  raise();
  activateWindow();
  FormShow();
  // The tree takes the getting-started panel's place as soon as it holds something.
  queueStack_->setCurrentWidget(compilation_.Empty() ? gettingStarted_ : tree_);
  ProcessCommandLine(args, options_.workingFolder);
  if (options_.primaryInstance) CleanScratch();
}

void TFormMasterQMK::FormCreate() {
  const QString home = QString::fromStdString(platform::ProgramFolder());
  // Creates the temp, queue and languages folders under the program folder when missing.
  for (const char* folder : {"temp", "queue", "languages"}) QDir(home).mkpath(QString::fromLatin1(folder));
  config::TReadRetry retry;
  // While the settings are retried, events other than user input keep being processed.
  retry.onPause = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
  firstRun_ = configuration_.Load(retry).firstRun;
  config::TSettings& settings = Settings();

  // Whoever changes the language later (the settings window) gets the
  // window's texts re-applied and the choice saved.
  localization::ProcessLanguageTables().SetHooks(
      {[this](const std::string& name) {
         Settings().SetText("0.4", name);
         configuration_.Save();
       },
       [this] { ApplyLanguageTexts(); }});
  localization::SetLanguage(settings.Text("0.4"), false);
  config::TRegistryStore registry;
  // The executable's path is written to the registry store at each start.
  config::WriteProgramPathValue(registry, QCoreApplication::applicationFilePath().toStdString());

  volumeEdit_->setText(QString::fromStdString(settings.Text("5.1")));
  closeDisc_->setChecked(settings.Bool("5.3"));
  quickErase_->setChecked(settings.Bool("1.12"));
  model_->SetShowFolderSizes(settings.Bool("0.9"));
  // Every added file is asked for its playing time, as the decoder sees it.
  durationProbe_ = std::make_unique<jobs::TDecoderDurationProbe>();
  compilation_.SetDurationProbe(durationProbe_.get());
  RestorePlacement();
  ApplyLanguageTexts();
  ResetSpeedList();
  SetStatusText(Text("10", "0"));
  // A language is asked for when none is chosen, before the first-run registration.
  if (!LanguageChosen()) SelectFirstLanguage();
  if (firstRun_) RunFirstRun();
}

void TFormMasterQMK::RunFirstRun() {
  // The project file type: a desktop entry and a MIME type for ".qmk" in the
  // user's data folder. Failures are ignored.
  RegisterProjectFileType(QCoreApplication::applicationFilePath());
}

void TFormMasterQMK::FormShow() {
  showing_ = true;
  BringToFront();
  ShowTotalsInStatusBar(compilation::TotalsTexts(compilation_.Totals()));
  RefreshCompilationState(false);
  PaintCapacity();
  Action(QStringLiteral("ActionRestore"))->setEnabled(false);
  Action(QStringLiteral("ActionMinimize"))->setEnabled(true);
  // Only the first FormShow arranges the toolbar from the settings, fills the log pane, sets the
  // caption and starts the drive setup.
  if (starting_) {
    starting_ = false;
    ArrangeToolbar(QString::fromStdString(Settings().Text("0.12")));
    log_->setHtml(logHtml_);
    log_->moveCursor(QTextCursor::End);
    UpdateCaption();
    SetupDrives();
  }
  UpdatePasteAction();
  showing_ = false;
}

void TFormMasterQMK::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A shown window offers Minimize but not Restore.
  Action(QStringLiteral("ActionRestore"))->setEnabled(false);
  Action(QStringLiteral("ActionMinimize"))->setEnabled(true);
}

void TFormMasterQMK::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) {
    // Restore and Minimize follow the minimised state.
    const bool minimised = isMinimized();
    Action(QStringLiteral("ActionRestore"))->setEnabled(minimised);
    Action(QStringLiteral("ActionMinimize"))->setEnabled(!minimised);
  }
}

void TFormMasterQMK::closeEvent(QCloseEvent* event) {
  if (jobBusy_->Busy()) {
    // A running job owns the drive and the engines: stop it first and wait
    // until it has ended through its own path.
    QString question = jobBusy_->AbortQuestion();
    // A job that gave no question gets the default one.
    if (question.isEmpty()) question = Text("12", "9");
    bool stop = false;
    // An asker in the options replaces the message box when set.
    if (options_.asker) {
      localization::TWarningRequest request;
      request.caption = windowTitle().toStdString();
      request.message = question.toStdString();
      request.yesCaption = Text("17", "0").toStdString();
      request.noCaption = Text("17", "1").toStdString();
      stop = options_.asker->ShowWarning(request).yes;
    } else {
      QMessageBox box(QMessageBox::Question, windowTitle(), question,
                      QMessageBox::Yes | QMessageBox::No, this);
      box.setObjectName(QStringLiteral("MessageBoxAbortJob"));
      stop = box.exec() == QMessageBox::Yes;
    }
    if (!stop) {
      event->ignore();
      return;
    }
    // The local loop runs until BusyChanged(false), when the last token is gone; it is connected
    // before AbortAll, so an end at once is not missed, and not entered when the abort already
    // ended every job.
    QEventLoop loop;
    connect(jobBusy_, &TJobBusy::BusyChanged, &loop, [&loop](bool busy) {
      if (!busy) loop.quit();
    });
    jobBusy_->AbortAll();
    if (jobBusy_->Busy()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  // After a power-off request the compilation is not asked about.
  if (!closingForPowerOff_ && !MayDiscardCompilation()) {
    event->ignore();
    return;
  }
  closing_ = true;
  FormClose();
  event->accept();
  if (tray_) tray_->hide();
  // quit is needed here, since closing the last window does not end the program.
  QApplication::quit();
}

void TFormMasterQMK::FormClose() {
  StorePlacement();
  // The volume name is stored again before all settings are written.
  Settings().SetText("5.1", volumeEdit_->text().toStdString());
  configuration_.Save();
  if (options_.primaryInstance) CleanScratch();
}

void TFormMasterQMK::CleanScratch() {
  const std::string temp = platform::ProgramFolder() + "/temp";
  CleanScratchFiles(temp);
}

void TFormMasterQMK::RestorePlacement() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen the window keeps its size and place.
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const config::TWindowRect screenRect{available.left(), available.top(), available.width(),
                                       available.height()};
  std::vector<config::TWindowRect> monitors;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->availableGeometry();
    monitors.push_back({g.left(), g.top(), g.width(), g.height()});
  }
  const config::TWindowRect r = config::PlaceMainWindow(Settings(), screenRect, monitors);
  // The window is at least 400 by 300.
  resize(std::max(r.width, 400), std::max(r.height, 300));
  move(r.left, r.top);
}

void TFormMasterQMK::StorePlacement() {
  // Only a normal window's geometry is stored, so a maximised, minimised or full-screen state
  // keeps the saved size.
  if (isMinimized() || isMaximized() || isFullScreen()) return;
  const QRect g = geometry();
  Settings().SetInt("0.0", g.top());
  Settings().SetInt("0.1", g.left());
  Settings().SetInt("0.2", g.height());
  Settings().SetInt("0.3", g.width());
}

void TFormMasterQMK::BringToFront() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

// --- handed-over command lines ---------------------------------------------

void TFormMasterQMK::HandOver(const THandedOver& message) {
  // During start-up the window is not brought forward; an empty command line only raises it.
  if (!starting_) BringToFront();
  if (message.args.isEmpty()) return;
  queuedCommandLines_.push_back(message);
  RunQueuedCommandLines();
}

void TFormMasterQMK::RunQueuedCommandLines() {
  // A modal window, a job or an add in progress would be disturbed: wait.
  if (QApplication::activeModalWidget() || jobBusy_->Busy() || bulk_.Active() || starting_) {
    // Retried every 250 ms while waiting.
    queueTimer_->start();
    return;
  }
  // One command line at a time: the one before may have started a job or
  // opened a window, and a command line may arrive while this one pumps events.
  if (runningCommandLine_) {
    queueTimer_->start();
    return;
  }
  queueTimer_->stop();
  if (queuedCommandLines_.empty()) return;
  // Copied before erasing, because ProcessCommandLine may pump events and add to the queue.
  const THandedOver message = queuedCommandLines_.front();
  queuedCommandLines_.erase(queuedCommandLines_.begin());
  // The flag stops a command line arriving while this one pumps events from running inside it.
  runningCommandLine_ = true;
  ProcessCommandLine(message.args, message.workingFolder);
  runningCommandLine_ = false;
  if (!queuedCommandLines_.empty()) queueTimer_->start();
}

void TFormMasterQMK::ProcessCommandLine(const QStringList& args, const QString& workingFolder) {
  // A handed-over list of existing paths is added like the start-up one:
  // read as a verb, its first path would name a list file to delete.
  commandLineSeen_ = true;
  std::vector<std::string> list;
  for (const QString& a : args) list.push_back(a.toStdString());
  // A command line that joins to nothing does nothing.
  if (JoinCommandLine(list).empty()) return;
  // An empty working folder falls back to the current one.
  const std::string folder =
      (workingFolder.isEmpty() ? QDir::currentPath() : workingFolder).toStdString();
  // The parser is told which paths exist, which decides how the arguments are read.
  const TCommandLine command = ParseCommandLine(list, folder, [](const std::string& path) {
    return QFileInfo::exists(QString::fromStdString(path));
  });
  RunCommandLine(command, folder, *this);
}

}  // namespace qmk::app
