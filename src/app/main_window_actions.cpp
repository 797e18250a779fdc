// The main window's actions: creation with their names, tags, icons and
// shortcuts, the menu bar, the toolbar laid out from its stored tag list,
// the tray icon and the texts from the language tables.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "app/app_text.h"
#include "app/disc_space_panel.h"
#include "app/job_busy.h"
#include "app/main_window.h"
#include "compilation/compilation_state.h"
#include "compilation/qt/compilation_model.h"
#include "localization/language_text.h"
#include "ui/access_keys.h"
#include "ui/accessible_names.h"
#include "ui/form_customize_toolbar.h"
#include "ui/form_drop.h"

namespace qmk::app {

namespace {

// One row of the action table. CreateActions builds an action from it and ApplyLanguageTexts
// labels it. The name is both the QAction's object name and its key in actions_.
struct TActionSpec {
  const char* name;
  // Stored as the action's data in CreateActions. Rows with -1 are reached only from menus, the
  // tray and shortcuts.
  int tag;             // toolbar tag, -1 for none
  const char* caption;  // key in section 2
  // Also a key in section 2. ApplyLanguageTexts uses the same text for both the tooltip and the
  // status tip.
  const char* hint;
  // An empty name skips the theme lookup, so the action gets only the fallback pixmap.
  // ActionCheckCDBurner is one such row.
  const char* icon;     // icon theme name
  QStyle::StandardPixmap fallback;
};

// Every action with its toolbar tag, its texts and its icon.
const TActionSpec kActions[] = {
    {"ActionShowDrop", 0, "0", "1", "window-new", QStyle::SP_DesktopIcon},
    {"ActionAddFilesDirs", 1, "34", "35", "list-add", QStyle::SP_FileDialogNewFolder},
    {"ActionBurn", 2, "14", "15", "media-optical-burn", QStyle::SP_DriveCDIcon},
    {"ActionBurnAudio", 3, "42", "43", "media-optical-audio", QStyle::SP_MediaPlay},
    {"ActionBurnISO", 4, "66", "67", "media-optical", QStyle::SP_DriveDVDIcon},
    {"ActionSaveISO", 5, "68", "69", "document-save-as", QStyle::SP_DialogSaveButton},
    {"ActionImportSession", 6, "58", "59", "document-import", QStyle::SP_ArrowDown},
    {"ActionEraseDisc", 7, "36", "37", "edit-clear", QStyle::SP_DialogResetButton},
    {"ActionDiscInfo", 8, "28", "29", "dialog-information", QStyle::SP_MessageBoxInformation},
    {"ActionEject", 9, "38", "39", "media-eject", QStyle::SP_ArrowUp},
    {"ActionLoad", 10, "40", "41", "go-down", QStyle::SP_ArrowDown},
    {"ActionSettings", 11, "20", "21", "preferences-system", QStyle::SP_FileDialogDetailedView},
    {"ActionCheckCDBurner", 14, "76", "77", "", QStyle::SP_DriveCDIcon},
    {"ActionDeleteSelected", 22, "6", "7", "edit-delete", QStyle::SP_TrashIcon},
    {"ActionDeleteAll", 23, "8", "9", "edit-clear-all", QStyle::SP_DialogDiscardButton},
    {"ActionRename", 24, "2", "3", "edit-rename", QStyle::SP_FileDialogContentsView},
    {"ActionNewFolder", 25, "4", "5", "folder-new", QStyle::SP_FileDialogNewFolder},
    {"ActionSelectAll", 27, "30", "31", "edit-select-all", QStyle::SP_FileDialogListView},
    {"ActionCollapseAll", 28, "10", "11", "go-up", QStyle::SP_ArrowUp},
    {"ActionExpandAll", 29, "56", "57", "go-down", QStyle::SP_ArrowDown},
    {"ActionProperties", 30, "12", "13", "document-properties", QStyle::SP_FileDialogInfoView},
    {"ActionPrint", 31, "83", "84", "document-print", QStyle::SP_FileIcon},
    {"ActionNewProject", 32, "70", "71", "document-new", QStyle::SP_FileIcon},
    {"ActionPaste", 34, "85", "86", "edit-paste", QStyle::SP_DialogApplyButton},
    {"ActionLoadProject", 35, "89", "90", "document-open", QStyle::SP_DialogOpenButton},
    {"ActionSaveProject", 36, "91", "92", "document-save", QStyle::SP_DialogSaveButton},
    {"ActionExitQMK", -1, "32", "33", "application-exit", QStyle::SP_DialogCloseButton},
    {"ActionRestore", -1, "46", "47", "window-restore", QStyle::SP_TitleBarNormalButton},
    {"ActionMinimize", -1, "48", "49", "window-minimize", QStyle::SP_TitleBarMinButton},
    {"ActionShowLog", -1, "50", "51", "view-list-text", QStyle::SP_FileDialogDetailedView},
    {"ActionHideLog", -1, "52", "53", "view-list-text", QStyle::SP_FileDialogDetailedView},
    {"ActionLanguage", -1, "54", "55", "preferences-desktop-locale", QStyle::SP_ComputerIcon},
    {"ActionCustomizeToolbar", -1, "82", "82", "configure-toolbars", QStyle::SP_FileDialogListView},
};

}  // namespace

// Creates one QAction per row of kActions, parented to the window and kept in actions_ under its
// object name, then sets shortcuts and connects handlers. Texts are not set here;
// ApplyLanguageTexts fills them in later. This must run after tree_, gettingStarted_ and
// gettingStartedAdd_ exist, because it attaches actions to them. Every name used below must appear
// in kActions, since Action returns null for a name that is not in the map.
void TFormMasterQMK::CreateActions() {
  for (const TActionSpec& spec : kActions) {
    auto* action = new QAction(this);
    const QString name = QString::fromLatin1(spec.name);
    action->setObjectName(name);
    QIcon fallback = style()->standardIcon(spec.fallback);
    // QIcon::fromTheme returns the style's standard icon when the desktop theme has no icon of
    // that name, so every action has some icon.
    action->setIcon(*spec.icon ? QIcon::fromTheme(QString::fromLatin1(spec.icon), fallback) : fallback);
    // Other parts find the toolbar tag here; rows with -1 keep -1.
    action->setData(spec.tag);
    actions_.insert(name, action);
  }
  // Connects an action's triggered signal to a member function that takes no arguments. The lambda
  // drops the signal's checked flag, so handlers need no bool parameter.
  auto on = [this](const char* name, void (TFormMasterQMK::*handler)()) {
    connect(Action(QString::fromLatin1(name)), &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  };
  Action("ActionLoadProject")->setShortcut(QKeySequence::Open);
  Action("ActionSaveProject")->setShortcut(QKeySequence::Save);
  Action("ActionNewProject")->setShortcut(QKeySequence::New);
  Action("ActionDeleteSelected")->setShortcut(QKeySequence::Delete);
  Action("ActionSelectAll")->setShortcut(QKeySequence::SelectAll);
  Action("ActionPaste")->setShortcut(QKeySequence::Paste);
  Action("ActionRename")->setShortcut(Qt::Key_F2);
  Action("ActionExitQMK")->setShortcut(QKeySequence::Quit);
  Action("ActionPrint")->setShortcut(QKeySequence::Print);
  Action("ActionProperties")->setShortcut(Qt::ALT | Qt::Key_Return);
  Action("ActionAddFilesDirs")->setShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_A);
  Action("ActionNewFolder")->setShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_N);
  Action("ActionSettings")->setShortcut(QKeySequence::Preferences);
  // The jobs have keys of their own; erasing takes a second modifier.
  Action("ActionBurn")->setShortcut(Qt::CTRL | Qt::Key_B);
  Action("ActionBurnAudio")->setShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_B);
  Action("ActionBurnISO")->setShortcut(Qt::CTRL | Qt::ALT | Qt::Key_B);
  Action("ActionSaveISO")->setShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
  Action("ActionEraseDisc")->setShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_E);
  Action("ActionDiscInfo")->setShortcut(Qt::CTRL | Qt::Key_I);
  Action("ActionImportSession")->setShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_I);
  Action("ActionEject")->setShortcut(Qt::CTRL | Qt::Key_J);
  // Delete and F2 belong to the tree, not to the volume name's edit field.
  Action("ActionDeleteSelected")->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  Action("ActionRename")->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  Action("ActionSelectAll")->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  Action("ActionPaste")->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // A WidgetWithChildrenShortcut shortcut fires only inside widgets the action was added to.
  // Adding these four actions to the tree and to the getting-started panel keeps Delete, F2,
  // select-all and paste working on whichever of the two is showing, but not in the volume name
  // field.
  for (const char* name : {"ActionDeleteSelected", "ActionRename", "ActionSelectAll", "ActionPaste"}) {
    tree_->addAction(Action(name));
    gettingStarted_->addAction(Action(name));
  }
  // Hidden, so its entries in the Burner menu and on the toolbar do not show. It stays in the
  // table and in actions_.
  Action("ActionCheckCDBurner")->setVisible(false);

  on("ActionAddFilesDirs", &TFormMasterQMK::ActionAddFilesDirsExecute);
  on("ActionNewFolder", &TFormMasterQMK::ActionNewFolderExecute);
  on("ActionRename", &TFormMasterQMK::ActionRenameExecute);
  on("ActionDeleteSelected", &TFormMasterQMK::ActionDeleteSelectedExecute);
  on("ActionDeleteAll", &TFormMasterQMK::ActionDeleteAllExecute);
  on("ActionNewProject", &TFormMasterQMK::ActionNewProjectExecute);
  on("ActionSelectAll", &TFormMasterQMK::ActionSelectAllExecute);
  on("ActionPaste", &TFormMasterQMK::ActionPasteExecute);
  on("ActionLoadProject", &TFormMasterQMK::ActionLoadProjectExecute);
  on("ActionSaveProject", &TFormMasterQMK::ActionSaveProjectExecute);
  on("ActionProperties", &TFormMasterQMK::ActionPropertiesExecute);
  on("ActionShowLog", &TFormMasterQMK::ActionShowLogExecute);
  // Show and Hide both toggle the same setting. RefreshCompilationState makes only one of them
  // visible at a time, so the menu shows a single entry.
  on("ActionHideLog", &TFormMasterQMK::ActionShowLogExecute);
  on("ActionRestore", &TFormMasterQMK::ActionRestoreExecute);
  on("ActionMinimize", &TFormMasterQMK::ActionMinimizeExecute);
  on("ActionEject", &TFormMasterQMK::ActionEjectExecute);
  on("ActionLoad", &TFormMasterQMK::ActionLoadExecute);
  // Goes through QWidget::close, so closeEvent runs just as it does for the title bar's close
  // button.
  connect(Action("ActionExitQMK"), &QAction::triggered, this, &QWidget::close);
  connect(Action("ActionCollapseAll"), &QAction::triggered, tree_, &QTreeView::collapseAll);
  connect(Action("ActionExpandAll"), &QAction::triggered, tree_, &QTreeView::expandAll);
  // These actions call the public ICommandTarget entry points, the same methods a handed-over
  // command line reaches.
  connect(Action("ActionBurn"), &QAction::triggered, this, [this] { ChooseAndStartBurn(); });
  on("ActionBurnAudio", &TFormMasterQMK::ActionBurnAudioExecute);
  on("ActionBurnISO", &TFormMasterQMK::ActionBurnISOExecute);
  on("ActionSaveISO", &TFormMasterQMK::ActionSaveISOExecute);
  connect(Action("ActionEraseDisc"), &QAction::triggered, this, [this] { EraseDisc(); });
  connect(Action("ActionDiscInfo"), &QAction::triggered, this, [this] { DiscInformation(); });
  connect(Action("ActionShowDrop"), &QAction::triggered, this, [this] { ShowDropWindow(); });
  on("ActionPrint", &TFormMasterQMK::ActionPrintExecute);
  on("ActionCustomizeToolbar", &TFormMasterQMK::ActionCustomizeToolbarExecute);
  // The burner check belongs to the online services: it does nothing.
  on("ActionCheckCDBurner", &TFormMasterQMK::ActionNotHereYet);
  connect(gettingStartedAdd_, &QToolButton::clicked, Action("ActionAddFilesDirs"), &QAction::trigger);
  // Re-checks whether paste is possible each time the clipboard content changes.
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TFormMasterQMK::UpdatePasteAction);
}

// Builds the menu bar from lists of action names, where nullptr marks a separator. Menus are
// created with empty titles and kept in menus_, so ApplyLanguageTexts can title them later. The
// menu bar, the tree popup and the tray menu share the same QAction objects, so one setEnabled in
// RefreshCompilationState affects every place an action appears.
void TFormMasterQMK::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu"));
  auto add = [this, bar](const QString& name, std::initializer_list<const char*> items) {
    QMenu* menu = bar->addMenu(QString());
    menu->setObjectName(name);
    for (const char* item : items) {
      if (item == nullptr) {
        menu->addSeparator();
      } else {
        menu->addAction(Action(QString::fromLatin1(item)));
      }
    }
    menus_.insert(name, menu);
    return menu;
  };
  add("MainMenuItemFile", {"ActionNewProject", "ActionLoadProject", "ActionSaveProject", nullptr,
                           "ActionSaveISO", "ActionPrint", nullptr, "ActionExitQMK"});
  QMenu* edit = add("MainMenuItemEdit", {"ActionAddFilesDirs", "ActionPaste", "ActionNewFolder", nullptr,
                                         "ActionRename", "ActionDeleteSelected", "ActionDeleteAll",
                                         nullptr, "ActionSelectAll", "ActionCollapseAll",
                                         "ActionExpandAll", nullptr, "ActionProperties"});
  // The paste state is checked again just before the Edit menu opens, not only on the clipboard
  // signal.
  connect(edit, &QMenu::aboutToShow, this, &TFormMasterQMK::UpdatePasteAction);
  add("MainMenuItemBurner", {"ActionBurn", "ActionBurnAudio", "ActionBurnISO", "ActionImportSession",
                             nullptr, "ActionEraseDisc", "ActionDiscInfo", nullptr, "ActionEject",
                             "ActionLoad", "ActionCheckCDBurner"});
  add("MainMenuItemView", {"ActionShowLog", "ActionHideLog", "ActionShowDrop", nullptr,
                           "ActionMinimize", "ActionRestore"});
  add("MainMenuItemTools", {"ActionSettings", "ActionLanguage", "ActionCustomizeToolbar"});
  // The Help menu holds no table action, only the version line added below.
  QMenu* help = add("MainMenuItemHelp", {});
  versionItem_ = help->addAction(QString());
  versionItem_->setObjectName(QStringLiteral("MainMenuItemVersion"));
  // Disabled because it only displays the name and version; ApplyLanguageTexts writes its text.
  versionItem_->setEnabled(false);

  // F10 opens the menu bar, as elsewhere on the desktop.
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
  // Activates the first menu of the bar. The emptiness check keeps first() from being called on an
  // empty list.
  connect(f10, &QShortcut::activated, this, [bar] {
    if (!bar->actions().isEmpty()) bar->setActiveAction(bar->actions().first());
  });

  // The tree's context menu repeats the Edit menu's entries in the same order, separators
  // included.
  treeMenu_ = new QMenu(this);
  treeMenu_->setObjectName(QStringLiteral("PopupMenuQueue"));
  for (const char* item : std::initializer_list<const char*>{"ActionAddFilesDirs", "ActionPaste", "ActionNewFolder", nullptr, "ActionRename",
                           "ActionDeleteSelected", "ActionDeleteAll", nullptr, "ActionSelectAll",
                           "ActionCollapseAll", "ActionExpandAll", nullptr, "ActionProperties"}) {
    if (item) {
      treeMenu_->addAction(Action(QString::fromLatin1(item)));
    } else {
      treeMenu_->addSeparator();
    }
  }
}

// The toolbar starts out empty; ArrangeToolbar fills it from a stored layout.
void TFormMasterQMK::BuildToolbar() {
  toolbar_ = addToolBar(QString());
  toolbar_->setObjectName(QStringLiteral("ToolBarEasy"));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar_->setMovable(false);
}

// ApplyToolbarLayout places the actions the layout string names. Each resulting button is then
// named after its action by dropping the six letters of "Action": "ActionBurn" becomes
// "ToolButtonBurn". Actions without a widget are skipped.
void TFormMasterQMK::ArrangeToolbar(const QString& layout) {
  ui::ApplyToolbarLayout(toolbar_, this, layout);
  // Each button is found by the name of its action.
  for (QAction* action : toolbar_->actions()) {
    if (QWidget* button = toolbar_->widgetForAction(action)) {
      button->setObjectName(QStringLiteral("ToolButton") + action->objectName().mid(6));
    }
  }
}

// The tray menu is built even when no tray exists, so trayMenu_ is never null after this call. A
// single click opens it at the cursor, and a double click restores the window.
void TFormMasterQMK::BuildTray() {
  trayMenu_ = new QMenu(this);
  trayMenu_->setObjectName(QStringLiteral("PopupMenuToolTips"));
  for (const char* item : std::initializer_list<const char*>{"ActionRestore", "ActionMinimize", "ActionShowDrop", nullptr, "ActionBurn",
                           "ActionBurnAudio", "ActionEraseDisc", nullptr, "ActionExitQMK"}) {
    if (item) {
      trayMenu_->addAction(Action(QString::fromLatin1(item)));
    } else {
      trayMenu_->addSeparator();
    }
  }
  // Desktops without a tray simply have no tray icon; every command stays
  // reachable from the menu bar.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  // Takes the window icon as it is at this moment, so the icon must already be set when BuildTray
  // runs.
  tray_ = new QSystemTrayIcon(windowIcon(), this);
  tray_->setObjectName(QStringLiteral("SxTrayIcon"));
  tray_->setContextMenu(trayMenu_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
      trayMenu_->popup(QCursor::pos());
    } else if (reason == QSystemTrayIcon::DoubleClick) {
      ActionRestoreExecute();
    }
  });
  tray_->show();
}

// Sets every visible text from the language tables through Text(section, key): action captions and
// hints from section 2, menu titles from section 8, and the command bar, tree, log and toolbar
// from their own sections. It can run again after a language change, so it also rebuilds texts
// derived from state.
void TFormMasterQMK::ApplyLanguageTexts() {
  for (const TActionSpec& spec : kActions) {
    QAction* action = Action(QString::fromLatin1(spec.name));
    action->setText(Text("2", spec.caption));
    action->setToolTip(Text("2", spec.hint));
    action->setStatusTip(Text("2", spec.hint));
  }
  const char* menuKeys[][2] = {{"MainMenuItemFile", "0"},  {"MainMenuItemEdit", "1"},
                               {"MainMenuItemBurner", "2"}, {"MainMenuItemHelp", "3"},
                               {"MainMenuItemTools", "4"}, {"MainMenuItemView", "5"}};
  for (const auto& entry : menuKeys) {
    if (QMenu* menu = menus_.value(QString::fromLatin1(entry[0]))) menu->setTitle(Text("8", entry[1]));
  }
  // Alt and a letter open a menu and choose its items, in every language.
  ui::AssignAccessKeys(menuBar());
  // Builds the version line from the language's word, " V." and the application version, for
  // example "<word> V.1.2".
  versionItem_->setText(Text("0", "3") + QStringLiteral(" V.") + QCoreApplication::applicationVersion());
  volumeLabel_->setText(Text("20", "1"));
  speedLabel_->setText(Text("20", "2"));
  driveLabel_->setText(Text("3", "31"));
  closeDisc_->setText(Text("20", "3"));
  quickErase_->setText(Text("3", "46"));
  volumeHelp_->setToolTip(Text("20", "6"));
  volumeHelp_->setAccessibleName(ui::SpokenName(ui::TSpokenName::kHelp));
  tree_->setAccessibleName(ui::SpokenName(ui::TSpokenName::kCompilation));
  log_->setAccessibleName(ui::SpokenName(ui::TSpokenName::kLog));
  ui::NameToolBarExtension(toolbar_);
  gettingStartedText_->setText(Text("4", "11"));
  gettingStartedAdd_->setText(Text("2", "35"));
  gettingStartedAdd_->setIcon(Action("ActionAddFilesDirs")->icon());
  toolbar_->setWindowTitle(Text("25", "2"));
  // Tells the view that the header texts of columns 0 to 5 changed, so it asks the model for them
  // again in the new language.
  model_->headerDataChanged(Qt::Horizontal, 0, 5);
  discSpace_->ApplyLanguageTexts();
  // Texts made from the state: the totals, the capacity panel, the speed
  // list's maximum and the ready text, when it shows.
  ShowTotalsInStatusBar(compilation::TotalsTexts(compilation_.Totals()));
  PaintCapacity();
  // The speed entry whose data is 0 is the maximum-speed entry. Only its label depends on the
  // language; the numeric speeds keep their text.
  if (speedCombo_->count() > 0 && speedCombo_->itemData(0).toInt() == 0) {
    speedCombo_->setItemText(0, Text("20", "5"));
  }
  const QString ready = Text("10", "0");
  // The status text is replaced only if it still shows the previous language's ready text. On the
  // first call readyText_ is empty, so nothing is replaced; later, a status of "Ready" becomes the
  // new language's ready word, while any other message stays.
  if (!readyText_.isEmpty() && statusText_ == readyText_) SetStatusText(ready);
  readyText_ = ready;
  // The tray tooltip mirrors the current status text.
  if (tray_) tray_->setToolTip(statusText_);
  // Runs without totals because they were shown just above. This call also puts the state's burn
  // caption back over the plain table caption set at the top.
  RefreshCompilationState(false);
}

// Works out which actions are possible from the totals and the tree's selection, using
// compilation::RefreshCompilationState. It then disables every action that starts a job while one
// runs and applies the log pane setting. With withTotals it also marks the compilation as changed,
// logs the totals' lines and repaints the status bar, the capacity panel and an open drop window.
void TFormMasterQMK::RefreshCompilationState(bool withTotals) {
  // Totals are refreshed after every change of the compilation: from now on
  // it differs from what was loaded or saved.
  if (withTotals && !loadingProject_ && !changed_ && (!compilation_.Empty() || !projectPath_.isEmpty())) {
    changed_ = true;
    UpdateCaption();
  }
  const compilation::TTotals totals = compilation_.Totals();
  const QModelIndex current = tree_->currentIndex();
  // The current index counts as focused only if it is also selected, so a cursor left on a
  // deselected row enables nothing that needs a single item.
  const bool focused = current.isValid() && tree_->selectionModel()->isSelected(current);
  const bool anySelected = tree_->selectionModel()->hasSelection();
  const compilation::TActionState state =
      compilation::RefreshCompilationState(totals, focused, anySelected);
  // Burn, save image and burn audio are enabled only when the state allows them and no job is
  // busy.
  const bool busy = jobBusy_->Busy();
  Action("ActionRename")->setEnabled(state.rename);
  Action("ActionNewFolder")->setEnabled(state.newFolder);
  Action("ActionBurn")->setEnabled(state.burn && !busy);
  Action("ActionSaveProject")->setEnabled(state.saveProject);
  Action("ActionSaveISO")->setEnabled(state.saveIso && !busy);
  Action("ActionDeleteSelected")->setEnabled(state.deleteSelected);
  Action("ActionDeleteAll")->setEnabled(state.deleteAll);
  Action("ActionSelectAll")->setEnabled(state.selectAll);
  Action("ActionCollapseAll")->setEnabled(state.collapseAll);
  Action("ActionExpandAll")->setEnabled(state.expandAll);
  Action("ActionProperties")->setEnabled(state.properties);
  Action("ActionPrint")->setEnabled(state.print);
  Action("ActionBurnAudio")->setEnabled(state.burnAudio && !busy);
  // The burn action's caption and hint come from the computed state and replace the table texts
  // from ApplyLanguageTexts.
  Action("ActionBurn")->setText(QString::fromStdString(state.burnCaption));
  Action("ActionBurn")->setToolTip(QString::fromStdString(state.burnHint));
  // A job holds the drive: nothing else may start on it meanwhile.
  for (const char* name : {"ActionEraseDisc", "ActionBurnISO", "ActionEject", "ActionLoad",
                           "ActionImportSession", "ActionDiscInfo"}) {
    Action(QString::fromLatin1(name))->setEnabled(!busy);
  }

  // The log pane as configured.
  const bool showLog = Settings().Bool("0.8");
  Action("ActionShowLog")->setVisible(!showLog);
  Action("ActionHideLog")->setVisible(showLog);
  panelLog_->setVisible(showLog);

  if (withTotals) {
    const compilation::TTotalsTexts texts = compilation::TotalsTexts(totals);
    for (const auto& line : texts.logLines) LogLine(QString::fromStdString(line));
    ShowTotalsInStatusBar(texts);
    PaintCapacity();
    // The drop window is refreshed only while it is open; the QPointer is null once it has been
    // closed.
    if (dropWindow_) dropWindow_->RefreshLabels();
  }
}

// Fills only the first two status panels, size and duration; the third panel is not touched here.
void TFormMasterQMK::ShowTotalsInStatusBar(const compilation::TTotalsTexts& texts) {
  for (int i = 0; i < 2; ++i) {
    const QString text = QString::fromStdString(i == 0 ? texts.statusSize : texts.statusDuration);
    statusPanels_[i]->setText(text);
  }
}

// Flips the stored log setting, then lets RefreshCompilationState show or hide the pane and swap
// the Show and Hide entries.
void TFormMasterQMK::ActionShowLogExecute() {
  Settings().SetBool("0.8", !Settings().Bool("0.8"));
  RefreshCompilationState(false);
}

// showNormal brings the window back from minimized; BringToFront then raises it above other
// windows.
void TFormMasterQMK::ActionRestoreExecute() {
  showNormal();
  BringToFront();
}

void TFormMasterQMK::ActionMinimizeExecute() { showMinimized(); }

// Paste is enabled only if the model finds at least one file path in the clipboard's data.
void TFormMasterQMK::UpdatePasteAction() {
  Action("ActionPaste")->setEnabled(
      !compilation::TCompilationModel::FilePaths(QApplication::clipboard()->mimeData()).isEmpty());
}

// Connected to ActionCheckCDBurner, which is hidden in CreateActions.
void TFormMasterQMK::ActionNotHereYet() {}

}  // namespace qmk::app
