// CUE sheet files: what the parser takes from the sheets that circulate,
// what it refuses, and that the writer's sheets read back the same.
#include <gtest/gtest.h>

#include "audio/cd/cue_file.h"

namespace qmk::audio {
namespace {

// The sheet puts tracks 1 and 2 and track 3's pause in one BIN and track 3's music in a second
// file, with CR LF line ends and a leading UTF-8 byte order mark.
TEST(CueFile, ReadsBinCueAndPerTrackFilesWithPausesAndTexts) {
  const std::string text =
      "\xEF\xBB\xBFREM GENRE Test\r\n"
      "CATALOG 4006381333931\r\n"
      "CDTEXTFILE \"disc.cdt\"\r\n"
      "PERFORMER \"Die Kapelle\"\r\n"
      "TITLE \"Kl\xE4nge\"\r\n"  // Windows-1252
      "FILE \"disc image.bin\" BINARY\r\n"
      "  TRACK 01 MODE1/2352\r\n"
      "    INDEX 01 00:00:00\r\n"
      "  TRACK 02 AUDIO\r\n"
      "    TITLE \"Zwei\"\r\n"
      "    SONGWRITER Hiro Tanaka\r\n"
      "    ISRC USRC17607839\r\n"
      "    FLAGS DCP PRE\r\n"
      "    PREGAP 00:02:00\r\n"
      "    INDEX 01 10:00:00\r\n"
      "    INDEX 02 10:30:74\r\n"
      "  TRACK 03 AUDIO\r\n"
      "    INDEX 00 12:00:00\r\n"
      "FILE \"three.flac\" WAVE\r\n"
      "    INDEX 01 00:00:00\r\n"
      "    POSTGAP 00:01:00\r\n";
  TCueSheet sheet;
  std::string error;
  ASSERT_TRUE(ParseCueSheet(text, sheet, error)) << error;
  EXPECT_EQ(sheet.catalog, "4006381333931");
  EXPECT_EQ(sheet.cdTextFile, "disc.cdt");
  // The title byte 0xE4 is not valid UTF-8 on its own; the test expects the parser to read it as
  // Windows-1252 and store the UTF-8 form of the same letter.
  EXPECT_EQ(sheet.title, "Kl\xC3\xA4nge");
  EXPECT_EQ(sheet.performer, "Die Kapelle");
  ASSERT_EQ(sheet.files.size(), 2u);
  EXPECT_EQ(sheet.files[0].name, "disc image.bin");
  EXPECT_EQ(sheet.files[1].type, TCueFileType::kWave);
  ASSERT_EQ(sheet.tracks.size(), 3u);
  EXPECT_EQ(sheet.tracks[0].mode, TCueTrackMode::kMode1_2352);
  const TCueTrack& two = sheet.tracks[1];
  EXPECT_EQ(two.title, "Zwei");
  EXPECT_EQ(two.songwriter, "Hiro Tanaka");
  EXPECT_EQ(two.isrc, "USRC17607839");
  EXPECT_TRUE(two.preEmphasis && two.copyPermitted);
  // PREGAP 00:02:00 is 2 seconds of 75 frames each, so 150 frames.
  EXPECT_EQ(two.pregap, 150);
  EXPECT_EQ(two.Index(1)->frame, 10 * 60 * 75);
  // 10:30:74 is (10 * 60 + 30) * 75 + 74 = 47324 frames; the last field counts single frames after
  // the whole seconds.
  EXPECT_EQ(two.Index(2)->frame, (10 * 60 + 30) * 75 + 74);
  // Track 3's pause is in the BIN, its music in the next file.
  const TCueTrack& three = sheet.tracks[2];
  // Each INDEX records the FILE line it came under. INDEX 00 follows the first FILE, so it is file
  // 0 at 12 * 60 * 75 = 54000 frames into the BIN. INDEX 01 follows the second FILE, so it is file
  // 1.
  EXPECT_EQ(three.Index(0)->file, 0u);
  EXPECT_EQ(three.Index(0)->frame, 12 * 60 * 75);
  EXPECT_EQ(three.Index(1)->file, 1u);
  // POSTGAP 00:01:00 is one second, 75 frames.
  EXPECT_EQ(three.postgap, 75);

  // What the writer makes of it reads back the same.
  TCueSheet again;
  ASSERT_TRUE(ParseCueSheet(WriteCueSheet(sheet), again, error)) << error << "\n" << WriteCueSheet(sheet);
  // Comparing the two written texts checks that a second write of the parsed sheet changes
  // nothing.
  EXPECT_EQ(WriteCueSheet(again), WriteCueSheet(sheet));
  ASSERT_EQ(again.tracks.size(), 3u);
  // The file of each index survives the round trip, so the writer puts the second FILE line
  // between track 3's INDEX 00 and INDEX 01.
  EXPECT_EQ(again.tracks[2].Index(1)->file, 1u);
  EXPECT_EQ(again.tracks[2].Index(0)->file, 0u);
}

TEST(CueFile, RefusesWhatItCannotTakeWithTheLine) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "no TRACK"},
      {"TRACK 01 AUDIO\n  INDEX 01 00:00:00\n", "line 1: TRACK before any FILE"},
      {"FILE a.bin BINARY\n  TRACK 01 AUDIO\n", "track 1 has no INDEX 01"},
      {"FILE a.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n",
       "line 4: track 1 has no INDEX 01"},
      {"FILE a.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:60:00\n", "line 3: INDEX needs"},
      {"FILE a.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:75\n", "line 3: INDEX needs"},
      {"FILE a.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00\n", "line 3: INDEX needs"},
      {"FILE a.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 02 00:00:00\n", "a track starts with INDEX 00 or 01"},
      {"FILE a.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:05:00\n  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n",
       "line 5: INDEX goes back in time"},
      {"FILE a.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 03 AUDIO\n",
       "line 4: tracks must be numbered one after the other"},
      {"FILE a.bin BINARY\n  TRACK 100 AUDIO\n", "TRACK needs a number 1-99"},
      {"FILE a.bin BINARY\n  TRACK 01 CDG\n", "track mode CDG is not supported"},
      {"FILE a.bin ZIP\n", "unknown file type ZIP"},
      {"FILE \"a.bin BINARY\n", "a quote is not closed"},
      {"CATALOG 12345\n", "CATALOG needs 13 digits"},
      {"FILE a.bin BINARY\n  TRACK 01 AUDIO\n    ISRC ABC\n", "ISRC needs 12 characters"},
      {"FILE a.bin BINARY\n  TRACK 01 AUDIO\n    FLAGS XYZ\n", "unknown flag XYZ"},
      {"PREGAP 00:02:00\n", "PREGAP outside a track"},
      {"BOGUS 1\n", "unknown keyword BOGUS"},
      {"CDTEXTFILE\n", "CDTEXTFILE needs a file name"},
  };
  for (const auto& c : cases) {
    TCueSheet sheet;
    std::string error;
    EXPECT_FALSE(ParseCueSheet(c.text, sheet, error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
  }
  // These two checks test only that parsing fails, not the reason text.
  TCueSheet sheet;
  std::string error;
  EXPECT_FALSE(ParseCueSheet("TITLE \"" + std::string(161, 'x') + "\"\n", sheet, error));
  EXPECT_FALSE(ParseCueSheet(std::string(kMaxCueFileBytes + 1, ' '), sheet, error));
}

}  // namespace
}  // namespace qmk::audio
