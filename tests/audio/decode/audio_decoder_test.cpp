// The decoding run: file after file, the WAV list, log lines, progress,
// abort and the hand-over to the audio write; and the duration queries.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/decode/audio_decoder.h"
#include "audio/decode/wav_header.h"
#include "decode_fixtures.h"
#include "recording_decode_host.h"

namespace qmk::audio {
namespace {

namespace fs = std::filesystem;
using test::TCdWav;
using test::TRecordingDecodeHost;
using test::TScratchDir;

class AudioDecoderRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.File("src"));
    wavFolder_ = dir_.File("wav");
  }

  std::string Source(const std::string& name, int rate, int channels, int bits,
                     std::size_t frames) {
    const std::string path = dir_.File("src/" + name);
    fs::create_directories(fs::path(path).parent_path());
    test::WritePcmWav(path, test::Tone(rate, channels, bits, frames, 440, 0.5));
    return path;
  }

  TScratchDir dir_;
  std::string wavFolder_;
  TRecordingDecodeHost host_;
  TEnglishDecodeTexts texts_;
};

TEST_F(AudioDecoderRun, DecodesFileAfterFileAndHandsOverAfterTheLast) {
  const std::vector<std::string> sources = {
      Source("cd.wav", 44100, 2, 16, 4410),     // already CD quality
      Source("low.wav", 22050, 1, 8, 2205),     // every converter
      dir_.File("src/gone.mp3"),                // missing
      Source("high.wav", 48000, 2, 16, 4800),   // only the rate
  };
  TAudioDecoder decoder(host_, texts_);
  decoder.StartRun(sources, wavFolder_);

  const std::vector<std::string> expectedWavs = {sources[0], wavFolder_ + "/low.wav",
                                                 wavFolder_ + "/high.wav"};
  EXPECT_EQ(expectedWavs, decoder.WavFiles());
  const std::vector<std::string> expectedEvents = {
      "log \"cd\" converted!!!",
      "log \"low\" converted!!!",
      "log \"gone\" cannot be decoded and is left out ( cannot open: No such file or directory )",
      "log \"high\" converted!!!",
      "write",
  };
  EXPECT_EQ(expectedEvents, host_.events);
  EXPECT_EQ(4u, decoder.DecodeIndex());
  EXPECT_FALSE(decoder.Running());

  // The CD-quality file is neither decoded nor copied.
  EXPECT_FALSE(fs::exists(wavFolder_ + "/cd.wav"));
  ASSERT_EQ(4u, decoder.Decoded().size());
  EXPECT_TRUE(decoder.Decoded()[0].usedAsIs);
  EXPECT_TRUE(decoder.Decoded()[2].wavPath.empty());
  TCdWav low;
  ASSERT_TRUE(test::ReadCdWav(wavFolder_ + "/low.wav", low));
  EXPECT_EQ(4410u, low.Frames());

  // Progress: one report per decoded file at least, gauge = file index * 100,
  // the label shows the file name; none for the file used as it is.
  ASSERT_FALSE(host_.progress.empty());
  for (const TDecodeProgress& p : host_.progress) {
    EXPECT_NE(0u, p.fileIndex);
    EXPECT_EQ(static_cast<int>(p.fileIndex * 100), p.gaugePosition);
  }
  EXPECT_EQ("low.wav", host_.progress.front().trackName);
  EXPECT_EQ("high.wav", host_.progress.back().trackName);
  EXPECT_GT(host_.eventTurns, 0);
}

TEST_F(AudioDecoderRun, AbortEndsTheCurrentFileAndStartsNoOther) {
  const std::vector<std::string> sources = {
      Source("one.wav", 22050, 2, 16, 22050 * 4),
      Source("two.wav", 22050, 2, 16, 2205),
  };
  host_.onProgress = [this](const TDecodeProgress& p) {
    if (p.fileFraction > 0) host_.abort = true;
  };
  TAudioDecoder decoder(host_, texts_);
  decoder.StartRun(sources, wavFolder_);
  EXPECT_EQ(std::vector<std::string>{"aborted"}, host_.events);
  EXPECT_TRUE(decoder.WavFiles().empty());
  EXPECT_EQ(0u, decoder.DecodeIndex());
  EXPECT_FALSE(decoder.Running());
  EXPECT_FALSE(fs::exists(wavFolder_ + "/two.wav"));
  for (const TDecodeProgress& p : host_.progress) EXPECT_EQ("one.wav", p.trackName);
  // The file cut short is not a track, but it is listed so the run's owner
  // can delete it.
  ASSERT_EQ(1u, decoder.Decoded().size());
  EXPECT_EQ(TDecodeOutcome::kAborted, decoder.Decoded()[0].result.outcome);
  EXPECT_EQ(wavFolder_ + "/one.wav", decoder.Decoded()[0].wavPath);
  EXPECT_TRUE(fs::exists(decoder.Decoded()[0].wavPath));
}

TEST_F(AudioDecoderRun, AbortDuringAFileUsedAsItIsStillStops) {
  const std::vector<std::string> sources = {Source("cd.wav", 44100, 2, 16, 441),
                                            Source("next.wav", 8000, 1, 8, 800)};
  host_.abort = true;
  TAudioDecoder decoder(host_, texts_);
  decoder.StartRun(sources, wavFolder_);
  EXPECT_EQ(std::vector<std::string>{"aborted"}, host_.events);
  EXPECT_FALSE(fs::exists(wavFolder_ + "/next.wav"));
  // The source itself is nothing the run created.
  EXPECT_TRUE(decoder.Decoded().empty());
}

TEST_F(AudioDecoderRun, EmptyListStartsNothing) {
  TAudioDecoder decoder(host_, texts_);
  decoder.StartRun({}, wavFolder_);
  EXPECT_TRUE(host_.events.empty());
  EXPECT_FALSE(decoder.Running());
}

// Two sources with the same name, a source that lies in the WAV folder
// under the very name its output would get, the user's own file and a
// dangling link in the WAV folder: nothing is written over or through.
TEST_F(AudioDecoderRun, OutputNamesNeverCollide) {
  fs::create_directories(wavFolder_);
  const std::string inFolder = wavFolder_ + "/song.wav";
  test::WritePcmWav(inFolder, test::Tone(48000, 1, 16, 480, 440, 0.5));
  const std::string mine = wavFolder_ + "/mine.wav";
  test::WriteBytes(mine, {'m', 'i', 'n', 'e'});
  fs::create_symlink(dir_.File("elsewhere.wav"), wavFolder_ + "/link.wav");
  const std::vector<std::string> sources = {
      Source("a/song.wav", 22050, 1, 16, 2205),
      Source("b/song.wav", 32000, 2, 16, 3200),
      inFolder,
      Source("c/mine.wav", 22050, 1, 16, 2205),
      Source("c/link.wav", 22050, 1, 16, 2205),
  };
  TAudioDecoder decoder(host_, texts_);
  decoder.StartRun(sources, wavFolder_);
  const std::vector<std::string> expected = {wavFolder_ + "/song (2).wav",
                                             wavFolder_ + "/song (3).wav",
                                             wavFolder_ + "/song (4).wav",
                                             wavFolder_ + "/mine (2).wav",
                                             wavFolder_ + "/link (2).wav"};
  EXPECT_EQ(expected, decoder.WavFiles());
  EXPECT_EQ(test::ReadBytes(mine), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
  EXPECT_FALSE(fs::exists(dir_.File("elsewhere.wav")));
  TCdWav wav;
  ASSERT_TRUE(test::ReadCdWav(expected[0], wav));
  EXPECT_EQ(4410u, wav.Frames());
  ASSERT_TRUE(test::ReadCdWav(expected[1], wav));
  EXPECT_EQ(4410u, wav.Frames());
  ASSERT_TRUE(test::ReadCdWav(expected[2], wav));
  EXPECT_EQ(441u, wav.Frames());
  // The source in the WAV folder is untouched.
  EXPECT_EQ(44u + 480u * 2u, fs::file_size(inFolder));
}

TEST_F(AudioDecoderRun, LongListsDoNotNestOneCallPerFile) {
  std::vector<std::string> sources;
  for (int i = 0; i < 300; ++i) sources.push_back(Source("t" + std::to_string(i) + ".wav", 8000, 1, 8, 8));
  TAudioDecoder decoder(host_, texts_);
  decoder.StartRun(sources, wavFolder_);
  EXPECT_EQ(300u, decoder.WavFiles().size());
  EXPECT_EQ("write", host_.events.back());
  EXPECT_EQ(301u, host_.events.size());
}

// Durations by extension, from the file's own length.
TEST_F(AudioDecoderRun, DurationsByExtension) {
  TAudioDecoder decoder(host_, texts_);
  const std::string tenSeconds = Source("ten.WAV", 44100, 2, 16, 441000);
  EXPECT_DOUBLE_EQ(10.0, decoder.GetAudioDuration(tenSeconds));
  EXPECT_DOUBLE_EQ(2.0, decoder.GetAudioDuration(Source("low.wav", 22050, 1, 8, 44100)));
  EXPECT_DOUBLE_EQ(0.5, decoder.GetAudioDuration(Source("six.wav", 48000, 6, 16, 24000)));

  // Only the listed extensions are measured, whatever the content.
  const std::string asText = dir_.File("src/ten.txt");
  fs::copy_file(tenSeconds, asText);
  EXPECT_EQ(-1, decoder.GetAudioDuration(asText));
  EXPECT_EQ(-1, decoder.GetAudioDuration(dir_.File("src/none.wav")));
  EXPECT_EQ(-1, decoder.GetAudioDuration(Source("empty.wav", 44100, 2, 16, 0)));
  EXPECT_EQ(-1, decoder.GetAudioDuration(dir_.File("src")));
  test::WriteBytes(dir_.File("src/junk.mp3"), {1, 2, 3, 4, 5});
  EXPECT_EQ(-1, decoder.GetAudioDuration(dir_.File("src/junk.mp3")));
  EXPECT_EQ(-1, decoder.GetAudioDuration(dir_.File("src/noext")));

  if (test::FfmpegTool().empty()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  struct TCase {
    const char* name;
    std::vector<std::string> codec;
    double tolerance;  // seconds: one codec frame for lossy formats
  };
  const TCase cases[] = {
      {"d.mp3", {"-c:a", "libmp3lame"}, 1152.0 / 44100},
      {"d.FLAC", {"-c:a", "flac"}, 1e-6},
      {"d.ogg", {"-c:a", "libvorbis"}, 2048.0 / 44100},
      {"d.aiff", {"-c:a", "pcm_s16be"}, 1e-6},
      {"d.wma", {"-c:a", "wmav2"}, 2048.0 / 44100},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string encoded = dir_.File(std::string("src/") + c.name);
    ASSERT_TRUE(test::EncodeWithFfmpeg(tenSeconds, encoded, c.codec));
    EXPECT_NEAR(10.0, decoder.GetAudioDuration(encoded), c.tolerance);
  }
}

}  // namespace
}  // namespace qmk::audio
