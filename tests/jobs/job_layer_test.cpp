// The jobs run in-process on the virtual recorder with a scripted host: the
// questions each job asks and what each answer leads to, stopping in each
// phase, the counters, and one job per drive.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "../test_files.h"
#include "../interop/process_util.h"
#include "compilation/compilation.h"
#include "jobs/audio_jobs.h"
#include "jobs/data_jobs.h"
#include "jobs/job_runner.h"
#include "localization/language_text.h"
#include "vrecorder/vdrive_control.h"

namespace fs = std::filesystem;
using namespace qmk;

namespace {

// Answers the questions from a table (by caption) and records what happened.
class TScriptedHost : public jobs::IJobHost {
 public:
  // Any caption missing from the table is answered No, as is a listed caption mapped to false.
  std::map<std::string, bool> answers;  // caption -> Yes?
  // The same answer goes back for every AskYesNo call, which are only counted, not recorded.
  bool overburnAnswer = false;
  // Called for each log line; a test stops the job from here.
  std::function<void(const std::string&)> onLog;

  // Appends each caption in the order asked. The second field of the answer is always false.
  localization::TWarningAnswer ShowWarning(const localization::TWarningRequest& request) override {
    // ShowWarning and LogLine take the lock, so asked and log stay whole if they are called from
    // more than one thread.
    std::lock_guard<std::mutex> guard(mutex_);
    asked.push_back(request.caption);
    const auto it = answers.find(request.caption);
    return {it != answers.end() && it->second, false};
  }
  void LogLine(const std::string& text, bool) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      log += text + "\n";
    }
    // onLog runs after the lock is released, so a callback that calls back into the host does not
    // block on mutex_.
    if (onLog) onLog(text);
  }
  void LogHelpLink(const std::string& keyword, jobs::THelpCategory) override { helpLinks.push_back(keyword); }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool AskYesNo(const std::string&) override {
    ++yesNoQuestions;
    return overburnAnswer;
  }
  void SetStatusText(const std::string& text) override { status = text; }
  // The choices start from the verify and eject flags the job passes in, with the third field
  // false.
  void ProgressOpen(jobs::TJobKind kind, const jobs::TProgressOptions& options) override {
    kinds.push_back(kind);
    choices = {options.verifyChecked, options.ejectChecked, false};
    open = true;
  }
  // Outside an open progress display, the default choices are returned instead of the stored ones.
  jobs::TProgressChoices ProgressChoices() override { return open ? choices : jobs::TProgressChoices{}; }
  void ProgressClose() override { open = false; }

  std::vector<std::string> asked;
  std::string log;
  std::vector<std::string> helpLinks, messages;
  std::vector<jobs::TJobKind> kinds;
  jobs::TProgressChoices choices;
  std::string status;
  int yesNoQuestions = 0;
  // Set by ProgressOpen and cleared by ProgressClose; a test checks that it is false once a job
  // ends.
  bool open = false;

 private:
  std::mutex mutex_;
};

// Tests compare against the caption texts looked up here rather than against literal strings, so a
// change of wording does not break them.
std::string Caption(const char* key) { return localization::GetLanguageText("17", key); }

class JobLayer : public ::testing::Test {
 protected:
  // Each test gets its own recorder folder with drive 0, and a source tree of one small file and
  // one 200000-byte file in a subfolder.
  void SetUp() override {
    qmk::test::UseVirtualRecorderIn(tmp_);
    control_ = std::make_unique<vrecorder::TVdriveControl>(tmp_ / "vrecorder");
    qmk::test::WriteFile(tmp_ / "src/a.txt", "alpha\n");
    qmk::test::WriteFile(tmp_ / "src/dir/b.bin", qmk::test::MakeBytes(200000, 3));
    settings_ = Fresh();
  }
  // Default settings, with the disc left open for the next session.
  static config::TSettings Fresh() {
    config::TSettings settings;
    settings.SetBool("5.3", false);
    return settings;
  }
  void TearDown() override {
    unsetenv("QMK_VRECORDER_DIR");
    unsetenv("QUILLMARK_HOME");
  }

  // The ASSERT returns only from Insert, not from the test that calls it, so a caller goes on even
  // after a failed insert.
  void Insert(vrecorder::TMediaKind kind, int64_t blocks = 0) {
    std::string error;
    ASSERT_TRUE(control_->Insert(0, kind, blocks, &error)) << error;
  }
  // Reads settings_ at call time, so a test sets its settings before opening the session.
  bool Open(jobs::TDriveSession& session) {
    jobs::TDriveRequest request;
    request.aspiLibrary = qmk::test::ToolPath("libquillmark-vrecorder.so");
    request.transportOrder = 1;
    return session.Setup(settings_, request, {});
  }
  // A new tree on each call. It is cloned into the parameters, so the local TCompilation may go
  // out of scope and each job consumes its own copy.
  jobs::TDataJobParams Compilation() {
    compilation::TCompilation tree;
    tree.AddPath(tmp_ / "src/a.txt");
    tree.AddPath(tmp_ / "src/dir");
    jobs::TDataJobParams params;
    params.tree = compilation::CloneTree(tree.Root());
    return params;
  }
  // If Start fails, the EXPECT records it and Wait still runs.
  jobs::TJobResult Run(std::unique_ptr<jobs::TJob> job, TScriptedHost& host, jobs::TJobRunner* runnerOut = nullptr) {
    jobs::TJobRunner runner;
    EXPECT_TRUE(runner.Start(std::move(job), host, settings_));
    (void)runnerOut;
    return runner.Wait();
  }
  // Sessions on the disc in drive 0, as the recorder reports them.
  std::string Status() {
    std::string text, error;
    EXPECT_TRUE(control_->StatusText(0, &text, &error)) << error;
    return text;
  }

  qmk::test::TTempDir tmp_;
  std::unique_ptr<vrecorder::TVdriveControl> control_;
  config::TSettings settings_;
};

TEST_F(JobLayer, DataBurnQuestionsAndAnswers) {
  struct TCase {
    const char* name;
    std::map<std::string, std::string> settings;  // before the job
    std::map<std::string, bool> answers;
    std::vector<std::string> expectAsked;
    bool expectSuccess;
  };
  const std::vector<TCase> cases = {
      {"yes burns", {}, {{Caption("4"), true}}, {Caption("4")}, true},
      {"no stops", {}, {{Caption("4"), false}}, {Caption("4")}, false},
      {"question turned off", {{"3.0", "1"}}, {}, {}, true},
      {"close disc asked and refused", {{"5.3", "1"}}, {{Caption("4"), true}}, {Caption("4"), Caption("18")}, false},
  };
  // Each case inserts a new DVD+R and resets the settings first, so no case sees the previous
  // case's disc or settings.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Insert(vrecorder::TMediaKind::kDvdPlusR);
    settings_ = Fresh();
    for (const auto& [key, value] : c.settings) ASSERT_TRUE(settings_.SetChecked(key, value));
    jobs::TDriveSession session;
    ASSERT_TRUE(Open(session));
    TScriptedHost host;
    host.answers = c.answers;
    const jobs::TJobResult result = Run(jobs::MakeDataJob(&session, Compilation()), host);
    EXPECT_EQ(host.asked, c.expectAsked);
    EXPECT_EQ(result.success, c.expectSuccess) << host.log << result.errorText;
    // A session reaches the disc exactly when the job succeeds.
    EXPECT_EQ(Status().find("sessions: 1") != std::string::npos, c.expectSuccess) << Status();
    if (c.expectSuccess) {
      EXPECT_NE(host.log.find("Burn data process done"), std::string::npos) << host.log;
      EXPECT_EQ(result.changedSettings.at("1.14"), "2");
      EXPECT_EQ(result.changedSettings.at("0.5"), "1");
    } else {
      EXPECT_TRUE(result.aborted);
      // A refusal comes before the progress display opens, so no job kind is recorded.
      EXPECT_TRUE(host.kinds.empty()) << "a refused question opens no progress";
    }
  }
}

// Audio files that are gone since they were added: the host is asked
// whether to burn the others (a window asks the person, a script says no).
TEST_F(JobLayer, AudioCdAsksWhetherToBurnWithoutTheUnusableFiles) {
  // Four seconds of CD-quality silence.
  const uint32_t dataBytes = 4 * 176400;
  std::string wav = "RIFF";
  auto le32 = [&wav](uint32_t v) {
    for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>(v >> (8 * i)));
  };
  // The RIFF size excludes its first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for the
  // data header give 36, plus the samples.
  le32(36 + dataBytes);
  wav += "WAVEfmt ";
  le32(16);
  // One 32-bit write packs two 16-bit fields. Little-endian, 0x00020001 comes out as format 1
  // followed by 2 channels.
  le32(0x00020001);  // PCM, two channels
  le32(44100);
  le32(176400);
  // 0x00100004 likewise comes out as block align 4 followed by 16 bits per sample.
  le32(0x00100004);  // block align 4, 16 bits
  wav += "data";
  le32(dataBytes);
  wav += std::string(dataBytes, '\0');
  qmk::test::WriteFile(tmp_ / "good.wav", wav);
  qmk::test::WriteFile(tmp_ / "gone.wav", wav);
  for (bool burnTheRest : {false, true}) {
    SCOPED_TRACE(burnTheRest ? "yes" : "no");
    Insert(vrecorder::TMediaKind::kCdR);
    settings_ = Fresh();
    ASSERT_TRUE(settings_.SetChecked("3.3", "1"));  // no "Burn AUDIO?" question
    jobs::TAudioJobParams params;
    params.tree = std::make_unique<compilation::TQueueNode>();
    params.tree->item.IsFolder = 1;
    for (const char* name : {"good.wav", "gone.wav"}) {
      auto node = std::make_unique<compilation::TQueueNode>();
      node->item.Name = std::u16string(name, name + std::char_traits<char>::length(name));
      node->item.Path = tmp_ / name;
      node->item.IsAudio = 1;
      node->item.Duration = 4;
      params.tree->Append(std::move(node));
    }
    // Removed after the tree is built, so the item still names a file that no longer exists. It is
    // written back at the end of each pass for the next one.
    fs::remove(tmp_ / "gone.wav");
    jobs::TDriveSession session;
    ASSERT_TRUE(Open(session));
    TScriptedHost host;
    host.overburnAnswer = burnTheRest;
    const jobs::TJobResult result = Run(jobs::MakeAudioJob(session, std::move(params)), host);
    // Exactly one question is asked whatever the answer, and the missing file is logged either
    // way.
    EXPECT_EQ(host.yesNoQuestions, 1);
    EXPECT_NE(host.log.find("Audio file cannot be used (missing, empty or not audio) : \"" + (tmp_ / "gone.wav") + "\""),
              std::string::npos)
        << host.log;
    EXPECT_EQ(result.success, burnTheRest) << host.log << result.errorText;
    EXPECT_EQ(Status().find("sessions: 1") != std::string::npos, burnTheRest) << Status();
    if (!burnTheRest) {
      EXPECT_EQ(result.errorText, "1 of the audio files cannot be used");
    }
    qmk::test::WriteFile(tmp_ / "gone.wav", wav);
  }
}

// A track that fails while the others decode beside it fails the job when
// the host will not burn the rest, and none of the WAV files the job wrote
// stays in the WAV folder.
TEST_F(JobLayer, AudioCdTrackThatCannotBeDecodedLeavesNoWavFiles) {
  // The sources are made by ffmpeg, so without it there is nothing to decode.
  if (qmk::test::RunProgram({"ffmpeg", "-version"}).status != 0) GTEST_SKIP() << "the ffmpeg tool is not installed";
  std::vector<std::string> files;
  for (const char* name : {"one.mp3", "two.flac", "three.ogg", "broken.flac", "five.mp3"}) {
    const std::string path = tmp_ / name;
    const auto made = qmk::test::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                             "sine=frequency=330:duration=6", path});
    ASSERT_EQ(made.status, 0) << made.err;
    files.push_back(path);
  }
  // The stream header still declares six seconds; no frame decodes.
  {
    std::fstream broken(files[3], std::ios::in | std::ios::out | std::ios::binary);
    broken.seekp(0, std::ios::end);
    const std::streamoff size = broken.tellp();
    // The file must run well past byte 8300 so that the overwrite leaves the start intact and
    // still reaches the coded audio.
    ASSERT_GT(size, 9000);
    broken.seekp(8300);
    // Deterministic bytes from a multiply and shift replace everything from byte 8300 to the end.
    for (std::streamoff i = 8300; i < size; ++i) broken.put(static_cast<char>(i * 7919 >> 3));
  }
  const std::string wavFolder = tmp_ / "wavs/";
  fs::create_directories(wavFolder);
  // The WAV folder already holds a file named like the first track's WAV, and the final check
  // expects it to remain as the only file.
  qmk::test::WriteFile(wavFolder + "one.wav", "the user's own file");
  Insert(vrecorder::TMediaKind::kCdR);
  ASSERT_TRUE(settings_.SetChecked("3.3", "1"));
  settings_.SetText("1.34", wavFolder);
  jobs::TAudioJobParams params;
  params.files = files;
  jobs::TDriveSession session;
  ASSERT_TRUE(Open(session));
  TScriptedHost host;
  host.overburnAnswer = false;
  const jobs::TJobResult result = Run(jobs::MakeAudioJob(session, std::move(params)), host);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.errorText, "1 of the audio files cannot be used") << host.log;
  EXPECT_NE(host.log.find("\"broken\" cannot be decoded"), std::string::npos) << host.log;
  // No session may reach the disc when the host refuses to burn the rest.
  EXPECT_EQ(Status().find("sessions: 1"), std::string::npos) << Status();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(wavFolder)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"one.wav"});
}

TEST_F(JobLayer, SecondSessionAsksWhetherToGoOnWithoutImport) {
  Insert(vrecorder::TMediaKind::kDvdPlusR);
  settings_.SetBool("3.0", true);
  // The order matters: the first pass answers Yes and burns onto the blank disc, so the second
  // pass finds a session and gets the question. In the other order the disc would still be blank
  // on the No pass and nothing would be asked.
  for (bool answer : {true, false}) {
    jobs::TDriveSession session;
    ASSERT_TRUE(Open(session));
    TScriptedHost host;
    host.answers[Caption("22")] = answer;
    const jobs::TJobResult result = Run(jobs::MakeDataJob(&session, Compilation()), host);
    // The blank disc asks nothing; the second burn finds a session.
    if (!answer) {
      EXPECT_EQ(host.asked, std::vector<std::string>{Caption("22")});
      EXPECT_FALSE(result.success);
    } else {
      EXPECT_TRUE(host.asked.empty());
      EXPECT_TRUE(result.success) << result.errorText;
    }
  }
}

TEST_F(JobLayer, StoppingInEachPhaseEndsTheJobAsAborted) {
  struct TCase {
    const char* stopAtLine;  // the log line after which the stop comes
    bool verify;
    const char* neverLogged;
    bool blankDisc;  // nothing reached the disc
    vrecorder::TMediaKind media = vrecorder::TMediaKind::kDvdPlusR;
  };
  const std::vector<TCase> cases = {
      {"Adding files/folders", false, "Burn data process done", true},
      {"Prepare", false, "Burn data process done", true},
      {"Starting data burn on DVD", false, "Burn data process done\n", false},
      // Stopped before the write starts: a blank DVD-RW is not even formatted.
      {"Starting data burn on DVD", false, "Burn data process done\n", true, vrecorder::TMediaKind::kDvdRw},
      {"Verify in progress", true, "Data verification completed", false},
  };
  // Every case starts from a new disc and fresh settings, so a stop in one phase cannot leave
  // state for the next.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.stopAtLine);
    Insert(c.media);
    settings_ = Fresh();
    settings_.SetBool("3.0", true);
    jobs::TDriveSession session;
    ASSERT_TRUE(Open(session));
    TScriptedHost host;
    jobs::TJobRunner runner;
    // Matches the start of the line. The callback holds runner by reference, and runner stays
    // alive on the stack until Wait returns.
    host.onLog = [&](const std::string& line) {
      if (line.rfind(c.stopAtLine, 0) == 0) runner.RequestStop();
    };
    jobs::TDataJobParams params = Compilation();
    params.verify = c.verify;
    ASSERT_TRUE(runner.Start(jobs::MakeDataJob(&session, std::move(params)), host, settings_));
    const jobs::TJobResult result = runner.Wait();
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.aborted);
    EXPECT_EQ(host.log.find(c.neverLogged), std::string::npos) << host.log;
    EXPECT_FALSE(host.open) << "the progress display is closed at the end";
    if (c.blankDisc) {
      EXPECT_NE(Status().find("state: blank"), std::string::npos) << Status();
      EXPECT_EQ(Status().find("formatted:"), std::string::npos) << Status();
    }
    // Once the job has ended, its claim on the drive is released.
    EXPECT_FALSE(session.Busy());
  }
}

// A CD-R fails at once, before any question is asked. Then a DVD+RW is erased once quickly and
// once fully, and each erase asks only its own caption.
TEST_F(JobLayer, EraseQuestionsAndTheDiscThatCannotBeErased) {
  Insert(vrecorder::TMediaKind::kCdR);
  {
    jobs::TDriveSession session;
    ASSERT_TRUE(Open(session));
    TScriptedHost host;
    const jobs::TJobResult result = Run(jobs::MakeEraseJob(session, {}), host);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(host.asked.empty());
    EXPECT_NE(host.log.find("Disc is not erasable"), std::string::npos);
  }
  Insert(vrecorder::TMediaKind::kDvdPlusRw);
  for (bool quick : {true, false}) {
    jobs::TDriveSession session;
    ASSERT_TRUE(Open(session));
    TScriptedHost host;
    host.answers[Caption(quick ? "8" : "10")] = true;
    jobs::TEraseParams params;
    params.quick = quick;
    const jobs::TJobResult result = Run(jobs::MakeEraseJob(session, params), host);
    EXPECT_EQ(host.asked, std::vector<std::string>{Caption(quick ? "8" : "10")});
    EXPECT_TRUE(result.success) << result.errorText << host.log;
    EXPECT_EQ(result.changedSettings.at("0.7"), "1");
    EXPECT_EQ(host.status, localization::GetLanguageText("10", "2"));
  }
}

TEST_F(JobLayer, EjectAndLoadMoveTheTray) {
  jobs::TDriveSession session;
  ASSERT_TRUE(Open(session));
  EXPECT_TRUE(session.Eject());
  EXPECT_NE(Status().find("tray: open"), std::string::npos) << Status();
  EXPECT_TRUE(session.LoadTray());
  EXPECT_NE(Status().find("tray: closed"), std::string::npos) << Status();
}

TEST_F(JobLayer, OneJobPerDrive) {
  Insert(vrecorder::TMediaKind::kDvdPlusRw);
  jobs::TDriveSession session;
  ASSERT_TRUE(Open(session));
  // The claim holds the drive until it is reset. While it is held, any job on the session fails
  // with "in use".
  auto claim = session.TryClaim();
  ASSERT_TRUE(claim);
  EXPECT_TRUE(session.Busy());
  TScriptedHost host;
  jobs::TEraseParams params;
  // No confirmation is asked, so the host needs no answers and the second erase can succeed.
  params.askConfirmation = false;
  const jobs::TJobResult result = Run(jobs::MakeEraseJob(session, params), host);
  EXPECT_FALSE(result.success);
  EXPECT_NE(result.errorText.find("in use"), std::string::npos) << result.errorText;
  claim.reset();
  EXPECT_FALSE(session.Busy());
  EXPECT_TRUE(Run(jobs::MakeEraseJob(session, params), host).success);
}

TEST_F(JobLayer, ImageBuildNeedsNoDriveAndRefusesOneOfItsOwnSources) {
  TScriptedHost host;
  jobs::TDataJobParams params = Compilation();
  params.imageFile = tmp_ / "out.iso";
  // A null session builds an image without any drive, and the only progress kind recorded is the
  // image build.
  const jobs::TJobResult built = Run(jobs::MakeDataJob(nullptr, std::move(params)), host);
  EXPECT_TRUE(built.success) << built.errorText;
  EXPECT_TRUE(host.asked.empty());
  EXPECT_EQ(host.kinds, std::vector<jobs::TJobKind>{jobs::TJobKind::kBuildImage});
  EXPECT_GT(fs::file_size(tmp_ / "out.iso"), 0u);

  params = Compilation();
  // The output path is one of the compilation's own sources. The job must refuse it, and the
  // source must keep its content.
  params.imageFile = tmp_ / "src/a.txt";
  const jobs::TJobResult refused = Run(jobs::MakeDataJob(nullptr, std::move(params)), host);
  EXPECT_FALSE(refused.success);
  std::ifstream source(tmp_ / "src/a.txt");
  std::string text((std::istreambuf_iterator<char>(source)), {});
  EXPECT_EQ(text, "alpha\n");
}

}  // namespace
