// TFormMasterQMK: the program's main window. It owns the configuration, the
// compilation with its tree view, the command bar (drive, speed, volume name,
// the two options), the disc-space panel, the log pane, the status bar, the
// toolbar and the tray icon, and reaches the drives only through the job
// layer's drive session on a worker.
#pragma once

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/command_executor.h"
#include "app/job_busy.h"
#include "app/single_instance.h"
#include "compilation/bulk_adding.h"
#include "compilation/capacity_panel.h"
#include "compilation/compilation.h"
#include "compilation/compilation_state.h"
#include "config/configuration.h"
#include "jobs/drive_session.h"
#include "jobs/job.h"
#include "jobs/job_host.h"
#include "jobs/track_tags.h"
#include "localization/confirmation.h"
#include "platform/dispatcher.h"
#include "ui/disc_query.h"
#include "ui/hand_over.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QTextBrowser;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;

namespace qmk::compilation {
class TCompilationModel;
}

namespace qmk::ui {
class IPowerOff;
class TWindowJobHost;
class TFormDiscInfo;
class TFormSessions;
class TFormSettings;
class TSessionChoice;
class TFormDrop;
class TFormPrint;
class TFormSelectFilesDirectories;
}  // namespace qmk::ui

namespace qmk::app {

class TDiscSpacePanel;
class TDriveController;
class TJobBusy;
class TMediaMonitor;
class TQtDispatcher;

// What the window needs from the outside world; tests replace parts of it.
struct TMainWindowOptions {
  // The virtual recorder library (empty: none beside the program).
  std::string aspiLibrary;
  // Whether this process is the only instance (scratch files are cleaned only then).
  bool primaryInstance = true;
  // Set up the drives on the first show (tests of pure window logic skip it).
  bool setUpDrives = true;
  // Watch for media changes (udev and the virtual recorder's folder).
  bool watchMedia = true;
  // The virtual recorder's state folder to watch; empty: its default.
  QString virtualRecorderFolder;
  // Questions (the warning dialog); null: the warning window.
  localization::IWarningAsker* asker = nullptr;
  // Switches the computer off after a job; null: the system's (fenced by
  // QUILLMARK_NO_POWEROFF).
  ui::IPowerOff* powerOff = nullptr;
  // The working folder of this process's own command line.
  QString workingFolder;
  // Runs a modal window (the settings, the first start's language list) and
  // returns when it has closed; null: QDialog::exec.
  std::function<void(QDialog& dialog)> runDialog;
};

class TFormMasterQMK : public QMainWindow,
                       public compilation::ICompilationHost,
                       public localization::IWarningAsker,
                       public ICommandTarget {
  Q_OBJECT

 public:
  explicit TFormMasterQMK(TMainWindowOptions options, QWidget* parent = nullptr);
  ~TFormMasterQMK() override;

  // Creation (configuration, language, folders, first run), then the first
  // show, then the start-up command line and the scratch clean-up.
  void Start(const QStringList& args);

  // A command line handed over by a second start; queued while a modal
  // window is open or a job holds the drive.
  void HandOver(const THandedOver& message);
  void ProcessCommandLine(const QStringList& args, const QString& workingFolder);

  // Main-window helpers of the other parts.
  void LogLine(const QString& text, bool noBreak = false, bool timeStamp = true);
  void LogHelpLink(const QString& keyword, jobs::THelpCategory category);
  void SetStatusText(const QString& text);
  void UpdateCaption(const QString& extra = {});
  // Asks to save a changed compilation before it is discarded: false when
  // the person cancels (or the save failed), so nothing is discarded.
  bool MayDiscardCompilation();
  // Saves to `path`; reports in the status bar.
  bool SaveProjectTo(const QString& path);
  void ApplyLanguageTexts();
  void RefreshCompilationState(bool withTotals);
  // The first two status bar panels: total size and audio duration.
  void ShowTotalsInStatusBar(const compilation::TTotalsTexts& texts);
  void ResetSpeedList();
  void ArrangeToolbar(const QString& layout);
  // The settings window on `page` (1 general, 2 language, 4 volume name); an
  // open one is brought to the front instead.
  void OpenSettings(int page);

  config::TSettings& Settings() { return configuration_.Settings(); }
  compilation::TCompilation& Compilation() { return compilation_; }
  compilation::TCompilationModel& Model() { return *model_; }
  TJobBusy& JobBusy() { return *jobBusy_; }
  // Engine events for the GUI thread go through this.
  platform::IDispatcher& Dispatcher();
  TDriveController* Drives() { return drives_; }
  QAction* Action(const QString& name) const { return actions_.value(name); }
  const QString& LogHtml() const { return logHtml_; }
  QString StatusText(int panel) const;
  const compilation::TCapacityPanel& Capacity() const { return capacity_; }
  bool Starting() const { return starting_; }

  // ICompilationHost
  void LogLine(const std::string& text) override { LogLine(QString::fromStdString(text)); }
  void ProcessPendingEvents() override;
  bool BurnInProgress() const override { return false; }
  void ShowTree() override;

  // IWarningAsker
  localization::TWarningAnswer ShowWarning(const localization::TWarningRequest& request) override;

  // ICommandTarget
  void LoadProject(const std::string& path) override;
  void AddPaths(const std::vector<std::string>& paths) override;
  void AddPlaylists(const std::vector<std::string>& playlists) override;
  bool RemoveTopLevel(const std::string& text) override;
  void RefreshWithTotals() override { RefreshCompilationState(true); }
  void SetWaitCursor(bool on) override;
  void BringToFront() override;
  void BurnImage(const std::string& imageFile) override;
  void EraseDisc() override;
  void DiscInformation() override;
  void DeleteAll() override;
  void ChooseAndStartBurn() override;
  void ShowDropWindow() override;

 signals:
  // The drive list and the selected drive are known (after the first show).
  void DrivesReady();
  // A disc state arrived and the capacity panel was repainted.
  void DiscStateShown();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Construction pieces.
  void BuildWidgets();
  void BuildCommandBar(QWidget* parent);
  void BuildTree();
  void BuildLogPane();
  void BuildStatusBar();
  void CreateActions();
  void BuildMenus();
  void BuildToolbar();
  void BuildTray();
  void ConnectDrives();

  // Start-up and close.
  void FormCreate();
  void FormShow();
  void FormClose();
  void CleanScratch();
  void RestorePlacement();
  void StorePlacement();
  void RunFirstRun();

  // Compilation actions.
  void ActionAddFilesDirsExecute();
  void ActionNewFolderExecute();
  void ActionRenameExecute();
  void ActionDeleteSelectedExecute();
  void ActionDeleteAllExecute();
  void ActionNewProjectExecute();
  void ActionSelectAllExecute();
  void ActionPasteExecute();
  void ActionLoadProjectExecute();
  void ActionSaveProjectExecute();
  void ActionPropertiesExecute();
  void ActionNotHereYet();
  void ActionShowLogExecute();
  void ActionRestoreExecute();
  void ActionMinimizeExecute();
  void ActionEjectExecute();
  void ActionLoadExecute();
  void UpdatePasteAction();
  void ShowTreePopup(const QPoint& pos);
  void BeginBulkAdding();
  void EndBulkAdding();
  void TimerRefreshStatusTimer();
  void ScrollToLastNode();
  std::optional<QModelIndex> FocusedIndex() const;

  // Log pane.
  void AppendLogHtml(const QString& html);
  void OnLogLinkClicked(const QUrl& url);
  void ShowLogMenu(const QPoint& pos);
  void SaveLog();

  // Jobs.
  void BuildJobHost();
  // Starts `job` once the drive worker is idle; the window hides behind the
  // progress window until the job ends.
  void StartJob(std::unique_ptr<jobs::TJob> job, const QString& imageFile = {});
  void OnJobFinished(const jobs::TJobResult& result);
  void StartDataJob(bool toImageFile);
  void ActionBurnExecute() { StartDataJob(false); }
  void ActionSaveISOExecute() { StartDataJob(true); }
  void ActionBurnISOExecute() { BurnImage({}); }
  void ActionBurnAudioExecute();
  void ShowShutDown();

  // Drives.
  void SetupDrives();
  void OnDrivesSetUp(const struct TDriveSetupResult& result);
  void ComboBoxDriveNameChange(int index);
  void ComboBoxCommandDriveSpeedDropDown();
  void ComboBoxCommandDriveSpeedChange(int index);
  void OnMediaChanged(QChar letter);
  void RequestDiscState();
  void OnDiscState(const jobs::TDiscState& state);
  void PaintCapacity();
  void LogDriveLine();

  // Command lines waiting for the window to be idle.
  void RunQueuedCommandLines();

  // Disc information, sessions, settings and the first start's language.
  void ConnectDiscWindows();
  ui::TDiscQuery WindowDiscQuery();
  void ActionImportSessionExecute();
  void OnSessionChoiceChanged(int session, const QString& statusText);
  void OnSettingsApplied(const QStringList& changedKeys);
  bool LanguageChosen() const;
  void SelectFirstLanguage();
  void RunDialog(QDialog& dialog);
  // Windows of their own: add-files, drop, properties, print, toolbar.
  void HandOverToCompilation(const std::vector<std::string>& paths, ui::TAddOrder order);
  void ActionPrintExecute();
  void ActionCustomizeToolbarExecute();
  void DropWindowClosed();

  TMainWindowOptions options_;
  config::TConfiguration configuration_;
  compilation::TCompilation compilation_;
  compilation::TBulkAdding bulk_;
  compilation::TCompilationModel* model_ = nullptr;
  std::unique_ptr<TQtDispatcher> dispatcher_;
  std::unique_ptr<compilation::IDurationProbe> durationProbe_;
  std::unique_ptr<jobs::TTrackTagCache> trackTags_;  // the tags the track columns show

  // Widgets with the names the rest of the program knows them by.
  QStackedWidget* queueStack_ = nullptr;
  QTreeView* tree_ = nullptr;                 // VirtualStringTreeQueue
  QWidget* gettingStarted_ = nullptr;         // PanelGettingStarted
  QLabel* gettingStartedText_ = nullptr;
  QToolButton* gettingStartedAdd_ = nullptr;
  QWidget* panelCommand_ = nullptr;           // PanelCommand
  QComboBox* driveCombo_ = nullptr;           // ComboBoxDriveName
  QComboBox* speedCombo_ = nullptr;           // ComboBoxCommandDriveSpeed
  QLineEdit* volumeEdit_ = nullptr;           // EditCommandVolumeName
  QToolButton* volumeHelp_ = nullptr;         // MImageHelpVolumeName
  QCheckBox* closeDisc_ = nullptr;            // CheckBoxCommandCloseDisc
  QCheckBox* quickErase_ = nullptr;           // CheckBoxDriveQuickErase
  QLabel* volumeLabel_ = nullptr;
  QLabel* speedLabel_ = nullptr;
  QLabel* driveLabel_ = nullptr;
  TDiscSpacePanel* discSpace_ = nullptr;      // PanelDiscSpace
  QWidget* panelLog_ = nullptr;               // PanelLog
  QTextBrowser* log_ = nullptr;               // EmbeddedWBMemoWarning
  QSplitter* splitter_ = nullptr;
  QLabel* statusPanels_[3] = {nullptr, nullptr, nullptr};
  QToolBar* toolbar_ = nullptr;               // ToolBarEasy
  QSystemTrayIcon* tray_ = nullptr;           // SxTrayIcon
  QMenu* trayMenu_ = nullptr;                 // PopupMenuToolTips
  QMenu* treeMenu_ = nullptr;                 // PopupMenuQueue
  QMap<QString, QMenu*> menus_;
  QMap<QString, QAction*> actions_;
  QAction* versionItem_ = nullptr;
  QTimer* timerRefreshStatus_ = nullptr;      // TimerRefreshStatus

  // State.
  bool starting_ = true;
  bool showing_ = false;
  bool firstRun_ = false;
  bool commandLineSeen_ = false;
  bool closing_ = false;
  // The project file the compilation was last loaded from or saved to, and
  // whether it changed since.
  QString projectPath_;
  bool changed_ = false;
  bool loadingProject_ = false;
  bool closingForPowerOff_ = false;
  QString logHtml_;
  QString statusText_;
  QString readyText_;  // the ready text in the language last applied
  QString version_;
  int waitCursorDepth_ = 0;
  compilation::TCapacityPanel capacity_;

  // Jobs.
  ui::TWindowJobHost* jobHost_ = nullptr;
  std::unique_ptr<TJobBusy::TToken> jobToken_;
  std::unique_ptr<ui::IPowerOff> ownPowerOff_;
  std::unique_ptr<localization::IWarningAsker> warningAsker_;
  bool driveJob_ = false;

  // Drives.
  TDriveController* drives_ = nullptr;
  TJobBusy* jobBusy_ = nullptr;
  std::vector<TMediaMonitor*> monitors_;
  std::vector<jobs::TDriveInfo> driveList_;
  QString driveName_;
  QChar driveLetter_;
  jobs::TDiscState disc_;
  bool discKnown_ = false;
  bool speedListBuilt_ = false;
  bool speedListBuilding_ = false;
  bool discQueryPending_ = false;
  bool discQueryAgain_ = false;
  bool fillingCombos_ = false;

  // Disc information, sessions and settings windows.
  QPointer<ui::TFormDiscInfo> discInfo_;
  QPointer<ui::TFormSessions> sessions_;
  QPointer<ui::TFormSettings> settingsForm_;
  ui::TSessionChoice* sessionChoice_ = nullptr;
  bool sessionsAsked_ = false;  // the disc is asked before the sessions window opens
  QString sessionStatus_;  // the status line of the chosen session

  // Handed-over command lines waiting for an idle window.
  std::vector<THandedOver> queuedCommandLines_;
  QTimer* queueTimer_ = nullptr;
  bool runningCommandLine_ = false;

  // Windows of their own that outlive one command.
  QPointer<ui::TFormSelectFilesDirectories> addFilesWindow_;
  QPointer<ui::TFormDrop> dropWindow_;
  QPointer<ui::TFormPrint> printWindow_;
};

}  // namespace qmk::app
