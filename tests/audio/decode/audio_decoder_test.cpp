// The decoding run: file after file, the WAV list, log lines, progress,
// abort and the hand-over to the audio write; and the duration queries.
#include <gtest/gtest.h>

#include <algorithm>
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
  // One at a time: the abort is seen at the buffer it is asked in.
  TAudioDecoder decoder(host_, texts_);
  decoder.SetMaxParallel(1);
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

// Files decoded side by side give the very bytes, names, log and track
// list of a decode one at a time, and the progress moves forward only.
TEST_F(AudioDecoderRun, SideBySideGivesWhatOneAtATimeGives) {
  if (test::FfmpegTool().empty()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  const std::string tone = Source("tone.wav", 48000, 2, 16, 48000 * 3);
  struct TInput {
    const char* name;
    std::vector<std::string> codec;  // empty: a WAV file made here
  };
  const TInput inputs[] = {
      {"a/song.mp3", {"-ar", "44100", "-c:a", "libmp3lame", "-b:a", "192k"}},
      {"b/song.flac", {"-c:a", "flac"}},
      {"c.ogg", {"-ar", "32000", "-c:a", "libvorbis"}},
      {"d.aiff", {"-ac", "1", "-c:a", "pcm_s16be"}},
      {"e.wma", {"-ar", "22050", "-c:a", "wmav2"}},
      {"f.flac", {"-ar", "96000", "-sample_fmt", "s32", "-c:a", "flac"}},
      {"g.wav", {}},
      {"h.mp3", {"-ac", "1", "-ar", "24000", "-c:a", "libmp3lame"}},
  };
  std::vector<std::string> sources;
  for (const TInput& input : inputs) {
    const std::string path = dir_.File(std::string("src/") + input.name);
    fs::create_directories(fs::path(path).parent_path());
    if (input.codec.empty()) {
      test::WritePcmWav(path, test::Tone(22050, 1, 8, 22050 * 2, 300, 0.4));
    } else {
      ASSERT_TRUE(test::EncodeWithFfmpeg(tone, path, input.codec)) << input.name;
    }
    sources.push_back(path);
  }
  // One source already on the disc's format, one that declares three seconds
  // but holds no decodable frame.
  sources.insert(sources.begin() + 3, Source("cd.wav", 44100, 2, 16, 44100));
  const std::string broken = dir_.File("src/broken.flac");
  ASSERT_TRUE(test::EncodeWithFfmpeg(tone, broken, {"-c:a", "flac"}));
  std::vector<std::uint8_t> bytes = test::ReadBytes(broken);
  for (std::size_t i = 8300; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  test::WriteBytes(broken, bytes);
  sources.insert(sources.begin() + 5, broken);

  struct TOutcome {
    std::vector<std::string> events, wavNames;
    std::vector<TDecodeOutcome> outcomes;
    std::vector<TDecodeProgress> progress;
  };
  auto run = [&](std::size_t parallel, const std::string& folder) {
    TRecordingDecodeHost host;
    TAudioDecoder decoder(host, texts_);
    decoder.SetMaxParallel(parallel);
    decoder.StartRun(sources, folder);
    TOutcome outcome{host.events, {}, {}, host.progress};
    for (const std::string& wav : decoder.WavFiles())
      outcome.wavNames.push_back(wav.rfind(folder, 0) == 0 ? wav.substr(folder.size()) : wav);
    for (const TDecodedSource& item : decoder.Decoded()) outcome.outcomes.push_back(item.result.outcome);
    return outcome;
  };
  const TOutcome one = run(1, dir_.File("one"));
  const TOutcome side = run(4, dir_.File("side"));
  EXPECT_EQ(one.events, side.events);
  EXPECT_EQ(one.outcomes, side.outcomes);
  ASSERT_EQ(one.wavNames, side.wavNames);
  ASSERT_EQ(sources.size() - 1, one.wavNames.size()) << ::testing::PrintToString(one.events);
  for (const std::string& name : one.wavNames) {
    if (name.rfind(dir_.File("src"), 0) == 0) continue;  // the file used as it is
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> expected = test::ReadBytes(dir_.File("one") + name);
    EXPECT_GT(expected.size(), 44u + 176400u);
    EXPECT_TRUE(expected == test::ReadBytes(dir_.File("side") + name));
  }
  EXPECT_EQ("/song.wav", one.wavNames[0]);
  EXPECT_EQ("/song (2).wav", one.wavNames[1]);
  EXPECT_EQ(TDecodeOutcome::kFailed, side.outcomes[5]);
  for (const char* folder : {"one", "side"}) {
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_.File(folder))) files += entry.is_regular_file();
    EXPECT_EQ(sources.size() - 2, files) << "the broken source leaves nothing behind in " << folder;
  }

  // The bar never goes back and ends full; each report names a source by
  // its place, in order, and every decoded source is named.
  ASSERT_FALSE(side.progress.empty());
  std::uint64_t last = 0;
  std::size_t lastIndex = 0;
  std::vector<bool> named(sources.size());
  for (const TDecodeProgress& p : side.progress) {
    EXPECT_GE(p.runDone, last);
    EXPECT_LE(p.runDone, 100 * sources.size());
    EXPECT_GE(p.fileIndex, lastIndex);
    ASSERT_LT(p.fileIndex, sources.size());
    EXPECT_EQ(SourceFileName(sources[p.fileIndex]), p.trackName);
    EXPECT_EQ(static_cast<int>(p.fileIndex * 100), p.gaugePosition);
    EXPECT_GE(p.fileFraction, 0.0);
    EXPECT_LE(p.fileFraction, 1.0);
    last = p.runDone;
    lastIndex = p.fileIndex;
    named[p.fileIndex] = true;
  }
  EXPECT_EQ(100 * sources.size(), side.progress.back().runDone);
  for (std::size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(i != 3, named[i]) << sources[i];
}

// An abort while several files decode ends them all; every file the run
// wrote is listed, so that its owner can delete them, and none is a track.
TEST_F(AudioDecoderRun, AbortWhileSideBySideListsEveryFileItWrote) {
  std::vector<std::string> sources;
  for (int i = 0; i < 6; ++i) sources.push_back(Source("t" + std::to_string(i) + ".wav", 22050, 2, 16, 22050 * 8));
  host_.onProgress = [this](const TDecodeProgress& p) {
    if (p.fileFraction > 0) host_.abort = true;
  };
  TAudioDecoder decoder(host_, texts_);
  decoder.SetMaxParallel(3);
  decoder.StartRun(sources, wavFolder_);
  ASSERT_FALSE(host_.events.empty());
  EXPECT_EQ("aborted", host_.events.back());
  EXPECT_EQ(host_.events.end(), std::find(host_.events.begin(), host_.events.end(), "write"));
  EXPECT_FALSE(decoder.Running());
  std::vector<std::string> listed;
  for (const TDecodedSource& item : decoder.Decoded()) listed.push_back(item.wavPath);
  for (const auto& entry : fs::directory_iterator(wavFolder_)) {
    EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), entry.path().string())) << entry.path();
  }
  EXPECT_LT(decoder.WavFiles().size(), sources.size());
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
