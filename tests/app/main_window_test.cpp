// The main window on the offscreen platform, with the virtual recorder as
// its drive: command lines, action states, caption and status texts, the log
// pane's escaping, the speed list, and hand-overs queued while a job runs.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QTextDocument>
#include <QFileDialog>
#include <QTest>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTreeWidget>
#include <QLineEdit>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QMouseEvent>
#include <QUrl>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <functional>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../test_files.h"
#include "../interop/process_util.h"
#include "app_test_util.h"
#include "app/drive_controller.h"
#include "app/job_busy.h"
#include "app/qt_dispatcher.h"
#include "compilation/project_file.h"
#include "compilation/qt/compilation_model.h"
#include "config/config_file.h"
#include "localization/language_tables.h"
#include "ui/form_disc_info.h"
#include "ui/form_sessions.h"
#include "ui/form_settings.h"
#include "ui/form_customize_toolbar.h"
#include "ui/form_drop.h"
#include "ui/form_print.h"
#include "ui/form_select_files.h"

using namespace qmk::app;
using qmk::test::OffscreenApp;
using qmk::test::TTempDir;
using qmk::test::WaitFor;
using qmk::test::WriteFile;
namespace fs = std::filesystem;

namespace {

// Answers every question with Yes and counts them.
struct TYesAsker : qmk::localization::IWarningAsker {
  int asked = 0;
  qmk::localization::TWarningAnswer ShowWarning(const qmk::localization::TWarningRequest&) override {
    ++asked;
    return {true, false};
  }
};

struct MainWindow : ::testing::Test {
  void SetUp() override {
    OffscreenApp();
    for (const char* var : {"QUILLMARK_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR",
                            "QMK_VRECORDER_DIR"}) {
      const std::string folder = tmp / var;
      fs::create_directories(folder);
      fs::permissions(folder, fs::perms::owner_all);
      qputenv(var, QByteArray::fromStdString(folder));
    }
    WriteFile(tmp / "files/a.txt", std::string(2000, 'a'));
    WriteFile(tmp / "files/b.txt", "b");
    WriteFile(tmp / "files/sub/c.txt", "c");
  }
  std::unique_ptr<TFormMasterQMK> Open(const QStringList& args = {}, bool drives = false) {
    TMainWindowOptions options;
    options.setUpDrives = drives;
    options.watchMedia = drives;
    options.asker = &asker;
    options.workingFolder = QString::fromStdString(tmp / "files");
    // Modal windows are recorded and handled by the test, never left waiting.
    options.runDialog = [this](QDialog& dialog) {
      dialogs << dialog.objectName();
      if (onDialog) onDialog(dialog);
    };
    const QString plugin = QString::fromLatin1(QMK_BINARY_DIR) + "/bin/libquillmark-vrecorder.so";
    options.aspiLibrary = plugin.toStdString();
    auto window = std::make_unique<TFormMasterQMK>(options);
    window->Start(args);
    if (drives) {
      EXPECT_TRUE(WaitFor([&] { return !window->findChild<QComboBox*>("ComboBoxDriveName")->currentText().isEmpty(); }));
      EXPECT_TRUE(WaitFor([&] { return window->Drives()->Pending() == 0; }));
    }
    return window;
  }
  static QStringList TopNames(TFormMasterQMK& w) {
    QStringList names;
    auto& model = w.Model();
    for (int r = 0; r < model.rowCount(); ++r) names << model.index(r, 0).data().toString();
    return names;
  }
  static bool Enabled(TFormMasterQMK& w, const char* name) { return w.Action(name)->isEnabled(); }
  TTempDir tmp;
  TYesAsker asker;
  QStringList dialogs;                     // the modal windows shown, in order
  std::function<void(QDialog&)> onDialog;  // what the person does in them
};

TEST_F(MainWindow, StartUpCommandLines) {
  const QString files = QString::fromStdString(tmp / "files");
  {
    // Plain list: every parameter exists, added in order; relative ones in the caller's folder.
    auto w = Open({files + "/a.txt", "sub"});
    EXPECT_EQ(TopNames(*w), QStringList({"a.txt", "sub"}));
    EXPECT_EQ(w->findChild<QWidget*>("VirtualStringTreeQueue")->isVisible(), true);
    EXPECT_FALSE(w->findChild<QWidget*>("PanelGettingStarted")->isVisible());
  }
  {
    // One project file loads the tree and the volume name.
    qmk::compilation::TCompilation saved;
    saved.AddPath(tmp / "files/b.txt");
    saved.AddPath(tmp / "files/sub");
    ASSERT_TRUE(qmk::compilation::SaveProject(tmp / "files/p.QMK", saved, "MY DISC"));
    auto w = Open({files + "/p.QMK"});
    EXPECT_EQ(TopNames(*w), QStringList({"b.txt", "sub"}));
    EXPECT_EQ(w->findChild<QLineEdit*>("EditCommandVolumeName")->text(), "MY DISC");
  }
  {
    // A verb with a list file: lines 2..n then 1, and the list file goes.
    WriteFile(tmp / "files/list", (tmp / "files/a.txt") + "\n" + (tmp / "files/b.txt") + "\n");
    auto w = Open({"a", files + "/list"});
    EXPECT_EQ(TopNames(*w), QStringList({"b.txt", "a.txt"}));
    EXPECT_FALSE(fs::exists(tmp / "files/list"));
    // Nothing given: the getting-started panel is shown.
  }
  {
    auto w = Open();
    EXPECT_TRUE(w->findChild<QWidget*>("PanelGettingStarted")->isVisible());
  }
}

TEST_F(MainWindow, ActionStatesCaptionAndStatusAfterEdits) {
  auto w = Open();
  // Empty: only a new folder can be made.
  EXPECT_TRUE(Enabled(*w, "ActionNewFolder"));
  for (const char* name : {"ActionBurn", "ActionSaveProject", "ActionRename", "ActionDeleteAll",
                           "ActionSelectAll", "ActionProperties", "ActionBurnAudio"}) {
    EXPECT_FALSE(Enabled(*w, name)) << name;
  }
  EXPECT_EQ(w->windowTitle(), "Quillmark DVD Burning - DRIVE NOT FOUND");
  EXPECT_EQ(w->StatusText(2), "Quillmark ready!!!");

  w->AddPaths({tmp / "files/a.txt", tmp / "files/sub"});
  // Files but nothing focused: the compilation-wide commands.
  for (const char* name : {"ActionBurn", "ActionSaveProject", "ActionDeleteAll", "ActionSelectAll",
                           "ActionNewFolder", "ActionPrint", "ActionSaveISO"}) {
    EXPECT_TRUE(Enabled(*w, name)) << name;
  }
  for (const char* name : {"ActionRename", "ActionProperties", "ActionDeleteSelected", "ActionBurnAudio"}) {
    EXPECT_FALSE(Enabled(*w, name)) << name;
  }
  EXPECT_EQ(w->Action("ActionBurn")->text(), "Burn Data");
  EXPECT_EQ(w->StatusText(0), "Total size 2 KB");
  EXPECT_EQ(w->StatusText(1), "Some files aren't AUDIO files");

  // A focused node: rename and properties too.
  auto* tree = w->findChild<QTreeView*>("VirtualStringTreeQueue");
  tree->setCurrentIndex(w->Model().index(0, 0));
  EXPECT_TRUE(Enabled(*w, "ActionRename"));
  EXPECT_TRUE(Enabled(*w, "ActionDeleteSelected"));

  // Delete the selection after the (scripted) question.
  w->Action("ActionDeleteSelected")->trigger();
  EXPECT_EQ(asker.asked, 1);
  EXPECT_EQ(TopNames(*w), QStringList({"sub"}));

  // Delete all; then an empty tree asks nothing more.
  w->Action("ActionDeleteAll")->trigger();
  EXPECT_TRUE(TopNames(*w).isEmpty());
  EXPECT_FALSE(Enabled(*w, "ActionBurn"));
  w->DeleteAll();
  EXPECT_EQ(asker.asked, 2);

  // The log pane toggles with its configuration value.
  const bool shown = w->findChild<QWidget*>("PanelLog")->isVisible();
  w->Action(shown ? "ActionHideLog" : "ActionShowLog")->trigger();
  EXPECT_NE(w->findChild<QWidget*>("PanelLog")->isVisible(), shown);
}

TEST_F(MainWindow, DropsAndPastesFromFileManagers) {
  auto w = Open();
  const auto url = [&](const char* name) { return QUrl::fromLocalFile(QString::fromStdString(tmp / name)); };
  // A drop anywhere on the window: items 2..n, then the first.
  QMimeData dropped;
  dropped.setUrls({url("files/a.txt"), url("files/b.txt"), url("files/sub")});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.get(), &drop);
  EXPECT_EQ(TopNames(*w), QStringList({"b.txt", "sub", "a.txt"}));

  // Paste is offered only while the clipboard holds files.
  w->Action("ActionDeleteAll")->trigger();
  QApplication::clipboard()->setText("just text");
  EXPECT_FALSE(Enabled(*w, "ActionPaste"));
  auto* copied = new QMimeData;
  copied->setData("x-special/gnome-copied-files",
                  QByteArray("copy\n") + url("files/a.txt").toEncoded() + "\n" + url("files/b.txt").toEncoded());
  QApplication::clipboard()->setMimeData(copied);
  ASSERT_TRUE(WaitFor([&] { return Enabled(*w, "ActionPaste"); }, 5000));
  w->Action("ActionPaste")->trigger();
  EXPECT_EQ(TopNames(*w), QStringList({"b.txt", "a.txt"}));
}

TEST_F(MainWindow, HostileNamesAreEscapedInTheLog) {
  // A name over 106 characters is logged: with markup in it, it stays text.
  const std::string hostile = "<img src=x onerror=alert(1)>&<a href='javascript:x'>" +
                              std::string(60, 'x') + ".txt";
  WriteFile(tmp / ("files/" + hostile), "x");
  auto w = Open();
  w->AddPaths({tmp / ("files/" + hostile)});
  EXPECT_FALSE(w->LogHtml().contains("<img")) << w->LogHtml().toStdString();
  EXPECT_FALSE(w->LogHtml().contains("<a href='javascript"));
  EXPECT_TRUE(w->LogHtml().contains("&lt;img src=x onerror=alert(1)&gt;&amp;"));
  EXPECT_TRUE(w->LogHtml().startsWith("<body topmargin=\"2\" leftmargin=\"2\"><font size=\"2\">"));
}

TEST_F(MainWindow, ToolbarFollowsItsStoredLayout) {
  auto w = Open();
  w->ArrangeToolbar("36;x;1;;2;99;1");
  QStringList names;
  for (QAction* a : w->findChild<QToolBar*>("ToolBarEasy")->actions()) names << a->objectName();
  EXPECT_EQ(names, QStringList({"ActionSaveProject", "ActionAddFilesDirs", "ActionBurn"}));
}

// Triggers `action`, which opens a modal window of type T; `use` runs on it
// once it shows, then the window is closed. Bounded: a window that never
// shows ends the wait, and one left open is closed.
template <typename T>
bool WithModal(QAction* action, const std::function<void(T&)>& use) {
  bool seen = false;
  QElapsedTimer clock;
  clock.start();
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [&] {
    if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
      poll->stop();
      seen = true;
      use(*window);
      window->reject();
    } else if (clock.elapsed() > 20000) {
      poll->stop();
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
    }
  });
  poll->start(10);
  action->trigger();
  poll->stop();
  delete poll;
  return seen;
}

TEST_F(MainWindow, AddingWindowsReachTheTreeAndTheDropWindowStandsIn) {
  auto w = Open();
  w->show();
  const auto url = [&](const char* name) { return QUrl::fromLocalFile(QString::fromStdString(tmp / name)); };

  // The drop window replaces the main window and adds 2..n, then the first.
  w->Action("ActionShowDrop")->trigger();
  auto* drop = w->findChild<qmk::ui::TFormDrop*>("FormDrop");
  ASSERT_NE(drop, nullptr);
  EXPECT_TRUE(drop->isVisible());
  EXPECT_FALSE(w->isVisible());
  QMimeData dropped;
  dropped.setUrls({url("files/a.txt"), url("files/b.txt"), url("files/sub")});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(drop, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent event(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(drop, &event);
  EXPECT_EQ(TopNames(*w), QStringList({"b.txt", "sub", "a.txt"})) << "the tree view sees the new nodes";
  EXPECT_EQ(drop->findChild<QLabel*>("LabelFiles")->text(), "3");
  EXPECT_EQ(w->StatusText(0), "Total size 2 KB");
  // A change made in the main window reaches the drop window's labels.
  w->AddPaths({tmp / "files/sub/c.txt"});
  EXPECT_EQ(drop->findChild<QLabel*>("LabelFiles")->text(), "4");
  QPointer<qmk::ui::TFormDrop> gone(drop);
  drop->close();
  EXPECT_TRUE(w->isVisible()) << "the main window comes back";
  EXPECT_TRUE(WaitFor([&] { return gone.isNull(); }, 5000)) << "the drop window is destroyed";

  // The add-files window hands its selection over in list order.
  w->Action("ActionDeleteAll")->trigger();
  WriteFile(tmp / "pick/one.txt", "1");
  WriteFile(tmp / "pick/two.txt", "22");
  QStringList listed;
  const bool opened = WithModal<qmk::ui::TFormSelectFilesDirectories>(
      w->Action("ActionAddFilesDirs"), [&](qmk::ui::TFormSelectFilesDirectories& window) {
        ASSERT_TRUE(window.SetFolder(QString::fromStdString(tmp / "pick")));
        QTreeView* list = window.FileList();
        const QModelIndex root = list->rootIndex();
        ASSERT_TRUE(WaitFor([&] { return list->model()->rowCount(root) == 2; }, 10000));
        // Laid out, the rows show top to bottom in model order.
        ASSERT_TRUE(WaitFor([&] { return list->visualRect(list->model()->index(1, 0, root)).top() > 0; }, 10000));
        for (int row = 0; row < 2; ++row) listed << list->model()->index(row, 0, root).data().toString();
        list->selectAll();
        window.Add();
      });
  EXPECT_TRUE(opened);
  ASSERT_EQ(listed.size(), 2);
  EXPECT_EQ(TopNames(*w), listed) << "the list's order, not the drop order";
  EXPECT_EQ(w->Settings().Text("2.0"), tmp / "pick") << "the folder is remembered";

  // The properties window shows the focused item.
  auto* tree = w->findChild<QTreeView*>("VirtualStringTreeQueue");
  tree->setCurrentIndex(w->Model().index(1, 0));
  w->Action("ActionProperties")->trigger();
  auto* properties = w->findChild<QDialog*>("FormProperties");
  ASSERT_NE(properties, nullptr);
  EXPECT_TRUE(properties->isVisible());
  EXPECT_EQ(properties->windowTitle(), listed.value(1));
  properties->close();
}

TEST_F(MainWindow, PrintAndToolbarWindowsWorkOnTheMainWindow) {
  // A name like markup stays text in the listing.
  WriteFile(tmp / "files/<b>bold.txt", "x");
  auto w = Open({QString::fromStdString(tmp / "files/<b>bold.txt"), QString::fromStdString(tmp / "files/a.txt")});
  auto* tree = w->findChild<QTreeView*>("VirtualStringTreeQueue");
  tree->setCurrentIndex(w->Model().index(1, 0));  // a.txt only
  w->findChild<QLineEdit*>("EditCommandVolumeName")->setText("HOLIDAY");
  w->Settings().SetInt("8.0", 1);  // selected rows only
  std::string html;
  EXPECT_TRUE(WithModal<qmk::ui::TFormPrint>(w->Action("ActionPrint"), [&](qmk::ui::TFormPrint& window) {
    window.Rebuild();
    html = window.Html();
  }));
  EXPECT_NE(html.find("<title>HOLIDAY "), std::string::npos) << html;
  EXPECT_NE(html.find("a.txt"), std::string::npos) << html;
  EXPECT_EQ(html.find("bold"), std::string::npos) << "only the selected row: " << html;
  w->Settings().SetInt("8.0", 0);
  EXPECT_TRUE(WithModal<qmk::ui::TFormPrint>(w->Action("ActionPrint"), [&](qmk::ui::TFormPrint& window) {
    window.Rebuild();
    html = window.Html();
  }));
  EXPECT_NE(html.find("&lt;b&gt;bold.txt"), std::string::npos) << html;
  EXPECT_EQ(html.find("<b>bold"), std::string::npos) << html;

  // Every change in the customisation window reaches the toolbar at once.
  auto shown = [&] {
    QStringList names;
    for (QAction* a : w->findChild<QToolBar*>("ToolBarEasy")->actions()) names << a->objectName();
    return names;
  };
  w->Settings().SetText("0.12", "2;3");
  w->ArrangeToolbar("2;3");
  QStringList whileOpen;
  EXPECT_TRUE(WithModal<qmk::ui::TFormCustomizeEasyToolbar>(
      w->Action("ActionCustomizeToolbar"), [&](qmk::ui::TFormCustomizeEasyToolbar& window) {
        window.Current()->setCurrentRow(1);
        window.Available()->setCurrentItem(window.Available()->findItems("Print", Qt::MatchExactly).value(0));
        window.Add();
        whileOpen = shown();
      }));
  EXPECT_EQ(whileOpen, QStringList({"ActionBurn", "ActionBurnAudio", "ActionPrint"}));
  EXPECT_EQ(w->Settings().Text("0.12"), "2;3;31");
  EXPECT_EQ(shown(), whileOpen);
  EXPECT_NE(w->findChild<QToolBar*>("ToolBarEasy")->findChild<QWidget*>("ToolButtonPrint"), nullptr);
}

TEST_F(MainWindow, HandedOverCommandLinesWaitForTheJob) {
  auto w = Open();
  const QString files = QString::fromStdString(tmp / "files");
  auto token = w->JobBusy().Hold();
  // A second start's plain list: nothing deleted, added once the job ended.
  w->HandOver({files, {"a.txt", files + "/b.txt"}});
  QCoreApplication::processEvents();
  EXPECT_TRUE(TopNames(*w).isEmpty());
  token.reset();
  ASSERT_TRUE(WaitFor([&] { return TopNames(*w).size() == 2; }, 5000));
  EXPECT_EQ(TopNames(*w), QStringList({"a.txt", "b.txt"}));
  EXPECT_TRUE(fs::exists(tmp / "files/a.txt"));
  EXPECT_TRUE(fs::exists(tmp / "files/b.txt"));
}

TEST_F(MainWindow, ClosingSavesTheConfiguration) {
  auto w = Open();
  w->findChild<QLineEdit*>("EditCommandVolumeName")->setText("SAVED NAME");
  w->close();
  std::string bytes;
  ASSERT_TRUE(qmk::config::ReadWholeFile(tmp / "QUILLMARK_HOME/QUILLMARK.CFG", bytes));
  EXPECT_NE(bytes.find("SAVED NAME"), std::string::npos);
}

TEST_F(MainWindow, AChangedCompilationIsSavedOrKeptBeforeItIsDiscarded) {
  auto w = Open({QString::fromStdString(tmp / "files/a.txt")});
  ASSERT_EQ(TopNames(*w), QStringList{"a.txt"});
  EXPECT_TRUE(w->windowTitle().contains(" *")) << w->windowTitle().toStdString();
  auto answer = [this](const char* button) {
    onDialog = [button](QDialog& dialog) {
      if (auto* b = dialog.findChild<QPushButton*>(button)) b->click();
    };
  };
  // Cancel (and a question closed without an answer) keeps the window and its compilation.
  dialogs.clear();
  answer("ButtonCancel");
  EXPECT_FALSE(w->close());
  EXPECT_EQ(dialogs, QStringList{"MessageBoxSaveChanges"});
  answer("NoSuchButton");
  EXPECT_FALSE(w->close());
  EXPECT_EQ(TopNames(*w), QStringList{"a.txt"});

  // Save asks for a file, saves, names the project in the title and says so.
  const std::string project = tmp / "files/kept.qmk";
  onDialog = [&](QDialog& dialog) {
    if (dialog.objectName() == "MessageBoxSaveChanges") {
      dialog.findChild<QPushButton*>("ButtonSave")->click();
    } else if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
      files->selectFile(QString::fromStdString(project));
      static_cast<QDialog*>(files)->accept();
    }
  };
  dialogs.clear();
  w->Action("ActionNewProject")->trigger();
  EXPECT_EQ(dialogs, (QStringList{"MessageBoxSaveChanges", "SaveDialogSaveProject"}));
  EXPECT_TRUE(fs::exists(project));
  EXPECT_TRUE(TopNames(*w).isEmpty());
  // Loading it back is no change; a new item is, and Discard lets it go.
  w->LoadProject(project);
  EXPECT_EQ(TopNames(*w), QStringList{"a.txt"});
  EXPECT_TRUE(w->windowTitle().contains("kept.qmk")) << w->windowTitle().toStdString();
  EXPECT_FALSE(w->windowTitle().contains(" *"));
  dialogs.clear();
  w->Action("ActionNewProject")->trigger();
  EXPECT_TRUE(dialogs.isEmpty()) << "an unchanged project is not asked about";
  w->LoadProject(project);
  w->HandOver({QString::fromStdString(tmp / "files"), {QString::fromStdString(tmp / "files/b.txt")}});
  ASSERT_TRUE(WaitFor([&] { return TopNames(*w).size() == 2; }));
  EXPECT_TRUE(w->windowTitle().contains("kept.qmk *")) << w->windowTitle().toStdString();
  answer("ButtonDiscard");
  dialogs.clear();
  EXPECT_TRUE(w->close());
  EXPECT_EQ(dialogs, QStringList{"MessageBoxSaveChanges"});
}

TEST_F(MainWindow, TheCountersShowTheWholeCompilation) {
  auto w = Open({QString::fromStdString(tmp / "files/sub")});
  w->HandOver({QString::fromStdString(tmp / "files"), {QString::fromStdString(tmp / "files/a.txt")}});
  w->HandOver({QString::fromStdString(tmp / "files"), {QString::fromStdString(tmp / "files/b.txt")}});
  ASSERT_TRUE(WaitFor([&] { return TopNames(*w).size() == 3; }));
  auto text = [&](const char* name) {
    QTextDocument doc;
    doc.setHtml(w->findChild<QLabel*>(name)->text());
    return doc.toPlainText().simplified();
  };
  // sub/c.txt, a.txt and b.txt; the folder sub: not just the last file added.
  EXPECT_TRUE(text("JvHTLabelDiscSpaceTotalFiles").startsWith("3 ")) << text("JvHTLabelDiscSpaceTotalFiles").toStdString();
  EXPECT_TRUE(text("JvHTLabelDiscSpaceTotalDirs").startsWith("1 ")) << text("JvHTLabelDiscSpaceTotalDirs").toStdString();
}

TEST_F(MainWindow, ClosingDuringAJobAsksStopsAndWaits) {
  auto w = Open();
  std::unique_ptr<TJobBusy::TToken> token;
  bool stopRequested = false;
  // The job ends a little after its stop request, through its own path.
  token = w->JobBusy().Hold("Stop?", [&] {
    stopRequested = true;
    QTimer::singleShot(50, [&] { token.reset(); });
  });
  const int askedBefore = asker.asked;
  EXPECT_TRUE(w->close());
  EXPECT_EQ(asker.asked, askedBefore + 1);
  EXPECT_TRUE(stopRequested);
  EXPECT_FALSE(w->JobBusy().Busy());
  EXPECT_TRUE(fs::exists(tmp / "QUILLMARK_HOME/QUILLMARK.CFG"));
}

TEST(QtDispatcher, EngineEventsRunOnTheGuiThread) {
  OffscreenApp();
  QObject context;
  TQtDispatcher dispatcher(&context);
  std::atomic<bool> ran{false};
  Qt::HANDLE ranOn = nullptr;
  std::thread engine([&] {
    dispatcher.Post([&] {
      ranOn = QThread::currentThreadId();
      ran = true;
    });
  });
  engine.join();
  ASSERT_TRUE(WaitFor([&] { return ran.load(); }, 5000));
  EXPECT_EQ(ranOn, QThread::currentThreadId());
}

TEST(SpeedFactors, ClampedToTheDriveAndSixteenBits) {
  struct Case {
    int factor;
    uint32_t maxKBs;
    uint8_t medium;
    int expected;
  } cases[] = {
      {0, 22160, 5, 0},          // Max stays Max
      {-3, 22160, 5, 0},
      {16, 22160, 5, 16},        // DVD: 16 x 1385 KB/s
      {48, 22160, 5, 16},        // more than the drive can do
      {48, 8467, 1, 48},         // CD: 48 x 176.46 KB/s
      {1 << 20, 0, 1, 0xFFFF},   // an unknown maximum still fits 16 bits
      {70000, 0xFFFFFFFF, 1, 0xFFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClampSpeedFactor(c.factor, c.maxKBs, c.medium), c.expected) << c.factor << " " << c.maxKBs;
  }
}

TEST_F(MainWindow, DrivesAndSpeedListFromTheVirtualRecorder) {
  auto w = Open({}, true);
  auto* drive = w->findChild<QComboBox*>("ComboBoxDriveName");
  EXPECT_TRUE(drive->currentText().contains(",V: ")) << drive->currentText().toStdString();
  EXPECT_TRUE(w->windowTitle().endsWith(" - V:")) << w->windowTitle().toStdString();
  ASSERT_TRUE(WaitFor([&] { return w->Capacity().current.hint.find("MB DATA") != std::string::npos; }));

  // The speed list is built on the first drop-down: "Max", then the drive's factors.
  auto* speed = w->findChild<QComboBox*>("ComboBoxCommandDriveSpeed");
  EXPECT_EQ(speed->count(), 1);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(speed, &press);
  ASSERT_TRUE(WaitFor([&] { return speed->count() > 1; }));
  speed->hidePopup();
  EXPECT_EQ(speed->itemText(0), "Max");
  int previous = 1 << 20;
  for (int i = 1; i < speed->count(); ++i) {
    const int factor = speed->itemData(i).toInt();
    EXPECT_GT(factor, 0);
    EXPECT_LE(factor, 0xFFFF);
    EXPECT_LT(factor, previous) << "listed from the fastest down, each once";
    previous = factor;
    EXPECT_TRUE(speed->itemText(i).contains(" X (")) << speed->itemText(i).toStdString();
  }
  // Choosing an entry stores its factor; a reset goes back to "Max".
  QMetaObject::invokeMethod(speed, "activated", Q_ARG(int, 1));
  EXPECT_EQ(w->Settings().Int("5.2"), speed->itemData(1).toInt());
  w->ResetSpeedList();
  EXPECT_EQ(speed->count(), 1);
  EXPECT_EQ(w->Settings().Int("5.2"), 0);
}

}  // namespace

namespace {

// Runs the command like a toolbar click and waits for the job's end.
bool RunJobFrom(TFormMasterQMK& w, const char* action) {
  w.Action(action)->trigger();
  if (!WaitFor([&] { return w.JobBusy().Busy(); }, 5000)) return false;
  return WaitFor([&] { return !w.JobBusy().Busy(); }, 60000);
}

std::string RecorderStatus(const std::string& folder) {
  auto r = qmk::test::RunProgram(
      {std::string(QMK_BINARY_DIR) + "/bin/quillmark-vdrive", "--dir", folder, "status", "--drive", "0"});
  return r.out;
}

// A CD-quality WAV file of `frames` frames of silence.
void WriteWav(const std::string& path, uint32_t frames) {
  const uint32_t bytes = frames * 2352;
  std::string h = "RIFF";
  auto le32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) h += static_cast<char>(v >> (8 * i));
  };
  auto le16 = [&](uint16_t v) {
    h += static_cast<char>(v);
    h += static_cast<char>(v >> 8);
  };
  le32(36 + bytes);
  h += "WAVEfmt ";
  le32(16);
  le16(1);
  le16(2);
  le32(44100);
  le32(176400);
  le16(4);
  le16(16);
  h += "data";
  le32(bytes);
  WriteFile(path, h + std::string(bytes, '\0'));
}

}  // namespace

TEST_F(MainWindow, DataBurnAndEraseFromTheWindow) {
  const std::string recorder = tmp / "QMK_VRECORDER_DIR";
  ASSERT_EQ(qmk::test::RunProgram({std::string(QMK_BINARY_DIR) + "/bin/quillmark-vdrive", "--dir", recorder,
                                   "insert", "--drive", "0", "--media", "dvd+rw"})
                .status,
            0);
  auto w = Open({QString::fromStdString(tmp / "files")}, true);
  w->Settings().SetBool("5.3", false);
  // No audio in the compilation: Burn goes straight to the data burn.
  ASSERT_TRUE(RunJobFrom(*w, "ActionBurn"));
  EXPECT_TRUE(w->LogHtml().contains("Burn data process done")) << w->LogHtml().toStdString();
  EXPECT_EQ(w->Settings().Int("0.5"), 1) << "the job's counters come back to the window";
  const std::string burned = RecorderStatus(recorder);
  EXPECT_NE(burned.find("written up to: "), std::string::npos) << burned;
  EXPECT_EQ(burned.find("written up to: 0\n"), std::string::npos) << burned;
  EXPECT_TRUE(w->isVisible()) << "the window comes back when the progress window closes";

  w->findChild<QCheckBox*>("CheckBoxDriveQuickErase")->setChecked(true);
  ASSERT_TRUE(RunJobFrom(*w, "ActionEraseDisc"));
  EXPECT_TRUE(w->LogHtml().contains("Erase process done")) << w->LogHtml().toStdString();
  EXPECT_EQ(w->Settings().Int("0.7"), 1);
}

TEST_F(MainWindow, BurnAsksForTheModeOnlyWhenAudioIsThere) {
  WriteWav(tmp / "files/track.wav", 75 * 5);
  auto w = Open({QString::fromStdString(tmp / "files/track.wav")});
  w->Action("ActionBurn")->trigger();
  auto* mode = w->findChild<QDialog*>("FormSelectBurnMode");
  ASSERT_NE(mode, nullptr);
  EXPECT_TRUE(mode->isVisible());
  // Each button has its own image: Cancel does not look like a burn.
  auto image = [mode](const char* name) {
    return mode->findChild<QToolButton*>(name)->icon().pixmap(32, 32).toImage();
  };
  EXPECT_NE(image("ToolButtonCancel"), image("ToolButtonBurnData"));
  EXPECT_NE(image("ToolButtonBurnAudio"), image("ToolButtonBurnData"));
  // A second request brings the same window forward.
  w->Action("ActionBurn")->trigger();
  EXPECT_EQ(w->findChildren<QDialog*>("FormSelectBurnMode").size(), 1);
  // Esc cancels: no job starts.
  QTest::keyClick(mode, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_FALSE(w->JobBusy().Busy());
}

TEST_F(MainWindow, AudioCdFromTheWindowHoldsTheTracks) {
  const std::string recorder = tmp / "QMK_VRECORDER_DIR";
  const std::string vdrive = std::string(QMK_BINARY_DIR) + "/bin/quillmark-vdrive";
  ASSERT_EQ(qmk::test::RunProgram({vdrive, "--dir", recorder, "insert", "--drive", "0", "--media", "cd-r"}).status, 0);
  WriteWav(tmp / "audio/one.wav", 75 * 4);
  WriteWav(tmp / "audio/two.wav", 75 * 5);
  auto w = Open({QString::fromStdString(tmp / "audio/one.wav"), QString::fromStdString(tmp / "audio/two.wav")}, true);
  w->Settings().SetInt("1.36", 0);
  ASSERT_TRUE(RunJobFrom(*w, "ActionBurnAudio"));
  EXPECT_TRUE(w->LogHtml().contains("Burn audio process done")) << w->LogHtml().toStdString();
  ASSERT_EQ(qmk::test::RunProgram({vdrive, "--dir", recorder, "export-audio", "--drive", "0", "-o", tmp / "tracks"})
                .status,
            0);
  EXPECT_EQ(fs::file_size(tmp / "tracks/track01.wav"), fs::file_size(tmp / "audio/one.wav"));
  EXPECT_EQ(fs::file_size(tmp / "tracks/track02.wav"), fs::file_size(tmp / "audio/two.wav"));
  // The sources were WAV files already: they stay where they were.
  EXPECT_TRUE(fs::exists(tmp / "audio/one.wav"));
  EXPECT_EQ(w->Settings().Int("0.6"), 1);
}

// The track list edited in the window: a track moved to the front, retitled
// and given a pause of its own; the disc's track order, pauses and CD-Text
// follow, and a saved project keeps the edits.
TEST_F(MainWindow, TrackListEditedInTheWindowShapesTheAudioCd) {
  const std::string recorder = tmp / "QMK_VRECORDER_DIR";
  const std::string vdrive = std::string(QMK_BINARY_DIR) + "/bin/quillmark-vdrive";
  ASSERT_EQ(qmk::test::RunProgram({vdrive, "--dir", recorder, "insert", "--drive", "0", "--media", "cd-r"}).status, 0);
  WriteWav(tmp / "audio/one.wav", 75 * 4);
  WriteWav(tmp / "audio/two.wav", 75 * 5);
  auto w = Open({QString::fromStdString(tmp / "audio/one.wav"), QString::fromStdString(tmp / "audio/two.wav")}, true);
  w->Settings().SetInt("1.36", 1000);
  auto& model = w->Model();
  ASSERT_EQ(TopNames(*w), QStringList({"one.wav", "two.wav"}));
  // Drag "two.wav" to the top, as the tree view does (the model moves the
  // node itself and answers false, so the view removes nothing).
  std::unique_ptr<QMimeData> dragged(model.mimeData({model.index(1, 0)}));
  model.dropMimeData(dragged.get(), Qt::MoveAction, 0, 0, {});
  ASSERT_EQ(TopNames(*w), QStringList({"two.wav", "one.wav"}));
  using M = qmk::compilation::TCompilationModel;
  ASSERT_TRUE(model.setData(model.index(0, M::kColumnTrackTitle), "Zweiter Satz"));
  ASSERT_TRUE(model.setData(model.index(0, M::kColumnTrackPause), "2000"));
  ASSERT_TRUE(model.setData(model.index(1, M::kColumnTrackPerformer), "Solist"));
  ASSERT_TRUE(qmk::compilation::SaveProject(tmp / "edited.qmk", w->Compilation(), "Edited"));

  ASSERT_TRUE(RunJobFrom(*w, "ActionBurnAudio"));
  EXPECT_TRUE(w->LogHtml().contains("Burn audio process done")) << w->LogHtml().toStdString();
  ASSERT_EQ(qmk::test::RunProgram({vdrive, "--dir", recorder, "export-audio", "--drive", "0", "-o", tmp / "tracks"})
                .status,
            0);
  std::ifstream in(tmp / "tracks/disc.cue");
  const std::string cue((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(cue.find("  TRACK 01 AUDIO\n    TITLE \"Zweiter Satz\"\n    PREGAP 00:02:00\n"), std::string::npos) << cue;
  EXPECT_NE(cue.find("  TRACK 02 AUDIO\n    TITLE \"one\"\n    PERFORMER \"Solist\"\n    PREGAP 00:01:00\n"),
            std::string::npos)
      << cue;
  EXPECT_EQ(fs::file_size(tmp / "tracks/track01.wav"), fs::file_size(tmp / "audio/two.wav"));

  qmk::compilation::TCompilation loaded;
  std::string volume;
  ASSERT_TRUE(qmk::compilation::LoadProject(tmp / "edited.qmk", loaded, volume));
  ASSERT_NE(loaded.Root().children[0]->track, nullptr);
  EXPECT_EQ(loaded.Root().children[0]->track->title, "Zweiter Satz");
  EXPECT_EQ(loaded.Root().children[0]->track->pauseMs, 2000);
  EXPECT_EQ(loaded.Root().children[1]->track->performer, "Solist");
}

namespace {

std::string StoredValue(const std::string& key) {
  qmk::config::TConfigTable table;
  std::string value;
  if (!qmk::config::ReadConfigTable(qmk::config::ConfigFilePath(), table)) return "(no file)";
  return table.ReadKey(key, value) ? value : "(none)";
}

}  // namespace

TEST_F(MainWindow, FirstStartAsksForTheLanguageOnlyUntilOneIsChosen) {
  // The program-wide language tables keep the folder of the first home they
  // saw; the choice is installed there.
  auto& tables = qmk::localization::ProcessLanguageTables();
  const fs::path languages = tables.LanguagesFolder();
  const bool hadFolder = fs::exists(languages);
  fs::create_directories(languages);
  onDialog = [](QDialog& dialog) {
    auto* list = dialog.findChild<QListWidget*>("ListBox");
    ASSERT_NE(list, nullptr);
    const auto found = list->findItems("DEUTSCH", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    list->setCurrentItem(found[0]);
    dialog.accept();
  };
  {
    auto w = Open();
    EXPECT_EQ(dialogs, QStringList{"FormSelectLanguage"}) << "asked before the window shows";
    EXPECT_EQ(w->Settings().Text("0.4"), "DEUTSCH");
    EXPECT_EQ(StoredValue("0.4"), "DEUTSCH") << "the choice is saved at once";
    EXPECT_EQ(w->Action("ActionSettings")->text().remove(QLatin1Char('&')), "Einstellungen");
    EXPECT_TRUE(fs::exists(languages / "DEUTSCH.INI"));
  }
  // Later starts, and a configuration that names a language, are not asked.
  dialogs.clear();
  {
    auto w = Open();
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(",").toStdString();
    EXPECT_EQ(w->Action("ActionSettings")->text().remove(QLatin1Char('&')), "Einstellungen");
  }
  tables.SetLanguage(qmk::localization::kEnglishLanguageName, false);
  if (!hadFolder) fs::remove_all(languages);
}

TEST_F(MainWindow, SettingsOpenOnTheirPageAndOnlyApplyIsSaved) {
  auto w = Open();
  struct TCase {
    const char* what;
    std::function<void()> open;
    int page;
  };
  const TCase cases[] = {
      {"preferences", [&] { w->Action("ActionSettings")->trigger(); }, 1},
      {"language", [&] { w->Action("ActionLanguage")->trigger(); }, 2},
      {"volume name help", [&] { w->findChild<QToolButton*>("MImageHelpVolumeName")->click(); }, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    int shownPage = 0;
    onDialog = [&](QDialog& dialog) { shownPage = static_cast<qmk::ui::TFormSettings&>(dialog).CurrentPage(); };
    dialogs.clear();
    c.open();
    EXPECT_EQ(dialogs, QStringList{"FormSettings"});
    EXPECT_EQ(shownPage, c.page);
    EXPECT_EQ(w->findChild<qmk::ui::TFormSettings*>(), nullptr) << "the window is gone once closed";
  }

  // Cancel keeps everything; OK stores the controls and the window uses them.
  ASSERT_FALSE(w->Settings().Bool("0.9"));
  const std::string before = StoredValue("1.1");
  auto change = [&](const char* button) {
    onDialog = [button](QDialog& dialog) {
      dialog.findChild<QCheckBox*>("CheckBoxShowFolderSize")->setChecked(true);
      dialog.findChild<QCheckBox*>("CheckBoxDriveJoliet")->setChecked(false);
      dialog.findChild<QPushButton*>(button)->click();
    };
    w->Action("ActionSettings")->trigger();
  };
  change("ButtonCancel");
  EXPECT_FALSE(w->Settings().Bool("0.9"));
  EXPECT_EQ(StoredValue("1.1"), before);
  change("ButtonOK");
  EXPECT_TRUE(w->Settings().Bool("0.9"));
  EXPECT_EQ(StoredValue("0.9"), "1");
  EXPECT_EQ(StoredValue("1.1"), "0");
  EXPECT_TRUE(w->Model().ShowFolderSizes());
}

TEST_F(MainWindow, DiscWindowsAskTheDriveOnlyWhenNoJobHoldsIt) {
  auto w = Open({}, true);
  w->DiscInformation();
  auto* info = w->findChild<qmk::ui::TFormDiscInfo*>("FormDiscInfo");
  ASSERT_NE(info, nullptr);
  auto value = [](QWidget* form, const char* name) { return form->findChild<QLabel*>(name)->text(); };
  ASSERT_TRUE(WaitFor([&] { return !info->Refreshing() && value(info, "LabelMediumTypeValue") != "???"; }));
  EXPECT_TRUE(value(info, "LabelMediumTypeValue").contains("DVD"));
  EXPECT_EQ(value(info, "LabelDiscUsedSizeValue"), "0.00 MByte");
  // A second request refreshes the same window.
  w->DiscInformation();
  EXPECT_EQ(w->findChildren<qmk::ui::TFormDiscInfo*>().size(), 1);
  ASSERT_TRUE(WaitFor([&] { return !info->Refreshing(); }));

  // While a job holds the drive both windows show it busy and ask nothing.
  {
    auto token = w->JobBusy().Hold();
    info->ButtonRefreshInfoClick();
    ASSERT_TRUE(WaitFor([&] { return !info->Refreshing(); }));
    EXPECT_TRUE(info->ShowedBusy());
    EXPECT_EQ(value(info, "LabelMediumTypeValue"), "???");
    EXPECT_FALSE(w->Action("ActionImportSession")->isEnabled());
  }
  // A blank disc has no session to import: a message instead of the window.
  w->Action("ActionImportSession")->trigger();
  QMessageBox* box = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (box = w->findChild<QMessageBox*>()) != nullptr; }));
  EXPECT_EQ(box->text(), "No sessions found");
  EXPECT_EQ(w->findChild<qmk::ui::TFormSessions*>(), nullptr);
  box->close();

  // One session written: the sessions window lists it.
  const std::string bin = std::string(QMK_BINARY_DIR) + "/bin/";
  const auto burned = qmk::test::RunProgram({bin + "quillmark-cli", "--quiet", "--external-first", "--aspi",
                                             bin + "libquillmark-vrecorder.so", "burn", tmp / "files/b.txt"});
  ASSERT_EQ(burned.status, 0) << burned.out << burned.err;
  w->Action("ActionImportSession")->trigger();
  qmk::ui::TFormSessions* sessions = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (sessions = w->findChild<qmk::ui::TFormSessions*>("FormSessions")) != nullptr; }));
  EXPECT_TRUE(sessions->isModal());
  ASSERT_TRUE(WaitFor([&] { return !sessions->Refreshing() && value(sessions, "LabelMediumTypeValue") != "???"; }));
  EXPECT_FALSE(sessions->ShowedBusy());
  EXPECT_EQ(sessions->findChild<QTreeWidget*>("VirtualStringTreeSessions")->topLevelItemCount(), 1);
  sessions->close();
  info->close();
}

TEST_F(MainWindow, AChosenSessionIsImportedUntilTheDiscChanges) {
  auto w = Open({}, true);
  auto* choice = w->findChild<qmk::ui::TSessionChoice*>();
  ASSERT_NE(choice, nullptr);
  choice->Choose(1, "session 1 chosen");
  EXPECT_EQ(w->Compilation().importedSession, 1);
  EXPECT_EQ(w->StatusText(2), "session 1 chosen");
  // Another disc in the drive: the number is forgotten, and so is its status line.
  ASSERT_EQ(qmk::test::RunProgram({std::string(QMK_BINARY_DIR) + "/bin/quillmark-vdrive", "--dir",
                                   tmp / "QMK_VRECORDER_DIR", "insert", "--drive", "0", "--media", "cd-r"})
                .status,
            0);
  ASSERT_TRUE(WaitFor([&] { return w->Compilation().importedSession == 0; }));
  EXPECT_EQ(choice->Session(), 0);
  EXPECT_NE(w->StatusText(2), "session 1 chosen");
}
