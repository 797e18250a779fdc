// The 44-byte CD WAV header, the check for files that are already in CD
// quality, and the writer that patches the sizes at the end.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "audio/decode/wav_file_writer.h"
#include "audio/decode/wav_header.h"
#include "decode_fixtures.h"

namespace qmk::audio {
namespace {

using test::ReadBytes;
using test::TScratchDir;
using test::WriteBytes;

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Checks every field of a CD WAV header holding `dataBytes` bytes of samples.
void ExpectCdHeader(const std::vector<std::uint8_t>& h, std::uint32_t dataBytes) {
  ASSERT_GE(h.size(), 44u);
  EXPECT_EQ(0, std::memcmp(&h[0], "RIFF", 4));
  EXPECT_EQ(dataBytes + 36, Le32(h, 4));
  EXPECT_EQ(0, std::memcmp(&h[8], "WAVEfmt ", 8));
  EXPECT_EQ(16u, Le32(h, 16));
  EXPECT_EQ(1, Le16(h, 20));
  EXPECT_EQ(2, Le16(h, 22));
  EXPECT_EQ(44100u, Le32(h, 24));
  EXPECT_EQ(176400u, Le32(h, 28));
  EXPECT_EQ(4, Le16(h, 32));
  EXPECT_EQ(16, Le16(h, 34));
  EXPECT_EQ(0, std::memcmp(&h[36], "data", 4));
  EXPECT_EQ(dataBytes, Le32(h, 40));
}

TEST(WavHeader, CdHeaderHasEveryFieldInPlace) {
  const TWavHeaderBytes h = BuildCdWavHeader(1764000);
  ExpectCdHeader(std::vector<std::uint8_t>(h.begin(), h.end()), 1764000);
}

TEST(WavHeader, WriterLeavesSizesZeroUntilFinishedThenPatchesThem) {
  TScratchDir dir;
  const std::string path = dir.File("out.wav");
  TWavFileWriter writer;
  ASSERT_TRUE(writer.Create(path));
  const std::vector<std::uint8_t> samples(4 * 1000, 0x5A);
  ASSERT_TRUE(writer.Append(samples.data(), samples.size()));
  ASSERT_TRUE(writer.Append(samples.data(), 400));
  // A file left unfinished (a crash) shows zero sizes once its buffer reaches the disk.
  {
    TWavFileWriter crashed;
    ASSERT_TRUE(crashed.Create(dir.File("crashed.wav")));
  }
  const std::vector<std::uint8_t> crashed = ReadBytes(dir.File("crashed.wav"));
  ASSERT_EQ(44u, crashed.size());
  EXPECT_EQ(0u, Le32(crashed, 4));
  EXPECT_EQ(0u, Le32(crashed, 40));

  ASSERT_TRUE(writer.Finish());
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  ASSERT_EQ(44u + 4400u, bytes.size());
  ExpectCdHeader(bytes, 4400);
  EXPECT_EQ(0x5A, bytes[44]);
  EXPECT_EQ(0x5A, bytes.back());
}

TEST(WavHeader, DataEndsOnAWholeSampleFrame) {
  TScratchDir dir;
  TWavFileWriter writer;
  ASSERT_TRUE(writer.Create(dir.File("odd.wav")));
  const std::vector<std::uint8_t> samples(10, 0x5A);
  ASSERT_TRUE(writer.Append(samples.data(), samples.size()));
  ASSERT_TRUE(writer.Finish());
  const std::vector<std::uint8_t> bytes = ReadBytes(dir.File("odd.wav"));
  ASSERT_EQ(44u + 12u, bytes.size());
  ExpectCdHeader(bytes, 12);
  EXPECT_EQ(0x5A, bytes[44 + 9]);
  EXPECT_EQ(0, bytes[44 + 10]);
  EXPECT_EQ(0, bytes[44 + 11]);
}

TEST(WavHeader, EmptyFileGetsRiffSizeOfTheHeaderAlone) {
  TScratchDir dir;
  TWavFileWriter writer;
  ASSERT_TRUE(writer.Create(dir.File("empty.wav")));
  ASSERT_TRUE(writer.Finish());
  ExpectCdHeader(ReadBytes(dir.File("empty.wav")), 0);
}

TEST(WavHeader, CreateFailsInAMissingFolderAndOnAnyExistingFile) {
  TScratchDir dir;
  TWavFileWriter writer;
  EXPECT_FALSE(writer.Create(dir.File("no/such/folder/x.wav")));
  // A file of the user's with the name asked for is neither written over
  // nor removed by the writer that could not create it.
  const std::string mine = dir.File("song.wav");
  { std::ofstream(mine, std::ios::binary) << "the user's own recording"; }
  EXPECT_FALSE(writer.Create(mine));
  EXPECT_EQ(EEXIST, errno);
  writer.Discard();
  const std::vector<std::uint8_t> kept = ReadBytes(mine);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "the user's own recording");
}

// Only a plain 44-byte PCM 44100/2/16 layout may be burned as it is.
TEST(WavHeader, CdQualityCheck) {
  struct TCase {
    const char* name;
    std::size_t offset;  // byte to change in a good header (0: none)
    std::vector<std::uint8_t> value;
    bool expected;
  };
  const std::vector<TCase> cases = {
      {"plain CD quality", 0, {}, true},
      {"mono", 22, {1, 0}, false},
      {"48000 Hz", 24, {0x80, 0xBB, 0, 0}, false},
      {"8-bit", 34, {8, 0}, false},
      {"24-bit", 34, {24, 0}, false},
      {"float format", 20, {3, 0}, false},
      {"extensible format", 20, {0xFE, 0xFF}, false},
      {"not RIFF", 0, {'R', 'I', 'F', 'X'}, false},
      {"not WAVE", 8, {'A', 'V', 'I', ' '}, false},
      {"18-byte format chunk", 16, {18, 0, 0, 0}, false},
      {"LIST chunk before the samples", 36, {'L', 'I', 'S', 'T'}, false},
      {"data ending inside a sample frame", 40, {6, 0, 0, 0}, false},
      {"data beyond the end of the file", 40, {12, 0, 0, 0}, false},
  };
  TScratchDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TWavHeaderBytes good = BuildCdWavHeader(8);
    std::vector<std::uint8_t> bytes(good.begin(), good.end());
    bytes.resize(52, 0);
    // offset 0 with a value replaces the first bytes ("not RIFF")
    for (std::size_t i = 0; i < c.value.size(); ++i) bytes[c.offset + i] = c.value[i];
    const std::string path = dir.File("case.wav");
    WriteBytes(path, bytes);
    EXPECT_EQ(c.expected, IsCDQualityWav(path));
  }
  const TWavHeaderBytes good = BuildCdWavHeader(0);
  WriteBytes(dir.File("short.wav"), std::vector<std::uint8_t>(good.begin(), good.begin() + 43));
  EXPECT_FALSE(IsCDQualityWav(dir.File("short.wav")));
  EXPECT_FALSE(IsCDQualityWav(dir.File("missing.wav")));
  EXPECT_FALSE(IsCDQualityWav(dir.Path()));  // a folder
}

}  // namespace
}  // namespace qmk::audio
