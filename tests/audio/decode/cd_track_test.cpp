// CD tracks ("X:\TrackNN.cda"): path parsing, drive search by letter,
// duration from the table of contents and the frames copied into WAV files.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "audio/decode/audio_decoder.h"
#include "audio/decode/cd_audio_drives.h"
#include "audio/decode/wav_header.h"
#include "decode_fixtures.h"
#include "recording_decode_host.h"

namespace qmk::audio {
namespace {

using test::TCdWav;
using test::TRecordingDecodeHost;
using test::TScratchDir;

// Drives with letters and audio tracks held in memory; frame n of a track
// is filled with the byte (lba + n) & 0xFF so that misplaced reads show.
class TFakeCdDrives : public ICdAudioDrives {
 public:
  // One audio track on a fake drive: the first LBA it occupies and its length in CD frames.
  struct TTrack {
    std::uint32_t start;
    std::uint32_t frames;
  };
  std::vector<char> letters;
  std::map<std::pair<int, int>, TTrack> tracks;  // (drive, track index)
  // A value of -1 turns failures off. Otherwise every read of a frame at or beyond this LBA fails.
  std::int64_t failAtLba = -1;
  // Each TrackExtent call is logged as (drive, track index), so a test can check which track was
  // looked up.
  std::vector<std::pair<int, int>> extentQueries;
  // Counts DriveLetter calls so a test can see how many drive indexes a search tried.
  int driveQueries = 0;

  // Returns false for an index past the end of letters, which tells the caller there are no more
  // drives.
  bool DriveLetter(int index, char& letter) override {
    ++driveQueries;
    if (index < 0 || index >= static_cast<int>(letters.size())) return false;
    letter = letters[static_cast<std::size_t>(index)];
    return true;
  }
  bool TrackExtent(int drive, int trackIndex, std::uint32_t& startLba,
                   std::uint32_t& frames) override {
    extentQueries.emplace_back(drive, trackIndex);
    auto it = tracks.find({drive, trackIndex});
    if (it == tracks.end()) return false;
    startLba = it->second.start;
    frames = it->second.frames;
    return true;
  }
  // `out` must hold count * kCdFrameBytes bytes. On a failure, the frames before the failing one
  // are already filled and false is returned.
  bool ReadAudioFrames(int, std::uint32_t lba, std::uint32_t count, std::uint8_t* out) override {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (failAtLba >= 0 && lba + i >= failAtLba) return false;
      std::memset(out + static_cast<std::size_t>(i) * kCdFrameBytes,
                  static_cast<int>((lba + i) & 0xFF), kCdFrameBytes);
    }
    return true;
  }
};

// Lower-case drive letters come back upper-case, both slash kinds and any case of ".cda" are
// accepted, and track 00, non-digits or other names are rejected. A failed parse is expected to
// leave both fields zero.
TEST(CdTrackPath, Parsing) {
  struct TCase {
    const char* path;
    bool ok;
    char letter;
    int track;
  };
  const TCase cases[] = {
      {"E:\\Track05.cda", true, 'E', 5},
      {"e:\\Track12.CDA", true, 'E', 12},
      {"V:/Track99.cda", true, 'V', 99},
      {"D:\\Track01.cda", true, 'D', 1},
      {"E:\\Track00.cda", false, 0, 0},
      {"E:\\TrackAB.cda", false, 0, 0},
      {"E:\\Trk5.cda", false, 0, 0},
      {"E:\\Track05.wav", false, 0, 0},
      {"\\Track05.cda", false, 0, 0},
      {"5:\\Track05.cda", false, 0, 0},
      {"E", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.path);
    TCdTrackRef ref;
    EXPECT_EQ(c.ok, ParseCdTrackPath(c.path, ref));
    EXPECT_EQ(c.letter, ref.driveLetter);
    EXPECT_EQ(c.track, ref.trackNumber);
  }
}

class CdTracks : public ::testing::Test {
 protected:
  void SetUp() override {
    drives_.letters = {'D', 'E', 'V'};
    // Track 5 sits at index 4 (track number minus one). The 750 frames give 10 s, which with the
    // 300-frame track giving 4 s means 75 frames per second.
    drives_.tracks[{1, 4}] = {1000, 750};  // E: track 5, ten seconds
    // Index 0 is track 1, and 300 / 75 = 4 seconds.
    drives_.tracks[{2, 0}] = {0, 300};     // V: track 1
  }
  TFakeCdDrives drives_;
  TRecordingDecodeHost host_;
  TEnglishDecodeTexts texts_;
  TScratchDir dir_;
};

TEST_F(CdTracks, DriveSearchAndDuration) {
  TAudioDecoder decoder(host_, texts_, &drives_);
  // FindCDDrive returns the drive's index in the layer, not its letter, and it matches letters
  // without regard to case.
  EXPECT_EQ(1, decoder.FindCDDrive('E'));
  EXPECT_EQ(1, decoder.FindCDDrive('e'));
  EXPECT_EQ(2, decoder.FindCDDrive('V'));
  EXPECT_EQ(-1, decoder.FindCDDrive('Z'));

  // Clearing the log first means only the query made by GetAudioDuration is counted.
  drives_.extentQueries.clear();
  EXPECT_DOUBLE_EQ(10.0, decoder.GetAudioDuration("E:\\Track05.cda"));
  ASSERT_EQ(1u, drives_.extentQueries.size());
  EXPECT_EQ(std::make_pair(1, 4), drives_.extentQueries[0]);  // track 5 is index 4
  EXPECT_DOUBLE_EQ(4.0, decoder.GetAudioDuration("V:\\Track01.CDA"));
  // A missing track, a missing drive and a path that does not parse all give -1.
  EXPECT_EQ(-1, decoder.GetAudioDuration("E:\\Track06.cda"));   // no such track
  EXPECT_EQ(-1, decoder.GetAudioDuration("F:\\Track01.cda"));   // no such drive
  EXPECT_EQ(-1, decoder.GetAudioDuration("E:\\Trackxx.cda"));

  // The search gives up after 101 drives even when the layer never ends its list.
  drives_.letters.assign(500, 'Q');
  // Resetting the counter means only the calls made by this search are counted. No letter matches,
  // so only the cap ends the search.
  drives_.driveQueries = 0;
  EXPECT_EQ(-1, decoder.FindCDDrive('E'));
  EXPECT_EQ(101, drives_.driveQueries);

  // A decoder built without a drives layer cannot measure any CD track.
  TAudioDecoder noDrives(host_, texts_);
  EXPECT_EQ(-1, noDrives.GetAudioDuration("E:\\Track05.cda"));
}

TEST_F(CdTracks, TrackFramesGoIntoTheWavFileUnchanged) {
  TAudioDecoder decoder(host_, texts_, &drives_);
  // Each track becomes a WAV file in the output folder, named after the track.
  decoder.StartRun({"E:\\Track05.cda", "V:\\Track01.cda"}, dir_.Path());
  const std::vector<std::string> expected = {dir_.File("Track05.wav"), dir_.File("Track01.wav")};
  ASSERT_EQ(expected, decoder.WavFiles());
  EXPECT_EQ("log \"Track05\" converted!!!", host_.events[0]);
  EXPECT_EQ("write", host_.events.back());

  TCdWav wav;
  ASSERT_TRUE(test::ReadCdWav(expected[0], wav));
  // Each CD frame adds kCdFrameBytes bytes of data, and each 16-bit stereo sample frame takes 4
  // bytes.
  ASSERT_EQ(750u * kCdFrameBytes / 4, wav.Frames());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(wav.samples.data());
  // The first and last byte of each CD frame must carry that frame's fill byte. For example, frame
  // 24 comes from LBA 1024, so its bytes are 1024 & 0xFF = 0.
  for (std::uint32_t frame = 0; frame < 750; ++frame) {
    ASSERT_EQ((1000 + frame) & 0xFF, bytes[static_cast<std::size_t>(frame) * kCdFrameBytes]);
    ASSERT_EQ((1000 + frame) & 0xFF, bytes[(frame + 1) * static_cast<std::size_t>(kCdFrameBytes) - 1]);
  }
  // The header must describe exactly the 750 frames of data.
  const TWavHeaderBytes header = BuildCdWavHeader(750 * kCdFrameBytes);
  EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.end()), wav.header);
}

TEST_F(CdTracks, ReadErrorsKeepWhatWasReadAndMissingTracksAreLeftOut) {
  // Track 5 starts at LBA 1000, so frames 1000 to 1099 read and the rest fail. That bounds the
  // output to 100 CD frames.
  drives_.failAtLba = 1100;
  TAudioDecoder decoder(host_, texts_, &drives_);
  // Track 7 (index 6) is not on E:, and Z: is not a drive. Both are logged as failures and get no
  // WAV entry.
  decoder.StartRun({"E:\\Track05.cda", "E:\\Track07.cda", "Z:\\Track01.cda"}, dir_.Path());
  ASSERT_EQ(std::vector<std::string>{dir_.File("Track05.wav")}, decoder.WavFiles());
  TCdWav wav;
  ASSERT_TRUE(test::ReadCdWav(dir_.File("Track05.wav"), wav));
  EXPECT_GT(wav.Frames(), 0u);
  EXPECT_LE(wav.Frames(), 100u * kCdFrameBytes / 4);
  ASSERT_EQ(5u, host_.events.size());
  EXPECT_EQ(0u, host_.events[0].find("log \"Track05\" decoded with errors"));
  EXPECT_EQ("log \"Track05\" converted!!!", host_.events[1]);
  EXPECT_EQ(0u, host_.events[2].find("log \"Track07\" cannot be decoded"));
  EXPECT_EQ(0u, host_.events[3].find("log \"Track01\" cannot be decoded"));
  EXPECT_EQ("write", host_.events[4]);
}

}  // namespace
}  // namespace qmk::audio
