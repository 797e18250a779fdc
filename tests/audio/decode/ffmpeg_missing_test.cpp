// A machine without FFmpeg: decoding fails file by file with a text that
// says why, nothing crashes, and a CD-quality WAV file needs no FFmpeg. Runs
// in a program of its own, since FFmpeg is loaded once per process.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/decode/audio_decoder.h"
#include "audio/decode/decode_file.h"
#include "audio/decode/ffmpeg_api.h"
#include "decode_fixtures.h"
#include "recording_decode_host.h"

namespace qmk::audio {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAbsent = "libqmk-absent-avformat.so.0";
const std::string kWhy = std::string("FFmpeg cannot be loaded: ") + kAbsent +
                         ": cannot open shared object file: No such file or directory";

TEST(FfmpegMissing, DecodingFailsCleanlyWithTheReason) {
  TFfmpegLibraryNames names = BuiltFfmpegLibraryNames();
  names.avformat = kAbsent;
  ASSERT_TRUE(SetFfmpegLibraryNames(names)) << "FFmpeg was loaded before the test";

  test::TScratchDir dir;
  const std::string cd = dir.File("cd.wav");
  const std::string low = dir.File("low.wav");
  test::WritePcmWav(cd, test::Tone(44100, 2, 16, 4410, 440, 0.5));
  test::WritePcmWav(low, test::Tone(22050, 1, 8, 2205, 440, 0.5));

  const TDecodeFileResult direct = DecodeFileToWav(low, dir.File("direct.wav"), {});
  EXPECT_EQ(TDecodeOutcome::kFailed, direct.outcome);
  EXPECT_EQ(kWhy, direct.errorText);
  EXPECT_FALSE(fs::exists(dir.File("direct.wav")));

  // The decoding run logs the file as left out and goes on to the write
  // with the CD-quality file, which is used as it is.
  test::TRecordingDecodeHost host;
  TEnglishDecodeTexts texts;
  TAudioDecoder decoder(host, texts);
  decoder.StartRun({cd, low}, dir.File("wav"));
  const std::vector<std::string> expected = {
      "log \"cd\" converted!!!",
      "log \"low\" cannot be decoded and is left out ( " + kWhy + " )",
      "write",
  };
  EXPECT_EQ(expected, host.events);
  EXPECT_EQ(std::vector<std::string>{cd}, decoder.WavFiles());
  EXPECT_EQ(-1, decoder.GetAudioDuration(low));

  // The failed load is kept: the names cannot change behind the decoder.
  EXPECT_FALSE(SetFfmpegLibraryNames(BuiltFfmpegLibraryNames()));
  EXPECT_EQ(nullptr, Ffmpeg());
}

}  // namespace
}  // namespace qmk::audio
