// The program's services around the window: scratch clean-up, the
// single-instance hand-over, the desktop entry, the virtual recorder watcher
// and the job-busy guard.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <filesystem>
#include <fstream>

#include "../test_files.h"
#include "app_test_util.h"
#include "app/command_line.h"
#include "app/desktop_integration.h"
#include "app/desktop_launch.h"
#include "app/job_busy.h"
#include "app/media_monitor.h"
#include "app/scratch_files.h"
#include "app/single_instance.h"

using namespace qmk::app;
using qmk::test::OffscreenApp;
using qmk::test::TTempDir;
using qmk::test::WaitFor;
using qmk::test::WriteFile;
namespace fs = std::filesystem;

TEST(ScratchFiles, OnlyRecordedWavFilesAndPlainTempFilesGo) {
  TTempDir tmp;
  const std::string temp = tmp / "temp";
  const std::string wav = tmp / "wav";
  WriteFile(temp + "/scratch.bin", "x");
  fs::create_directories(temp + "/sub");
  WriteFile(temp + "/sub/kept", "x");
  WriteFile(wav + "/ours.wav", "RIFF");
  WriteFile(wav + "/users.wav", "RIFF");
  WriteFile(tmp / "precious.txt", "keep");
  WriteFile(wav + "/notwav.txt", "x");
  // A symlink in temp is removed as a link; its target stays.
  ASSERT_EQ(::symlink((tmp / "precious.txt").c_str(), (temp + "/link").c_str()), 0);
  ASSERT_TRUE(RecordScratchWav(temp, wav + "/ours.wav"));
  ASSERT_TRUE(RecordScratchWav(temp, wav + "/notwav.txt"));
  ASSERT_TRUE(RecordScratchWav(temp, tmp / "precious.txt"));
  EXPECT_FALSE(RecordScratchWav(temp, "a\nb.wav"));

  const TScratchCleanup result = CleanScratchFiles(temp);
  EXPECT_EQ(result.wavFilesDeleted, 1);
  EXPECT_FALSE(fs::exists(wav + "/ours.wav"));
  EXPECT_TRUE(fs::exists(wav + "/users.wav"));
  EXPECT_TRUE(fs::exists(wav + "/notwav.txt"));
  EXPECT_TRUE(fs::exists(tmp / "precious.txt"));
  EXPECT_FALSE(fs::exists(temp + "/scratch.bin"));
  EXPECT_FALSE(fs::is_symlink(temp + "/link"));
  EXPECT_TRUE(fs::exists(temp + "/sub/kept"));
  EXPECT_FALSE(fs::exists(temp + "/" + kScratchRecordName));
  // A root is never cleaned.
  EXPECT_EQ(CleanScratchFiles("/").tempFilesDeleted, 0);
}

TEST(SingleInstance, SecondStartHandsOverAndTheFolderIsPrivate) {
  OffscreenApp();
  TTempDir tmp;
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(tmp.Path()));
  TSingleInstance first;
  ASSERT_TRUE(first.Acquire());
  ASSERT_TRUE(first.Listen());
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "quillmark").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The lock is held: a second instance in this process cannot take it.
  TSingleInstance second;
  EXPECT_FALSE(second.Acquire());

  std::vector<THandedOver> received;
  QObject::connect(&first, &TSingleInstance::Activated,
                   [&](const THandedOver& m) { received.push_back(m); });
  // Forward blocks on its socket, so the sending side runs on a thread.
  bool answered = false;
  std::thread sender([&] {
    answered = TSingleInstance::Forward("/home/someone", {"A", "list file.txt", "ü"}, 5000);
  });
  WaitFor([&] { return !received.empty(); });
  sender.join();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(answered);
  EXPECT_EQ(received[0].workingFolder, "/home/someone");
  EXPECT_EQ(received[0].args, QStringList({"A", "list file.txt", QString::fromUtf8("ü")}));

  // A folder that someone opened to others is not used.
  TTempDir other;
  fs::create_directories(other / "quillmark");
  ::chmod((other / "quillmark").c_str(), 0777);
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(other.Path()));
  EXPECT_NE(PrivateRuntimeFolder().toStdString(), other / "quillmark");
  qunsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, TakenTempFolderIsPassedOverAndEachDesktopSessionHasItsOwn) {
  OffscreenApp();
  TTempDir tmp;
  const QByteArray oldTmp = qgetenv("TMPDIR"), oldDisplay = qgetenv("DISPLAY");
  qunsetenv("XDG_RUNTIME_DIR");
  qputenv("TMPDIR", QByteArray::fromStdString(tmp.Path()));
  // Someone else made the usual name first, open to everyone.
  const std::string taken = tmp / ("quillmark-" + std::to_string(::getuid()));
  fs::create_directories(taken);
  ::chmod(taken.c_str(), 0777);
  const std::string folder = PrivateRuntimeFolder().toStdString();
  EXPECT_EQ(folder, taken + ".1");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(PrivateRuntimeFolder().toStdString(), folder);  // every start finds the same one

  // One instance per desktop session: another display gets a lock of its own.
  qputenv("DISPLAY", ":71");
  TSingleInstance first;
  ASSERT_TRUE(first.Acquire());
  TSingleInstance sameSession;
  EXPECT_FALSE(sameSession.Acquire());
  qputenv("DISPLAY", ":72");
  TSingleInstance otherSession;
  EXPECT_TRUE(otherSession.Acquire());
  EXPECT_NE(SessionInstanceName(), InstanceName());

  qputenv("TMPDIR", oldTmp);
  if (oldDisplay.isEmpty()) qunsetenv("DISPLAY"); else qputenv("DISPLAY", oldDisplay);
  if (oldTmp.isEmpty()) qunsetenv("TMPDIR");
}

TEST(SingleInstance, MessagesDecodeOnlyWhole) {
  THandedOver message{"/w", {"x", "y"}};
  QByteArray bytes = TSingleInstance::Encode(message);
  THandedOver back;
  ASSERT_TRUE(TSingleInstance::Decode(bytes, back));
  EXPECT_EQ(back.args, message.args);
  EXPECT_FALSE(TSingleInstance::Decode(bytes.left(bytes.size() - 1), back));
  EXPECT_FALSE(TSingleInstance::Decode(QByteArray("garbage"), back));
  EXPECT_FALSE(TSingleInstance::Decode(bytes + "tail", back));
}

TEST(DesktopIntegration, EntryAndMimeType) {
  const QString entry = DesktopEntry("quillmark");
  EXPECT_TRUE(entry.contains("Exec=quillmark %F\n"));
  EXPECT_TRUE(entry.contains("MimeType=application/x-quillmark-project;"));
  // A copy that is not installed writes the installed entry, actions and all,
  // with its own path.
  EXPECT_EQ(entry.toStdString(), qmk::test::ReadFile(std::string(QMK_SOURCE_DIR) + "/src/app/desktop/quillmark.desktop"));
  const QString portable = DesktopEntry("/opt/qm/quillmark");
  EXPECT_TRUE(portable.contains("\nTryExec=/opt/qm/quillmark\n"));
  EXPECT_TRUE(portable.contains("\nExec=/opt/qm/quillmark --burn-image\n"));
  EXPECT_TRUE(portable.contains("\nExec=/opt/qm/quillmark E\n"));
  EXPECT_FALSE(portable.contains("Exec=quillmark"));
  // A path with blanks and quotes is quoted by the entry's own rules.
  EXPECT_TRUE(DesktopEntry("/opt/my app/quill\"mark").contains(
      "Exec=\"/opt/my app/quill\\\\\"mark\" %F"));
  EXPECT_TRUE(ProjectMimeXml().contains("<glob pattern=\"*.qmk\"/>"));

  TTempDir tmp;
  TTempDir system;
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tmp / "user"));
  qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(system.Path()));
  EXPECT_TRUE(RegisterProjectFileType("/usr/bin/quillmark"));
  EXPECT_TRUE(fs::exists(tmp / "user/applications/quillmark.desktop"));
  EXPECT_TRUE(fs::exists(tmp / "user/mime/packages/quillmark.xml"));

  // An installed program's entry is not hidden behind a user entry of the same name.
  WriteFile(system / "applications/quillmark.desktop", "[Desktop Entry]\n");
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tmp / "second"));
  EXPECT_TRUE(SystemEntryInstalled());
  EXPECT_TRUE(RegisterProjectFileType("/usr/bin/quillmark"));
  EXPECT_FALSE(fs::exists(tmp / "second/applications/quillmark.desktop"));
  EXPECT_FALSE(fs::exists(tmp / "second/mime/packages/quillmark.xml"));
  qunsetenv("XDG_DATA_HOME");
  qunsetenv("XDG_DATA_DIRS");
}

TEST(DesktopIntegration, BurnImageGoesToTheWindowThroughAListFileOfItsOwn) {
  TTempDir tmp;
  WriteFile(tmp / "My Disc.ISO", std::string(32768, '\0'));
  WriteFile(tmp / "notes.img", "x");
  fs::create_directories(tmp / "folder.iso");
  fs::create_directories(tmp / "run");
  const QString work = QString::fromStdString(tmp.Path());
  const QString run = QString::fromStdString(tmp / "run");

  EXPECT_TRUE(IsBurnImageLaunch({"--burn-image", "x.iso"}));
  EXPECT_FALSE(IsBurnImageLaunch({"x.iso", "--burn-image"}));
  const TBurnImageLaunch launch = BurnImageCommandLine("My Disc.ISO", work, run);
  ASSERT_EQ(launch.args.size(), 2) << launch.error.toStdString();
  EXPECT_TRUE(launch.error.isEmpty());

  // The window reads it as the verb that burns exactly that image, and only the
  // list file is deleted afterwards, never the image.
  std::vector<std::string> args;
  for (const QString& a : launch.args) args.push_back(a.toStdString());
  const TCommandLine command =
      ParseCommandLine(args, "/elsewhere", [](const std::string& p) { return fs::exists(p); });
  ASSERT_EQ(command.form, TCommandForm::Verb);
  EXPECT_EQ(command.verb, "BISO");
  EXPECT_EQ(fs::path(command.listFile).parent_path(), fs::path(tmp / "run"));
  std::ifstream in(command.listFile);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const TListFilePlan plan = PlanListFile(command.verb, lines, "/elsewhere", [](const std::string& p) {
    return fs::is_regular_file(p);
  });
  EXPECT_EQ(plan.effect, TListFileEffect::BurnImage);
  EXPECT_EQ(plan.items, std::vector<std::string>{tmp / "My Disc.ISO"});
  EXPECT_TRUE(MayDeleteListFile(command, plan));

  // What the burn would drop silently is refused with a reason, and no list file is left.
  for (const char* refused : {"missing.iso", "notes.img", "folder.iso"}) {
    SCOPED_TRACE(refused);
    const TBurnImageLaunch bad = BurnImageCommandLine(refused, work, run);
    EXPECT_TRUE(bad.args.isEmpty());
    EXPECT_FALSE(bad.error.isEmpty());
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "run"), fs::directory_iterator()), 1);
}

TEST(MediaMonitor, VirtualRecorderChangesAreToldApartFromCommands) {
  OffscreenApp();
  TTempDir tmp;
  const std::string state = tmp / "drive0.state";
  WriteFile(state, "seq 1\nversion 1\npresent 1\ntray_open 0\ngeneration 3\nmedia DVD+R\nhigh_water 0\ncrc 0\n");
  TVirtualMediaMonitor monitor(QString::fromStdString(tmp.Path()));
  QSignalSpy spy(&monitor, &TMediaMonitor::MediaChanged);
  // A command that only moves the write position is not a disc change.
  WriteFile(tmp / "drive0.state.alt",
            "seq 2\nversion 1\npresent 1\ntray_open 0\ngeneration 3\nmedia DVD+R\nhigh_water 99\ncrc 0\n");
  WaitFor([&] { return !spy.isEmpty(); }, 800);
  EXPECT_TRUE(spy.isEmpty());
  // An eject is.
  WriteFile(state, "seq 3\nversion 1\npresent 0\ntray_open 1\ngeneration 3\nmedia none\ncrc 0\n");
  ASSERT_TRUE(WaitFor([&] { return !spy.isEmpty(); }));
  EXPECT_EQ(spy.first().first().value<QChar>(), QChar('V'));
  EXPECT_EQ(LetterOfOpticalDevice("/dev/sr0"), QChar('D'));
  EXPECT_EQ(LetterOfOpticalDevice("/dev/sr1"), QChar('E'));
  EXPECT_TRUE(LetterOfOpticalDevice("/dev/sda").isNull());
  EXPECT_TRUE(LetterOfOpticalDevice("/dev/sr0/../sda").isNull());
}

TEST(JobBusy, DeferredWorkRunsOnceWhenTheLastJobEnds) {
  OffscreenApp();
  TJobBusy busy;
  int changes = 0, eject = 0;
  busy.RunWhenIdle([&] { ++eject; });
  EXPECT_EQ(eject, 1);  // idle: at once
  auto first = busy.Hold();
  auto second = busy.Hold();
  EXPECT_TRUE(busy.Busy());
  busy.RunWhenIdle([&] { ++changes; }, "media");
  busy.RunWhenIdle([&] { ++changes; }, "media");
  first.reset();
  EXPECT_EQ(changes, 0);
  second.reset();
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(busy.Busy());
}
