// quillmark-cli decode: output files, one line per input with its duration,
// and the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/decode/wav_header.h"
#include "decode_fixtures.h"

namespace qmk::audio {
namespace {

namespace fs = std::filesystem;
using test::TCdWav;
using test::TScratchDir;

// Runs the built quillmark-cli binary and captures its output in files inside the scratch folder.
class CliDecode : public ::testing::Test {
 protected:
  // The binary's path goes in as argv[0]. stdout.txt and stderr.txt are truncated on every run, so
  // each check sees only the last run.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(QMK_BINARY_DIR) + "/bin/quillmark-cli");
    return test::RunProgram(args, dir_.File("stdout.txt"), dir_.File("stderr.txt"));
  }
  std::vector<std::string> StdoutLines() {
    std::ifstream in(dir_.File("stdout.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Stderr() {
    std::ifstream in(dir_.File("stderr.txt"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  TScratchDir dir_;
};

TEST_F(CliDecode, WritesWavFilesAndPrintsTheirDurations) {
  test::WritePcmWav(dir_.File("low.wav"), test::Tone(22050, 1, 8, 22050 * 2, 440, 0.5));
  test::WritePcmWav(dir_.File("cd.wav"), test::Tone(44100, 2, 16, 44100, 440, 0.5));
  const std::string out = dir_.File("out");
  ASSERT_EQ(0, Run({"decode", "--out", out, dir_.File("low.wav"), dir_.File("cd.wav")})) << Stderr();
  const std::vector<std::string> expected = {"2.000\t" + out + "/low.wav",
                                             "1.000\t" + out + "/cd.wav"};
  EXPECT_EQ(expected, StdoutLines());
  TCdWav wav;
  ASSERT_TRUE(test::ReadCdWav(out + "/low.wav", wav));
  // Two seconds at 44100 Hz come to 88200 sample frames.
  EXPECT_EQ(88200u, wav.Frames());
  // A file already in CD quality arrives unchanged.
  EXPECT_EQ(test::ReadBytes(dir_.File("cd.wav")), test::ReadBytes(out + "/cd.wav"));
  EXPECT_NE(std::string::npos, Stderr().find("\"low\" converted!!!"));

  // The folder now holds files of the same names: a second run writes new
  // files beside them and changes none.
  const std::vector<std::uint8_t> first = test::ReadBytes(out + "/low.wav");
  // Replacing the earlier output with four known bytes shows whether the second run touches an
  // existing file.
  test::WriteBytes(out + "/cd.wav", {'m', 'i', 'n', 'e'});
  ASSERT_EQ(0, Run({"decode", "--out", out, dir_.File("low.wav"), dir_.File("cd.wav")})) << Stderr();
  // The second output of each name gains " (2)" before the extension.
  const std::vector<std::string> again = {"2.000\t" + out + "/low (2).wav",
                                          "1.000\t" + out + "/cd (2).wav"};
  EXPECT_EQ(again, StdoutLines());
  EXPECT_EQ(first, test::ReadBytes(out + "/low.wav"));
  EXPECT_EQ((std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}), test::ReadBytes(out + "/cd.wav"));
}

TEST_F(CliDecode, OutputHoldsWholeSampleFramesOnly) {
  // A CD-quality header over 10 bytes of samples: two frames and half of one.
  const TWavHeaderBytes header = BuildCdWavHeader(10);
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  bytes.resize(bytes.size() + 10, 0x11);
  test::WriteBytes(dir_.File("odd.wav"), bytes);
  const std::string out = dir_.File("out");
  Run({"decode", "--out", out, dir_.File("odd.wav")});
  const std::vector<std::uint8_t> written = test::ReadBytes(out + "/odd.wav");
  ASSERT_GE(written.size(), 44u);
  // Reads the little-endian data size at bytes 40 to 43. The 10 bytes of input should come out as
  // 8 bytes, two whole 4-byte frames.
  const std::uint32_t dataSize =
      written[40] | written[41] << 8 | written[42] << 16 | written[43] << 24;
  EXPECT_EQ(dataSize % 4, 0u);
  EXPECT_EQ(written.size(), 44u + dataSize);
}

// good.wav holds 4800 frames at 48000 Hz, which is 0.100 s. bad.mp3 is four bytes that no decoder
// accepts.
TEST_F(CliDecode, FailedFileGivesExitStatusOne) {
  test::WritePcmWav(dir_.File("good.wav"), test::Tone(48000, 2, 16, 4800, 440, 0.5));
  test::WriteBytes(dir_.File("bad.mp3"), {0, 1, 2, 3});
  const std::string out = dir_.File("out");
  // One failed input makes the exit status 1 even though the other file converts. The output lines
  // keep the order of the inputs.
  EXPECT_EQ(1, Run({"decode", "--out", out, dir_.File("bad.mp3"), dir_.File("good.wav")}));
  const std::vector<std::string> expected = {"-1\t" + dir_.File("bad.mp3"),
                                             "0.100\t" + out + "/good.wav"};
  EXPECT_EQ(expected, StdoutLines());
  EXPECT_NE(std::string::npos, Stderr().find("\"bad\" cannot be decoded"));
  // FFmpeg's own messages ("[mp3 @ 0x...] ...") stay off the terminal.
  EXPECT_EQ(std::string::npos, Stderr().find(" @ 0x")) << Stderr();
  EXPECT_FALSE(fs::exists(out + "/bad.wav"));
}

// The four cases are: no --out, --out with no inputs, --out with no value, and an unknown option.
TEST_F(CliDecode, BadUsageGivesExitStatusTwo) {
  EXPECT_EQ(2, Run({"decode", dir_.File("x.wav")}));
  EXPECT_EQ(2, Run({"decode", "--out", dir_.Path()}));
  EXPECT_EQ(2, Run({"decode", "--out"}));
  EXPECT_EQ(2, Run({"decode", "--bogus", "--out", dir_.Path(), "x.wav"}));
}

}  // namespace
}  // namespace qmk::audio
