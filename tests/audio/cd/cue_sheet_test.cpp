// Cue sheets and write queues built from track lists, checked entry by entry.
#include "audio/cd/cue_sheet.h"

#include <gtest/gtest.h>

#include <vector>

namespace qmk::audio {
namespace {

// One WAV file per track with one index at 0, as the burn job adds them.
TFiles WavTrack(uint32_t frames, uint32_t pregap, const std::string& name = "t.wav") {
  // Frame counts are 2352-byte sectors, as the byte totals below show. The single index covers the
  // whole file from frame 0.
  TFiles f;
  f.fileName = name;
  f.fileType = 0;
  // Queued sample bytes start at this offset, past the header.
  f.headerSize = 44;
  f.lengthFrames = frames;
  TTrack t;
  t.pregap = pregap;
  t.indexCount = 1;
  f.tracks.push_back(t);
  f.indexPositions = {0};
  f.indexLengths = {frames};
  return f;
}

// One table row: the track list, the write method, every cue sheet entry expected in order, and
// the bytes to be announced. The last three fields of an entry are minutes, seconds and frames of
// absolute time. Entries for track 0x00 and 0xAA come before and after the tracks.
struct TCueCase {
  const char* name;
  std::vector<TFiles> files;
  TWriteMethod method;
  std::vector<TCueEntry> expected;
  uint64_t totalBytes;
};

// One 1000-frame track whose index 2 starts 300 frames in, so the index lengths 300 and 700 add up
// to the file.
TFiles TwoIndexTrack() {
  TFiles f = WavTrack(1000, 0);
  f.tracks[0].indexCount = 2;
  f.indexPositions = {0, 300};
  f.indexLengths = {300, 700};
  return f;
}

// A WAV track with file type 2, no header and the raw mode 1 track type, which changes the first
// and fourth bytes of every entry.
TFiles DataTrack() {
  TFiles f = WavTrack(500, 0, "d.bin");
  f.fileType = 2;
  f.headerSize = 0;
  f.tracks[0].trackType = ttMode1_2352;
  return f;
}

// Track 1's INDEX 01 is 150 frames in even with pregap 0. With pregap 150 it moves to 300 frames =
// 00:04:00. Track 2's pause then starts at 300 + 750 = 1050 = 00:14:00 and its INDEX 01 at 1200 =
// 00:16:00, with the lead-out at 1275 = 00:17:00. In the third case track 3 starts at 150 + 100 +
// 4500 = 4750 = 01:03:25. Later tracks with pregap 0 get no INDEX 00 entry.
std::vector<TCueCase> Cases() {
  return {
      {"one track, no pause",
       {WavTrack(7500, 0)},
       TWriteMethod::wmDAO,
       {{0x01, 0x00, 0, 0x01, 0, 0, 0, 0},
        {0x01, 0x01, 0, 0x00, 0, 0, 0, 0},
        {0x01, 0x01, 1, 0x00, 0, 0, 2, 0},
        {0x01, 0xAA, 1, 0x01, 0, 1, 42, 0}},
       (150 + 7500) * 2352ull},
      {"two tracks with pregap 150: track 1 at 00:04:00",
       {WavTrack(750, 150), WavTrack(75, 150)},
       TWriteMethod::wmDAO,
       {{0x01, 0x00, 0, 0x01, 0, 0, 0, 0},
        {0x01, 0x01, 0, 0x00, 0, 0, 0, 0},
        {0x01, 0x01, 1, 0x00, 0, 0, 4, 0},
        {0x01, 0x02, 0, 0x00, 0, 0, 14, 0},
        {0x01, 0x02, 1, 0x00, 0, 0, 16, 0},
        {0x01, 0xAA, 1, 0x01, 0, 0, 17, 0}},
       (150 + 150 + 750 + 150 + 75) * 2352ull},
      {"three tracks without pause, odd frame counts",
       {WavTrack(100, 0), WavTrack(4500, 0), WavTrack(1, 0)},
       TWriteMethod::wmDAO,
       {{0x01, 0x00, 0, 0x01, 0, 0, 0, 0},
        {0x01, 0x01, 0, 0x00, 0, 0, 0, 0},
        {0x01, 0x01, 1, 0x00, 0, 0, 2, 0},
        {0x01, 0x02, 1, 0x00, 0, 0, 3, 25},
        {0x01, 0x03, 1, 0x00, 0, 1, 3, 25},
        {0x01, 0xAA, 1, 0x01, 0, 1, 3, 26}},
       (150 + 4601) * 2352ull},
      {"a track with a second index",
       {TwoIndexTrack()},
       TWriteMethod::wmDAO,
       {{0x01, 0x00, 0, 0x01, 0, 0, 0, 0},
        {0x01, 0x01, 0, 0x00, 0, 0, 0, 0},
        {0x01, 0x01, 1, 0x00, 0, 0, 2, 0},
        {0x01, 0x01, 2, 0x00, 0, 0, 6, 0},
        {0x01, 0xAA, 1, 0x01, 0, 0, 15, 25}},
       (150 + 1000) * 2352ull},
      {"track at once: same sheet, tracks queued whole",
       {WavTrack(750, 150), WavTrack(75, 150)},
       TWriteMethod::wmTAO,
       {{0x01, 0x00, 0, 0x01, 0, 0, 0, 0},
        {0x01, 0x01, 0, 0x00, 0, 0, 0, 0},
        {0x01, 0x01, 1, 0x00, 0, 0, 4, 0},
        {0x01, 0x02, 0, 0x00, 0, 0, 14, 0},
        {0x01, 0x02, 1, 0x00, 0, 0, 16, 0},
        {0x01, 0xAA, 1, 0x01, 0, 0, 17, 0}},
       (750 + 75) * 2352ull},
      {"a mode 1 raw data track",
       {DataTrack()},
       TWriteMethod::wmDAO,
       {{0x41, 0x00, 0, 0x14, 0, 0, 0, 0},
        {0x41, 0x01, 0, 0x10, 0, 0, 0, 0},
        {0x41, 0x01, 1, 0x10, 0, 0, 2, 0},
        {0x41, 0xAA, 1, 0x14, 0, 0, 8, 50}},
       (150 + 500) * 2352ull},
  };
}

TEST(CueSheet, EntriesForTrackLists) {
  for (const TCueCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const TCueBuild build = BuildCueSheet(c.files, c.method);
    // Result 0 is success; the refusal test shows the negative codes.
    EXPECT_EQ(build.result, 0);
    EXPECT_EQ(build.cueSheet, c.expected);
    // Track at once has the same sheet as disc at once but announces only the tracks' own frames:
    // (750 + 75) * 2352 bytes, with no leading silence or pauses.
    EXPECT_EQ(build.totalBytes, c.totalBytes);
    // The queue carries exactly the bytes the drive is told about.
    uint64_t queued = 0;
    for (const TFilesQueEntry& e : build.queue) queued += e.length;
    EXPECT_EQ(queued, c.totalBytes);
  }
}

TEST(CueSheet, DiscAtOnceQueueStartsWithSilenceThenPregapsThenSamples) {
  const TCueBuild build =
      BuildCueSheet({WavTrack(750, 150, "a.wav"), WavTrack(75, 150, "b.wav")}, TWriteMethod::wmDAO);
  ASSERT_EQ(build.queue.size(), 5u);
  EXPECT_TRUE(build.queue[0].fileName.empty());
  // The first entry has no file name and spans kLeadBytes of silence.
  EXPECT_EQ(build.queue[0].length, kLeadBytes);
  EXPECT_EQ(build.queue[1].kind, kKindPregap);
  EXPECT_EQ(build.queue[1].length, 150u * 2352);
  EXPECT_EQ(build.queue[2].fileName, "a.wav");
  // Offset 44 skips the header WavTrack declares. The length holds the 750 sample frames only; the
  // pregap went into queue[1].
  EXPECT_EQ(build.queue[2].offset, 44u);
  EXPECT_EQ(build.queue[2].length, 750u * 2352);
  // trackEnd marks the entry carrying the last bytes of a track, here the sample entries of both
  // tracks.
  EXPECT_EQ(build.queue[2].trackEnd, 1);
  EXPECT_EQ(build.queue[4].fileName, "b.wav");
  EXPECT_EQ(build.queue[4].trackEnd, 1);
}

TEST(CueSheet, TrackAtOnceQueuesEachTrackFromItsFirstSample) {
  const TCueBuild build =
      BuildCueSheet({WavTrack(750, 150, "a.wav"), WavTrack(75, 0, "b.wav")}, TWriteMethod::wmTAO);
  // a.wav's pregap of 150 is not queued in track at once; only the two sample entries remain.
  ASSERT_EQ(build.queue.size(), 2u);
  EXPECT_EQ(build.queue[0].offset, 44u);
  EXPECT_EQ(build.queue[0].length, 750u * 2352);
  EXPECT_EQ(build.queue[1].offset, 44u);
  EXPECT_EQ(build.queue[1].length, 75u * 2352);
  EXPECT_EQ(build.queue[1].trackEnd, 1);
}

TEST(CueSheet, TrackAtByteIsTheTrackBeingSentNotTheOneTheCacheReads) {
  TFiles a = WavTrack(750, 150, "a.wav");
  a.tracks[0].postgap = 75;
  const TCueBuild dao = BuildCueSheet({a, WavTrack(75, 150, "b.wav")}, TWriteMethod::wmDAO);
  const TCueBuild tao = BuildCueSheet({WavTrack(750, 0, "a.wav"), WavTrack(75, 0, "b.wav")}, TWriteMethod::wmTAO);
  // The same file twice is two tracks.
  const TCueBuild twice = BuildCueSheet({WavTrack(750, 0, "a.wav"), WavTrack(750, 150, "a.wav")}, TWriteMethod::wmDAO);
  // Boundaries of the disc at once stream: kLeadBytes of silence, a's pause of 150 sectors, a's
  // 750 sectors, a's postgap of 75 and b's pause of 150.
  const uint64_t sector = 2352, lead = kLeadBytes, aStart = lead + 150 * sector, aEnd = aStart + 750 * sector,
                 bPause = aEnd + 75 * sector, bStart = bPause + 150 * sector;
  const struct {
    const TCueBuild* cue;
    uint64_t bytes;
    const char* file;
    uint32_t number;
  } cases[] = {
      {&dao, 0, "a.wav", 1},                  // the lead-in silence belongs to track 1
      {&dao, aStart - 1, "a.wav", 1},         // so does its pause
      {&dao, aStart, "a.wav", 1},
      {&dao, aEnd, "a.wav", 1},               // the gap after a track is its own
      {&dao, bPause, "b.wav", 2},             // the pause before track 2 is track 2's
      {&dao, bStart + 10, "b.wav", 2},
      {&dao, dao.totalBytes + 5, "b.wav", 2},  // past the end: the last track
      {&tao, 0, "a.wav", 1},
      {&tao, 750 * sector, "b.wav", 2},
      {&twice, lead + 10, "a.wav", 1},
      {&twice, lead + 750 * sector + 10, "a.wav", 2},  // its pause
      {&twice, twice.totalBytes - 1, "a.wav", 2},
  };
  for (const auto& c : cases) {
    const TTrackAt at = TrackAtByte(*c.cue, c.bytes);
    EXPECT_EQ(at.file, c.file) << c.bytes;
    EXPECT_EQ(at.number, c.number) << c.bytes;
  }
  // An empty build maps every byte to an empty name and number 0.
  EXPECT_EQ(TrackAtByte(TCueBuild{}, 0).file, "");
  EXPECT_EQ(TrackAtByte(TCueBuild{}, 0).number, 0u);
}

TEST(CueSheet, RefusesListsItCannotDescribe) {
  // -1 is an empty list, -2 a file without tracks, -3 too many tracks. 100 one-track files are
  // refused and 99 accepted, matching the CD limit of 99 tracks.
  EXPECT_EQ(BuildCueSheet({}, TWriteMethod::wmDAO).result, -1);
  TFiles noTracks = WavTrack(75, 0);
  noTracks.tracks.clear();
  EXPECT_EQ(BuildCueSheet({WavTrack(75, 0), noTracks}, TWriteMethod::wmDAO).result, -2);
  std::vector<TFiles> many(100, WavTrack(75, 0));
  EXPECT_EQ(BuildCueSheet(many, TWriteMethod::wmDAO).result, -3);
  many.resize(99);
  EXPECT_EQ(BuildCueSheet(many, TWriteMethod::wmDAO).result, 0);
}

TEST(CueSheet, FrameArithmetic) {
  uint8_t m, s, f;
  // A minute is 60 * 75 = 4500 frames, so 74 * 4500 + 59 * 75 + 74 = 337499 frames gives 74:59:74.
  FrameToMsf(4500 * 74 + 75 * 59 + 74, &m, &s, &f);
  EXPECT_EQ(m, 74);
  EXPECT_EQ(s, 59);
  EXPECT_EQ(f, 74);
  TTrack t;
  t.copyPermitted = 1;
  t.preEmphasis = 1;
  // Plain audio entries above carry 0x01; copy permitted and pre-emphasis together raise it to
  // 0x31.
  EXPECT_EQ(CtlAdr(t), 0x31);
  EXPECT_EQ(SectorSize(ttMode1_2048), 2048u);
  // A CD-I raw track counts 2336 bytes per sector, not 2352.
  EXPECT_EQ(SectorSize(ttCDI2352), 2336u);
}

}  // namespace
}  // namespace qmk::audio
