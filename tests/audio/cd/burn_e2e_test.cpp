// Audio CDs burned on the virtual recorder through its ASPI library, read
// back track by track and compared with the source samples.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "audio/cd/cue_burner.h"
#include "audio/decode/wav_header.h"
#include "device/audio_transport.h"
#include "vrecorder/vdrive_control.h"

namespace qmk::audio {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Drives TCueBurner directly through the virtual recorder's ASPI library instead of the
// command-line tool. Each test starts with a blank CD-R in drive 0. A burn reports its end through
// OnWriteDone, which sets done_ under lock_ and wakes cv_; WaitDone blocks on that.
class AudioBurn : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qmk_audioburn_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "drives");
    ::setenv("QMK_VRECORDER_DIR", (dir_ / "drives").c_str(), 1);
    control_ = std::make_unique<vrecorder::TVdriveControl>((dir_ / "drives").string());
    std::string error;
    // A blank CD-R with size 0 goes into drive 0 before the library is loaded and the drives are
    // scanned.
    ASSERT_TRUE(control_->Insert(0, vrecorder::TMediaKind::kCdR, 0, &error)) << error;
    const std::string library = std::string(QMK_BINARY_DIR) + "/bin/libquillmark-vrecorder.so";
    ASSERT_TRUE(InitializeASPI(false, library.c_str()));
    // The external transport name confirms the given library is the transport in use.
    ASSERT_EQ(ASPITransportName(), kExternalTransportName);
    burner_ = std::make_unique<TCueBurner>();
    burner_->ScanDrives();
    ASSERT_FALSE(burner_->DriveList().empty());
    // Messages are kept under lock_ because Said reads them from the test thread while a burn may
    // still be running.
    burner_->OnDebugMessage = [this](TSCSIDevice*, const std::string& m, uint8_t) {
      std::lock_guard<std::mutex> guard(lock_);
      messages_.push_back(m);
    };
    burner_->SetDevice(burner_->DriveList().front());
    ASSERT_TRUE(burner_->DeviceSelected());
    burner_->WriteMethod = TWriteMethod::wmDAO;
    // 2097152 bytes is 2 MiB.
    burner_->SetCacheSize(2097152);
    // The error text is empty on success, which is what the passing tests expect from WaitDone.
    burner_->OnWriteDone = [this](TCueBurner*, const std::string& error) {
      std::lock_guard<std::mutex> guard(lock_);
      doneError_ = error;
      done_ = true;
      cv_.notify_all();
    };
  }
  void TearDown() override {
    // The burner is destroyed while ASPI is still initialized, and only then is ASPI finalized.
    burner_.reset();
    FinalizeASPI();
    ::unsetenv("QMK_VRECORDER_DIR");
    fs::remove_all(dir_);
  }

  // A CD-quality WAV file of `frames` frames plus `extraBytes` bytes of noise.
  std::string MakeWav(const std::string& name, uint32_t frames, uint32_t extraBytes,
                      unsigned seed) {
    // For example, 300 frames plus 1000 extra bytes gives 300 * 2352 + 1000 = 706600 bytes of
    // noise after the header.
    const uint32_t bytes = frames * 2352 + extraBytes;
    std::vector<uint8_t> pcm(bytes);
    std::mt19937 random(seed);
    for (auto& b : pcm) b = static_cast<uint8_t>(random());
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    const TWavHeaderBytes header = BuildCdWavHeader(bytes);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    out.write(reinterpret_cast<const char*>(pcm.data()), pcm.size());
    // The disc holds whole frames, and at least four seconds of them.
    pcm.resize(std::max<uint64_t>(FramesFor(bytes), kMinTrackFrames) * 2352, 0);
    // sources_ holds each track's expected disc samples in the order the files were made.
    // ExportTracks' output is compared with it index by index. For example, a.wav at 300 frames +
    // 1000 bytes becomes 301 whole frames, and b.wav at 40 frames is padded to 300.
    sources_.push_back(pcm);
    return path;
  }

  // Replaces the burner's track list. Each path becomes one audio track with the given pregap and
  // a single index at frame 0, in the order given.
  void AddTracks(const std::vector<std::string>& paths, uint32_t pregap) {
    burner_->ClearTracks();
    for (const std::string& path : paths) {
      ASSERT_TRUE(burner_->AddTrackFile(path, 0));
      burner_->AddTrack(ttAudio);
      burner_->SetPregap(pregap);
      ASSERT_TRUE(burner_->AddIndexFrames(0));
    }
  }

  // Waits for OnWriteDone; returns its error text.
  std::string WaitDone() {
    std::unique_lock<std::mutex> guard(lock_);
    // Waits at most 120 seconds for done_.
    const bool ended = cv_.wait_for(guard, std::chrono::seconds(120), [this] { return done_; });
    EXPECT_TRUE(ended) << "the burn did not end";
    // The lock is released before WaitForBurn so that callbacks still running on the burn side can
    // take lock_; holding it here would block them.
    guard.unlock();
    burner_->WaitForBurn();
    return doneError_;
  }

  std::vector<std::vector<uint8_t>> ExportTracks() {
    std::vector<std::string> written;
    std::string error;
    EXPECT_TRUE(control_->ExportAudio(0, (dir_ / "out").string(), &written, &error)) << error;
    std::vector<std::vector<uint8_t>> tracks;
    for (const std::string& path : written) {
      std::vector<uint8_t> bytes = ReadAll(path);
      // A file shorter than the header is padded to header size, so it gives an empty track
      // instead of iterators past the end.
      if (bytes.size() < kWavHeaderSize) bytes.resize(kWavHeaderSize);
      tracks.emplace_back(bytes.begin() + kWavHeaderSize, bytes.end());
    }
    return tracks;
  }

  bool Said(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const std::string& m : messages_)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  fs::path dir_;
  std::unique_ptr<vrecorder::TVdriveControl> control_;
  std::unique_ptr<TCueBurner> burner_;
  std::vector<std::vector<uint8_t>> sources_;
  std::mutex lock_;
  std::condition_variable cv_;
  bool done_ = false;
  std::string doneError_;
  std::vector<std::string> messages_;
};

// Track 1 is 300 frames + 1000 bytes (301 frames), track 2 is 40 frames (padded to 300), track 3
// is 75 frames + 7 bytes. Every track has a 150-frame pregap.
TEST_F(AudioBurn, DiscAtOnceTracksReadBackAsWritten) {
  AddTracks(
      {MakeWav("a.wav", 300, 1000, 1), MakeWav("b.wav", 40, 0, 2), MakeWav("c.wav", 75, 7, 3)},
      150);
  ASSERT_TRUE(burner_->Burn());
  EXPECT_EQ(WaitDone(), "");
  EXPECT_EQ(burner_->BytesSent(), burner_->TotalBytes());
  EXPECT_TRUE(Said(">>> BURN PROCESS STARTED"));
  const auto tracks = ExportTracks();
  ASSERT_EQ(tracks.size(), sources_.size());
  for (size_t i = 0; i < tracks.size(); ++i)
    EXPECT_TRUE(tracks[i] == sources_[i]) << "track " << i + 1;
  // Two silent seconds before the first track, then a 150-frame pause in
  // front of every track: track 1's samples start at LBA 150.
  vrecorder::TDriveState state;
  std::string error;
  ASSERT_TRUE(control_->Read(0, &state, &error)) << error;
  ASSERT_EQ(state.disc.tracks.size(), 3u);
  EXPECT_EQ(state.disc.tracks[0].start, 150);
  // 150 + 301 + 150 = 601: track 1's start, its 301 frames, then track 2's pause.
  EXPECT_EQ(state.disc.tracks[1].start, 150 + 301 + 150);
  EXPECT_EQ(state.disc.tracks[1].pregap, 150);
  // 601 + 300 + 150 = 1051.
  EXPECT_EQ(state.disc.tracks[2].start, 601 + 300 + 150);  // b's 40 frames padded to 300
  EXPECT_TRUE(state.disc.finalized ||
              state.disc.tracks[2].state == vrecorder::TTrackState::kClosed);
}

TEST_F(AudioBurn, TrackAtOnceTracksReadBackAsWritten) {
  burner_->WriteMethod = TWriteMethod::wmTAO;
  burner_->FinalizeDisc = true;
  AddTracks({MakeWav("a.wav", 200, 5, 4), MakeWav("b.wav", 900, 0, 5)}, 0);
  ASSERT_TRUE(burner_->Burn());
  EXPECT_EQ(WaitDone(), "");
  const auto tracks = ExportTracks();
  ASSERT_EQ(tracks.size(), sources_.size());
  for (size_t i = 0; i < tracks.size(); ++i)
    EXPECT_TRUE(tracks[i] == sources_[i]) << "track " << i + 1;
}

// The replacing OnDebugMessage stops recording messages and instead aborts as soon as the start
// message arrives.
TEST_F(AudioBurn, AbortBeforeTheFirstWrite) {
  AddTracks({MakeWav("a.wav", 300, 0, 6)}, 0);
  // The writer clears the flag as it starts, so the abort comes once the
  // cue sheet is accepted.
  burner_->OnDebugMessage = [this](TSCSIDevice*, const std::string& m, uint8_t) {
    if (m == ">>> BURN PROCESS STARTED") burner_->Abort();
  };
  ASSERT_TRUE(burner_->Burn());
  EXPECT_EQ(WaitDone(), "OPERATION ABORTED BY USER");
  // 63504 bytes is 27 frames of 2352 bytes.
  EXPECT_EQ(burner_->BytesSent(), 63504u) << "only the first block was taken";
}

// Slow faults and a low write speed keep the burn running long enough to abort it partway.
TEST_F(AudioBurn, AbortWhileWriting) {
  AddTracks({MakeWav("a.wav", 3000, 0, 7)}, 0);
  std::string error;
  vrecorder::TFaults faults;
  faults.slow = true;
  ASSERT_TRUE(control_->ArmFaults(0, faults, &error)) << error;
  burner_->ReadSpeed = 0;
  burner_->SetWriteSpeed(1764);
  ASSERT_TRUE(burner_->Burn());
  while (burner_->BytesSent() < 5 * 63504 && !done_) usleep(1000);
  burner_->Abort();
  EXPECT_EQ(WaitDone(), "OPERATION ABORTED BY USER");
  EXPECT_LT(burner_->BytesSent(), burner_->TotalBytes());
}

TEST_F(AudioBurn, BusyDriveIsWaitedFor) {
  AddTracks({MakeWav("a.wav", 500, 0, 8)}, 0);
  // The busy faults are armed only once the burn has started: 20 busy replies that the burner must
  // wait out and still finish with an exact copy.
  burner_->OnDebugMessage = [this](TSCSIDevice*, const std::string& m, uint8_t) {
    if (m != ">>> BURN PROCESS STARTED") return;
    vrecorder::TFaults faults;
    faults.busyCount = 20;
    std::string error;
    control_->ArmFaults(0, faults, &error);
  };
  ASSERT_TRUE(burner_->Burn());
  EXPECT_EQ(WaitDone(), "");
  const auto tracks = ExportTracks();
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_TRUE(tracks[0] == sources_[0]);
}

TEST_F(AudioBurn, WriteErrorEndsTheBurn) {
  AddTracks({MakeWav("a.wav", 500, 0, 9)}, 0);
  std::string error;
  vrecorder::TFaults faults;
  // Writing fails at LBA 200, inside the 500-frame track.
  faults.writeErrorLba = 200;
  ASSERT_TRUE(control_->ArmFaults(0, faults, &error)) << error;
  ASSERT_TRUE(burner_->Burn());
  const std::string text = WaitDone();
  // The error text must start with "WRITER ERROR [" and carry something inside the brackets.
  EXPECT_EQ(text.rfind("WRITER ERROR [", 0), 0u) << text;
  EXPECT_NE(text, "WRITER ERROR []");
}

TEST_F(AudioBurn, UnreadableSourceIsReportedBeforeWriting) {
  const std::string path = MakeWav("a.wav", 100, 0, 10);
  AddTracks({path}, 0);
  // The source is removed after it was added, so the failure appears only when Burn opens it.
  fs::remove(path);
  EXPECT_FALSE(burner_->Burn());
  // doneError_ is checked without WaitDone: Burn returned false and the error text was already
  // delivered through OnWriteDone.
  EXPECT_EQ(doneError_, "CAN'T OPEN FILE \"" + path + "\" OR FILE IS IN USES BY OTHER SOFTWARE");
}

TEST_F(AudioBurn, FullOrWrongDiscIsRefused) {
  std::string error;
  // A burned, finalized disc takes no more.
  AddTracks({MakeWav("a.wav", 100, 0, 11)}, 0);
  ASSERT_TRUE(burner_->Burn());
  ASSERT_EQ(WaitDone(), "");
  // After a successful burn the same disc is no longer writable.
  EXPECT_FALSE(burner_->CanBurn());
  EXPECT_FALSE(burner_->Burn());
  EXPECT_TRUE(Said(">>> DISC IS NOT WRITABLE"));
  // A disc too small for the audio fails in writing, not silently.
  ASSERT_TRUE(control_->Insert(0, vrecorder::TMediaKind::kCdR, 400, &error)) << error;
  AddTracks({MakeWav("b.wav", 1000, 0, 12)}, 0);
  // Cleared so WaitDone waits for this new burn and not the earlier one.
  done_ = false;
  // Burn may refuse up front or start and then fail. Either way it must not end without an error.
  if (burner_->Burn()) {
    EXPECT_NE(WaitDone(), "");
  }
  EXPECT_EQ(burner_->GetDiscType(), kDiscCdR);
}

}  // namespace
}  // namespace qmk::audio
