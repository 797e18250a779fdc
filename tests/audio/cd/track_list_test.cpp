// WAV measurements, the track list and the component's simple properties.
#include "audio/cd/track_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/cd/cue_burner.h"

namespace qmk::audio {
namespace {

namespace fs = std::filesystem;

// Low byte first, the little-endian order RIFF uses.
void Put16(std::string& s, uint16_t v) {
  s += char(v & 0xFF);
  s += char(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A WAV file with the given format fields, format chunk size, an optional
// chunk between format and data, and `dataBytes` bytes of samples.
std::string WavBytes(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t fmtSize,
                     bool listChunk, uint32_t dataBytes) {
  std::string body = "WAVEfmt ";
  Put32(body, fmtSize);
  Put16(body, 1);
  Put16(body, channels);
  Put32(body, rate);
  // Byte rate and block align follow from the fields; CD audio gives 44100 * 2 * 16 / 8 = 176400
  // and 4.
  Put32(body, rate * channels * bits / 8);
  Put16(body, static_cast<uint16_t>(channels * bits / 8));
  Put16(body, bits);
  // A format chunk over 16 bytes is padded with zeros, so fmtSize 18 moves the data chunk 2 bytes
  // later, to a 46-byte header.
  body.append(fmtSize - 16, '\0');
  // This chunk adds 8 header bytes plus 6 of content, 14 in all, for the 58-byte header expected
  // below.
  if (listChunk) {
    body += "LIST";
    Put32(body, 6);
    body += "INFOab";
  }
  body += "data";
  Put32(body, dataBytes);
  body.append(dataBytes, '\x11');
  std::string file = "RIFF";
  // The RIFF size counts everything after its own 8 bytes, which is the body.
  Put32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

class TrackList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test binaries run at the same time out of each other's folder. TearDown
    // deletes the folder with every file written.
    dir_ = fs::temp_directory_path() / ("qmk_tracklist_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    // The temporary stream is closed, and the file flushed, at the end of this statement, before
    // the path is used.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir_;
};

TEST_F(TrackList, SamplesStartWhereTheDataChunkDoes) {
  struct TCase {
    uint32_t fmtSize;
    bool list;
    uint32_t dataBytes;
    uint32_t header;
    uint64_t frames;
  } cases[] = {
      {16, false, 2352 * 3, 44, 3},
      {16, false, 2352 * 3 + 1, 44, 4},
      {18, false, 2352, 46, 1},
      {16, true, 100, 58, 1},
      {16, false, 0, 44, 0},
      {16, false, 2352 * 300, 44, 300},
      {16, false, 2352 * 299 + 1, 44, 300},
  };
  // Frames are 2352-byte sectors rounded up: 2352 * 3 + 1 bytes need 4, and 2352 * 299 + 1 need
  // 300.
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.fmtSize) + "/" + std::to_string(c.dataBytes));
    const std::string path = Write("a.wav", WavBytes(2, 44100, 16, c.fmtSize, c.list, c.dataBytes));
    TCueBurner burner;
    ASSERT_TRUE(burner.AddTrackFile(path, 0));
    const TFiles& file = burner.Files().back();
    EXPECT_EQ(file.headerSize, c.header);
    EXPECT_EQ(file.dataBytes, c.dataBytes);
    // Under four seconds the track is made up with silence.
    EXPECT_EQ(file.lengthFrames, std::max<uint64_t>(c.frames, kMinTrackFrames));
    // A 0-byte file is padded by kMinTrackFrames in full; a file at or over the minimum is not
    // padded.
    EXPECT_EQ(file.paddedFrames, kMinTrackFrames - std::min<uint64_t>(c.frames, kMinTrackFrames));
  }
}

TEST_F(TrackList, RefusesWhatIsNotCdAudio) {
  TCueBurner burner;
  // Mono, 48 kHz and 24-bit files are refused, as is a file that ends after its RIFF tag.
  EXPECT_FALSE(burner.AddTrackFile(Write("m.wav", WavBytes(1, 44100, 16, 16, false, 100)), 0));
  EXPECT_FALSE(burner.AddTrackFile(Write("r.wav", WavBytes(2, 48000, 16, 16, false, 100)), 0));
  EXPECT_FALSE(burner.AddTrackFile(Write("b.wav", WavBytes(2, 44100, 24, 16, false, 100)), 0));
  EXPECT_FALSE(burner.AddTrackFile(Write("t.wav", "RIFF"), 0));
  // A data size beyond the file end counts only the bytes that are there.
  std::string cut = WavBytes(2, 44100, 16, 16, false, 2352 * 2);
  cut.resize(cut.size() - 2352);
  ASSERT_TRUE(burner.AddTrackFile(Write("c.wav", cut), 0));
  EXPECT_EQ(burner.Files().back().dataBytes, 2352u);
  // With type 2 the file is taken as raw bytes with no WAV header: 2353 bytes round up to 2
  // sectors.
  EXPECT_FALSE(burner.AddTrackFile((dir_ / "missing.bin").string(), 2));
  ASSERT_TRUE(burner.AddTrackFile(Write("d.bin", std::string(2352 + 1, 'x')), 2));
  EXPECT_EQ(burner.Files().back().lengthFrames, 2u);
  // Only c.wav and d.bin were accepted; refused files add no entry.
  EXPECT_EQ(burner.Files().size(), 2u);
}

TEST_F(TrackList, IndexesMustAscend) {
  TCueBurner burner;
  ASSERT_TRUE(
      burner.AddTrackFile(Write("a.wav", WavBytes(2, 44100, 16, 16, false, 2352 * 1000)), 0));
  EXPECT_FALSE(burner.AddIndexFrames(0)) << "no track yet";
  burner.AddTrack(ttAudio);
  EXPECT_TRUE(burner.AddIndexFrames(0));
  EXPECT_TRUE(burner.AddIndexFrames(0)) << "after an index at 0 any position is accepted";
  burner.ClearTracks();
  ASSERT_TRUE(
      burner.AddTrackFile(Write("a.wav", WavBytes(2, 44100, 16, 16, false, 2352 * 1000)), 0));
  burner.AddTrack(ttAudio);
  // AddIndex takes minutes, seconds and frames, so 0, 2, 0 is frame 150. Positions at or before
  // 150 are then refused.
  EXPECT_TRUE(burner.AddIndex(0, 2, 0));
  EXPECT_FALSE(burner.AddIndexFrames(150));
  EXPECT_FALSE(burner.AddIndexFrames(100));
  EXPECT_TRUE(burner.AddIndexFrames(400));
  EXPECT_FALSE(burner.AddIndexFrames(1001)) << "past the end of the file";
  const TFiles& f = burner.Files().back();
  // Each length runs to the next index or to the file's 1000 frames: 400 - 150 = 250 and 1000 -
  // 400 = 600.
  EXPECT_EQ(f.indexLengths, (std::vector<uint32_t>{250, 600}));
  EXPECT_EQ(f.tracks.back().indexCount, 2);
}

TEST(CueBurnerProperties, CacheSizeAndVersion) {
  TCueBurner burner;
  struct {
    uint64_t in, out;
  } cases[] = {{1048576, 2097152}, {5767168, 5242880}, {4194304, 4194304}, {0, 2097152}};
  for (const auto& c : cases) {
    burner.SetCacheSize(c.in);
    EXPECT_EQ(burner.CacheSize(), c.out) << c.in;
  }
  EXPECT_STREQ(TCueBurner::Version(), "1.20.0");
  EXPECT_EQ(burner.CacheFillPercent(), 0);
  EXPECT_FALSE(burner.Burn()) << "no drive selected";
}

}  // namespace
}  // namespace qmk::audio
