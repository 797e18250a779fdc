// CD-Text on finished audio CDs: the settings' album texts and the files'
// tags reach the lead-in, and come back out of the disc as a CUE sheet and
// the packs as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/cd/cd_text.h"
#include "compilation/compilation.h"
#include "compilation/project_file.h"
#include "audio_disc_fixture.h"
#include "vrecorder/virtual_drive.h"

namespace qmk::audio {
namespace {

// Fixture for end-to-end CD-Text checks; it adds a reader that splits the exported pack file into
// packs for the tests below.
class CdTextDisc : public test::TAudioDiscFixture {
 protected:
  // Reads cdtext.bin from an export folder and cuts it into packs of kCdTextPackBytes each; the
  // expectation flags a file that is not a whole number of packs, since the integer division drops
  // any trailing partial pack.
  std::vector<TCdTextPack> Packs(const std::string& folder) {
    const std::string bytes = Slurp(File(folder + "/cdtext.bin"));
    EXPECT_EQ(bytes.size() % kCdTextPackBytes, 0u);
    std::vector<TCdTextPack> packs(bytes.size() / kCdTextPackBytes);
    for (size_t i = 0; i < packs.size(); ++i)
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i * kCdTextPackBytes), kCdTextPackBytes,
                  packs[i].begin());
    return packs;
  }
};

TEST_F(CdTextDisc, SettingsAndTagsOfEveryFormatReachTheLeadIn) {
  // The MP3 and Ogg inputs are encoded with ffmpeg, so without it the test cannot build its
  // sources.
  if (test::FfmpegTool().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  Insert(vrecorder::TMediaKind::kCdR);
  SetConfig("1.28", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln");
  SetConfig("1.30", "Anna Schreiber");
  SetConfig("1.31", "Die Kapelle");
  SetConfig("1.32", "4006381333931");
  Tone("one.mp3", 4.5, 440, "libmp3lame",
       {"title=Caf\xC3\xA9 \xC3\xA0 Paris", "artist=Bj\xC3\xB6rk", "composer=Anton\xC3\xADn Dvo\xC5\x99\xC3\xA1k",
        "TSRC=USRC17607839"});
  Tone("two.flac", 4.2, 660, "flac", {"title=Zw\xC3\xB6lf", "artist=Sigur R\xC3\xB3s", "ISRC=GB-AAA-99-12345"});
  Tone("three.ogg", 5, 550, "libvorbis", {"title=\xE6\x97\xA5\xE6\x9C\xAC", "composer=Hiro"});
  Tone("four.wav", 4, 330, "pcm_s16le", {"title=Vier", "artist=Quartett"});
  // Four inputs in four formats, with a 2000 ms pause, which later shows up as PREGAP 00:02:00 on
  // every track.
  ASSERT_EQ(0, Cli({"audio", "--pause", "2000", File("one.mp3"), File("two.flac"), File("three.ogg"),
                    File("four.wav")}))
      << Err() << Out();
  Export("export");

  const std::vector<TCdTextPack> packs = Packs("export");
  ASSERT_FALSE(packs.empty());
  for (size_t i = 0; i < packs.size(); ++i) {
    EXPECT_TRUE(CdTextPackCrcOk(packs[i])) << "pack " << i;
    // Byte 2 of each pack is its sequence number, counted across the whole stream rather than per
    // pack type, so it must equal the pack's index.
    EXPECT_EQ(packs[i][2], i) << "pack " << i;
  }
  // The size-information packs close the stream, so the last pack must be of that type.
  EXPECT_EQ(packs.back()[0], kPackSizeInfo);

  const std::string cue = Slurp(File("export/disc.cue"));
  const char* expected[] = {
      "CATALOG 4006381333931\n",
      "PERFORMER \"Die Kapelle\"\n",
      "SONGWRITER \"Anna Schreiber\"\n",
      "TITLE \"Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\"\n",
      "FILE \"track01.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"Caf\xC3\xA9 \xC3\xA0 Paris\"\n"
      "    PERFORMER \"Bj\xC3\xB6rk\"\n    SONGWRITER \"Anton\xC3\xADn Dvor\xC3\xA1k\"\n"
      "    ISRC USRC17607839\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n",
      "FILE \"track02.wav\" WAVE\n  TRACK 02 AUDIO\n    TITLE \"Zw\xC3\xB6lf\"\n    PERFORMER \"Sigur R\xC3\xB3s\"\n"
      "    ISRC GBAAA9912345\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n",
      "  TRACK 03 AUDIO\n    TITLE \"??\"\n    SONGWRITER \"Hiro\"\n    PREGAP 00:02:00\n",
      "  TRACK 04 AUDIO\n    TITLE \"Vier\"\n    PERFORMER \"Quartett\"\n    PREGAP 00:02:00\n",
  };
  // Each expected part is a substring of the sheet; tracks 3 and 4 show no FILE line and start at
  // their TRACK line. The hyphenated ISRC tag comes out with its hyphens removed.
  for (const char* part : expected) EXPECT_NE(cue.find(part), std::string::npos) << part << "\n---\n" << cue;

  // An independent CUE reader (cuetools, installed with the other readers)
  // reads the same disc; it does not print the catalogue number.
  ASSERT_EQ(0, test::RunProgram({"/usr/bin/cueprint", "-d", "%T|%P|%S|%N\n", "-t", "%n|%t|%p|%s|%i\n",
                                 File("export/disc.cue")},
                                File("cueprint.txt"), File("cueprint.err")))
      << Slurp(File("cueprint.err"));
  // In the disc line, the final field (%N) is the track count, 4. Empty fields stand for texts a
  // track lacks, such as track 2's songwriter and the ISRCs of tracks 3 and 4.
  EXPECT_EQ(Slurp(File("cueprint.txt")),
            "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln|Die Kapelle|Anna Schreiber|4\n"
            "1|Caf\xC3\xA9 \xC3\xA0 Paris|Bj\xC3\xB6rk|Anton\xC3\xADn Dvor\xC3\xA1k|USRC17607839\n"
            "2|Zw\xC3\xB6lf|Sigur R\xC3\xB3s||GBAAA9912345\n"
            "3|??||Hiro|\n"
            "4|Vier|Quartett||\n");

  // The drive answers READ TOC/PMA/ATIP format 5 with the very packs.
  vrecorder::TVirtualDrive drive(File("drives"), 0);
  // Opcode 0x43 with format 5 in byte 2; bytes 7 and 8 give an allocation length of 0xFFFF, which
  // matches the 65535-byte reply buffer.
  uint8_t cdb[10] = {0x43, 0, 5, 0, 0, 0, 0, 0xFF, 0xFF, 0};
  std::vector<uint8_t> reply(65535);
  const vrecorder::TCommandResult result =
      drive.Execute(cdb, sizeof cdb, vrecorder::TDataDirection::kIn, reply.data(), reply.size());
  ASSERT_TRUE(result.Good());
  // The first two reply bytes hold a big-endian length that does not count those two bytes. Adding
  // 2 gives the whole reply: a 4-byte header followed by every pack.
  ASSERT_EQ((reply[0] << 8 | reply[1]) + 2u, 4 + packs.size() * kCdTextPackBytes);
  // The packs start right after the 4-byte header, so the first pack read from the drive must
  // match the first exported pack byte for byte.
  EXPECT_TRUE(std::equal(packs.front().begin(), packs.front().end(), reply.begin() + 4));
}

// Without tags, each track title is the file name minus its extension. A track-at-once burn writes
// no CD-Text and logs the reason.
TEST_F(CdTextDisc, FileNamesStandInForMissingTagsAndTrackAtOnceSaysWhy) {
  Insert(vrecorder::TMediaKind::kCdR);
  Tone("Erstes St\xC3\xBC" "ck.wav", 4, 440);
  Tone("second.wav", 4, 880);
  ASSERT_EQ(0, Cli({"audio", File("Erstes St\xC3\xBC" "ck.wav"), File("second.wav")})) << Err();
  Export("dao");
  const std::string cue = Slurp(File("dao/disc.cue"));
  // No --pause was given, so track 1 has no PREGAP line and its TITLE is followed directly by
  // INDEX 01.
  EXPECT_NE(cue.find("  TRACK 01 AUDIO\n    TITLE \"Erstes St\xC3\xBC" "ck\"\n    INDEX 01 00:00:00\n"), std::string::npos)
      << cue;
  EXPECT_NE(cue.find("  TRACK 02 AUDIO\n    TITLE \"second\"\n"), std::string::npos) << cue;
  // No catalogue number in the settings: no CATALOG line, and the album
  // title is the default pattern's.
  EXPECT_EQ(cue.find("CATALOG"), std::string::npos) << cue;
  EXPECT_NE(cue.find("TITLE \"Disc 1 "), std::string::npos) << cue;

  // A fresh blank disc for the track-at-once run, since the first disc is already written.
  Insert(vrecorder::TMediaKind::kCdR);
  ASSERT_EQ(0, Cli({"audio", "--tao", File("second.wav")})) << Err();
  EXPECT_NE(Out().find("CD-Text needs disc-at-once"), std::string::npos) << Out();
  Export("tao");
  // In track-at-once mode there is no pack file, and the CUE sheet has no TITLE line at all.
  EXPECT_FALSE(std::filesystem::exists(File("tao/cdtext.bin")));
  EXPECT_EQ(Slurp(File("tao/disc.cue")).find("TITLE"), std::string::npos);
}

}  // namespace
}  // namespace qmk::audio

namespace qmk::audio {
namespace {

// A project whose tracks the user reordered, retitled and gave pauses of
// their own: the disc's track starts, pauses and CD-Text follow it.
TEST_F(CdTextDisc, ProjectTrackEditsDecideTitlesOrderAndPauses) {
  Insert(vrecorder::TMediaKind::kCdR);
  Tone("first.wav", 4, 440);
  Tone("second.wav", 4, 550);
  Tone("third.wav", 4, 660);
  compilation::TCompilation tree;
  // The order of the tree is the order of the tracks.
  for (const char* name : {"third.wav", "first.wav", "second.wav"}) {
    compilation::TQueueNode* node = tree.AddPath(File(name));
    ASSERT_NE(node, nullptr);
    // Marks each node as an audio item so the project's tree is burned as tracks.
    node->item.IsAudio = 1;
  }
  // children[0] is third.wav. Its edit sets the title, the performer and a 3000 ms pause, which
  // becomes PREGAP 00:03:00.
  tree.Root().children[0]->track =
      std::make_unique<compilation::TTrackEdit>(compilation::TTrackEdit{"Opening", "Ensemble", 3000});
  // An edit with empty texts keeps the file name as the title, and its pause of 0 wins over the
  // 1000 ms given on the command line.
  tree.Root().children[2]->track = std::make_unique<compilation::TTrackEdit>(compilation::TTrackEdit{"", "", 0});
  ASSERT_TRUE(compilation::SaveProject(File("p.qmk"), tree, "Project Disc"));
  // The --pause of 1000 ms applies only to tracks with no pause of their own, which here is
  // first.wav.
  ASSERT_EQ(0, Cli({"audio", "--pause", "1000", "--project", File("p.qmk")})) << Err() << Out();
  Export("export");
  const std::string cue = Slurp(File("export/disc.cue"));
  // Track 1: its own 3 s pause; track 2: the 1 s for all; track 3: none.
  const char* expected[] = {
      "  TRACK 01 AUDIO\n    TITLE \"Opening\"\n    PERFORMER \"Ensemble\"\n    PREGAP 00:03:00\n",
      "  TRACK 02 AUDIO\n    TITLE \"first\"\n    PREGAP 00:01:00\n",
      "  TRACK 03 AUDIO\n    TITLE \"second\"\n    INDEX 01 00:00:00\n",
  };
  for (const char* part : expected) EXPECT_NE(cue.find(part), std::string::npos) << part << "\n---\n" << cue;
}

}  // namespace
}  // namespace qmk::audio
