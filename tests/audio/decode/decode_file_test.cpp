// Real FFmpeg decoding of small fixtures into CD-quality WAV files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "audio/decode/decode_file.h"
#include "audio/decode/wav_header.h"
#include "decode_fixtures.h"

namespace qmk::audio {
namespace {

using test::TCdWav;
using test::TPcm;
using test::TScratchDir;

// Decodes single files with DecodeFileToWav into out.wav in a scratch folder.
class DecodeFile : public ::testing::Test {
 protected:
  // The old out.wav is removed first, so a file left from an earlier case cannot pass the checks.
  // For any outcome except failure, the header must match dataBytes, and dataBytes must equal the
  // number of 16-bit samples times 2.
  TDecodeFileResult Decode(const std::string& source, TCdWav& wav) {
    const std::string out = dir_.File("out.wav");
    std::filesystem::remove(out);
    TDecodeFileResult result = DecodeFileToWav(source, out, {});
    if (result.outcome != TDecodeOutcome::kFailed) {
      EXPECT_TRUE(test::ReadCdWav(out, wav));
      const TWavHeaderBytes expected = BuildCdWavHeader(static_cast<std::uint32_t>(result.dataBytes));
      EXPECT_EQ(std::vector<std::uint8_t>(expected.begin(), expected.end()), wav.header);
      EXPECT_EQ(result.dataBytes, wav.samples.size() * 2);
    }
    return result;
  }

  // Marks the test skipped when FfmpegTool finds no executable at its fixed paths.
  void RequireFfmpeg() {
    if (test::FfmpegTool().empty()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  }

  TScratchDir dir_;
};

// PCM WAV files of other formats: the output always holds
// round(frames * 44100 / rate) sample frames and the chain each needs.
TEST_F(DecodeFile, PcmWavOfEveryShapeBecomesCdQuality) {
  // expectedFrames is round(frames * 44100 / rate). For example, 16000 frames at 32000 Hz give
  // 22050, 9600 at 96000 give 4410, and 1001 at 11025 give 4004. resampled is true exactly when
  // the rate is not 44100.
  struct TCase {
    int rate, channels, bits;
    std::size_t frames, expectedFrames;
    bool resampled;
  };
  const TCase cases[] = {
      {22050, 1, 8, 22050, 44100, true},    // all three converters
      {48000, 2, 16, 48000, 44100, true},   // only the rate
      {44100, 1, 16, 12345, 12345, false},  // only mono to stereo
      {44100, 2, 8, 4410, 4410, false},     // only 8 to 16 bits
      {44100, 2, 24, 4410, 4410, false},
      {32000, 2, 16, 16000, 22050, true},
      {96000, 1, 24, 9600, 4410, true},
      {11025, 2, 16, 1001, 4004, true},
      {48000, 2, 16, 1001, 920, true},      // 919.6... rounds to 920
      {48000, 6, 16, 4800, 4410, true},     // 5.1 mixed down to stereo
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, " +
                 std::to_string(c.bits) + " bit");
    const std::string path = dir_.File("in.wav");
    test::WritePcmWav(path, test::Tone(c.rate, c.channels, c.bits, c.frames, 440, 0.5));
    TCdWav wav;
    const TDecodeFileResult result = Decode(path, wav);
    ASSERT_EQ(TDecodeOutcome::kConverted, result.outcome) << result.errorText;
    EXPECT_EQ(c.expectedFrames, wav.Frames());
    // The result reports the source's own format, not the CD format written.
    EXPECT_EQ(c.rate, result.sourceSampleRate);
    EXPECT_EQ(c.channels, result.sourceChannels);
    EXPECT_EQ(c.bits, result.sourceBitsPerSample);
    EXPECT_EQ(c.resampled, result.resampled);
  }
}

// Without resampling the samples come through exactly: 8-bit values move to
// the high byte, 24-bit values lose their low byte, a mono channel is copied
// to both sides at full level.
TEST_F(DecodeFile, SampleValuesWithoutResamplingAreExact) {
  struct TCase {
    int channels, bits;
  };
  // Each case is written at 44100 Hz, so only the channel and bit-depth converters take part.
  for (const TCase c : {TCase{1, 16}, TCase{2, 8}, TCase{1, 8}, TCase{2, 24}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " ch " + std::to_string(c.bits) + " bit");
    const TPcm pcm = test::Tone(44100, c.channels, c.bits, 2000, 1000, 0.9);
    const std::string path = dir_.File("exact.wav");
    test::WritePcmWav(path, pcm);
    TCdWav wav;
    ASSERT_EQ(TDecodeOutcome::kConverted, Decode(path, wav).outcome);
    ASSERT_EQ(pcm.Frames(), wav.Frames());
    // With 8 bits the shift is 8, so -100 becomes -25600. With 24 bits it is -8, so the value is
    // shifted right by 8.
    const int shift = 16 - c.bits;  // negative for 24-bit
    for (std::size_t i = 0; i < pcm.Frames(); ++i) {
      for (int side = 0; side < 2; ++side) {
        // A mono source reads sample 0 of the frame for both output sides. A stereo source reads
        // the side's own sample.
        const std::int32_t in = pcm.samples[i * static_cast<std::size_t>(c.channels) +
                                            static_cast<std::size_t>(c.channels == 1 ? 0 : side)];
        // Multiplying by 1 << shift, rather than shifting left, keeps negative samples well
        // defined.
        const std::int32_t expected = shift >= 0 ? in * (1 << shift) : in >> -shift;
        ASSERT_EQ(expected, wav.samples[i * 2 + static_cast<std::size_t>(side)])
            << "frame " << i << " side " << side;
      }
    }
  }
}

// A tone keeps its pitch and its level through the rate converter.
TEST_F(DecodeFile, ToneKeepsFrequencyAndLevelThroughResampling) {
  for (int rate : {22050, 48000, 8000}) {
    SCOPED_TRACE(rate);
    // Each rate gets a tone well below half its own sample rate.
    const double frequency = rate == 8000 ? 1000 : 3000;
    const std::string path = dir_.File("tone.wav");
    test::WritePcmWav(path, test::Tone(rate, 2, 16, static_cast<std::size_t>(rate), frequency, 0.5));
    TCdWav wav;
    ASSERT_EQ(TDecodeOutcome::kConverted, Decode(path, wav).outcome);
    // One second of input at any rate must come out as 44100 frames.
    ASSERT_EQ(44100u, wav.Frames());
    EXPECT_NEAR(frequency, test::MeasureFrequency(wav.samples, 0, 44100), 1.0);
    EXPECT_NEAR(frequency, test::MeasureFrequency(wav.samples, 1, 44100), 1.0);
    // Tone gives channel c the level / (c + 1), so the left peak is 0.5 and the right peak 0.25 of
    // 32767, each allowed 2 % of full scale.
    EXPECT_NEAR(0.5 * 32767, test::Peak(wav.samples, 0), 0.02 * 32767);
    EXPECT_NEAR(0.25 * 32767, test::Peak(wav.samples, 1), 0.02 * 32767);
  }
}

// Encoded formats from the ffmpeg tool: the length is kept within one codec
// frame, lossless ones to the sample; the pitch is kept.
TEST_F(DecodeFile, EncodedFormatsDecode) {
  RequireFfmpeg();
  struct TCase {
    const char* file;
    int rate, channels;
    std::vector<std::string> codec;
    // A value of 0 means the lossless codecs must keep every sample.
    int toleranceFrames;  // output frames the decode may differ by
  };
  const TCase cases[] = {
      {"a.mp3", 44100, 2, {"-c:a", "libmp3lame", "-b:a", "128k"}, 1152},
      {"b.mp3", 22050, 1, {"-c:a", "libmp3lame", "-b:a", "64k"}, 2304},
      {"c.flac", 48000, 2, {"-c:a", "flac"}, 0},
      {"d.ogg", 44100, 2, {"-c:a", "libvorbis"}, 2048},
      {"e.aiff", 22050, 1, {"-c:a", "pcm_s16be"}, 0},
      {"f.wma", 44100, 2, {"-c:a", "wmav2"}, 2048},
      {"g.wv", 48000, 2, {"-c:a", "wavpack"}, 0},
      {"h.mp2", 48000, 2, {"-c:a", "mp2"}, 1152},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string wavIn = dir_.File("src.wav");
    // Two seconds at each source rate should give about 88200 output frames.
    test::WritePcmWav(wavIn, test::Tone(c.rate, c.channels, 16, static_cast<std::size_t>(c.rate * 2), 1000, 0.5));
    const std::string encoded = dir_.File(c.file);
    ASSERT_TRUE(test::EncodeWithFfmpeg(wavIn, encoded, c.codec));
    TCdWav wav;
    const TDecodeFileResult result = Decode(encoded, wav);
    ASSERT_EQ(TDecodeOutcome::kConverted, result.outcome) << result.errorText;
    EXPECT_EQ(c.rate, result.sourceSampleRate);
    EXPECT_EQ(c.channels, result.sourceChannels);
    EXPECT_NEAR(88200.0, static_cast<double>(wav.Frames()), c.toleranceFrames);
    EXPECT_NEAR(1000.0, test::MeasureFrequency(wav.samples, 0, 44100), 2.0);
    // A mono source is copied to both sides, so the two peaks must be identical.
    if (c.channels == 1) {
      EXPECT_EQ(test::Peak(wav.samples, 0), test::Peak(wav.samples, 1));
    }
  }
}

// Files that cannot be decoded leave nothing behind.
TEST_F(DecodeFile, UndecodableSourcesFailWithoutOutput) {
  std::vector<std::uint8_t> noise(6000);
  std::uint32_t x = 12345;
  // A fixed-seed linear congruential generator keeps its top byte, so the noise is the same on
  // every run.
  for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 24);
  test::WriteBytes(dir_.File("noise.mp3"), noise);
  test::WriteBytes(dir_.File("empty.flac"), {});
  test::WriteBytes(dir_.File("text.ogg"), {'h', 'e', 'l', 'l', 'o'});
  // A header that promises samples of a format no decoder knows.
  const TWavHeaderBytes h = BuildCdWavHeader(400);
  std::vector<std::uint8_t> badWav(h.begin(), h.end());
  // Bytes 20 and 21 are the little-endian format tag of the 44-byte header, as WritePcmWav lays it
  // out.
  badWav[20] = 0x34;
  badWav[21] = 0x12;
  // The file is padded to 444 bytes so that the promised 400 data bytes really follow the 44-byte
  // header.
  badWav.resize(444, 0);
  test::WriteBytes(dir_.File("odd.wav"), badWav);
  // A file with zero frames has a valid header but no samples.
  test::WritePcmWav(dir_.File("nosamples.wav"), test::Tone(48000, 2, 16, 0, 440, 0.5));

  // Playlists dressed as audio files must not make the decoder open the
  // files (or addresses) they name.
  test::WritePcmWav(dir_.File("named.wav"), test::Tone(44100, 1, 16, 4410, 440, 0.5));
  // named.wav is a real, decodable file. If the decoder followed the reference, it would succeed
  // and the kFailed check would catch it.
  const std::string concat = "ffconcat version 1.0\nfile 'named.wav'\n";
  test::WriteBytes(dir_.File("concat.mp3"), std::vector<std::uint8_t>(concat.begin(), concat.end()));
  const std::string hls =
      "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nnamed.wav\n#EXT-X-ENDLIST\n";
  test::WriteBytes(dir_.File("hls.wma"), std::vector<std::uint8_t>(hls.begin(), hls.end()));

  // missing.mp3 is never written, so opening it must fail too.
  for (const char* name : {"noise.mp3", "empty.flac", "text.ogg", "odd.wav", "nosamples.wav",
                           "missing.mp3", "concat.mp3", "hls.wma"}) {
    SCOPED_TRACE(name);
    const std::string out = dir_.File("out.wav");
    const TDecodeFileResult result = DecodeFileToWav(dir_.File(name), out, {});
    EXPECT_EQ(TDecodeOutcome::kFailed, result.outcome);
    EXPECT_FALSE(result.errorText.empty());
    // No output file may be left behind, not even a header-only one.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// Damage keeps what could be decoded and says so.
TEST_F(DecodeFile, TruncatedAndDamagedFilesKeepTheDecodedPart) {
  RequireFfmpeg();
  const std::string wavIn = dir_.File("src.wav");
  // The source is three seconds of 48 kHz stereo.
  test::WritePcmWav(wavIn, test::Tone(48000, 2, 16, 48000 * 3, 1000, 0.5));
  ASSERT_TRUE(test::EncodeWithFfmpeg(wavIn, dir_.File("full.flac"), {"-c:a", "flac"}));
  ASSERT_TRUE(test::EncodeWithFfmpeg(wavIn, dir_.File("full.mp3"), {"-c:a", "libmp3lame"}));

  struct TCase {
    const char* name;
    const char* from;
    bool truncate;  // else overwrite a stretch in the middle with noise
  };
  const TCase cases[] = {
      {"cut.flac", "full.flac", true},
      {"cut.mp3", "full.mp3", true},
      {"cut.wav", "src.wav", true},
      {"hole.flac", "full.flac", false},
      {"hole.mp3", "full.mp3", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = test::ReadBytes(dir_.File(c.from));
    // Truncation keeps the first half of the file. The hole overwrites bytes.size() / 8 bytes
    // starting at the middle.
    const std::size_t middle = bytes.size() / 2;
    if (c.truncate) {
      bytes.resize(middle);
    } else {
      std::uint32_t x = 99;
      for (std::size_t i = middle; i < middle + bytes.size() / 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 24);
      }
    }
    test::WriteBytes(dir_.File(c.name), bytes);
    TCdWav wav;
    const TDecodeFileResult result = Decode(dir_.File(c.name), wav);
    EXPECT_EQ(TDecodeOutcome::kPartial, result.outcome);
    EXPECT_FALSE(result.errorText.empty());
    // The kept part must exceed half a second and stay short of the full three seconds.
    EXPECT_GT(wav.Frames(), 44100u / 2);
    EXPECT_LT(wav.Frames(), 44100u * 3);
  }
}

TEST_F(DecodeFile, AbortEndsTheFileAtABufferAndKeepsAValidHeader) {
  const std::string path = dir_.File("long.wav");
  // The input is ten seconds of 22050 Hz mono, which would be 441000 frames at 44100 Hz.
  test::WritePcmWav(path, test::Tone(22050, 1, 16, 22050 * 10, 440, 0.5));
  int buffers = 0;
  TDecodeCallbacks callbacks;
  // The abort check answers true once two buffers have been reported, so decoding stops at a
  // buffer boundary.
  callbacks.abortRequested = [&] { return buffers >= 2; };
  callbacks.bufferDone = [&](double) { ++buffers; };
  const std::string out = dir_.File("out.wav");
  const TDecodeFileResult result = DecodeFileToWav(path, out, callbacks);
  EXPECT_EQ(TDecodeOutcome::kAborted, result.outcome);
  TCdWav wav;
  ASSERT_TRUE(test::ReadCdWav(out, wav));
  EXPECT_GT(wav.Frames(), 0u);
  // Less than half the file, 220500 frames, may be written before the abort.
  EXPECT_LT(wav.Frames(), 441000u / 2);
  // After an abort the header must still describe exactly the data that was written.
  const TWavHeaderBytes expected = BuildCdWavHeader(static_cast<std::uint32_t>(result.dataBytes));
  EXPECT_EQ(std::vector<std::uint8_t>(expected.begin(), expected.end()), wav.header);
}

}  // namespace
}  // namespace qmk::audio
