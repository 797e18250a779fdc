// CD tracks through the data engine's device record: the extent a table of
// contents gives (bounds-checked), and audio reads split into READ CDs that
// fit the transfer buffers.
#include <cstring>

#include "aspi_fixture.h"
#include "audio/decode/device_cd_audio_drives.h"

namespace qmk::device::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds one 8-byte track descriptor: a reserved byte, 0x10 ORed with the control nibble (4 in the
// data-track cases), the track number, a reserved byte, and the start LBA big-endian.
Bytes Descriptor(uint8_t control, uint8_t track, uint32_t lba) {
  return {0,
          static_cast<uint8_t>(0x10 | control),
          track,
          0,
          static_cast<uint8_t>(lba >> 24),
          static_cast<uint8_t>(lba >> 16),
          static_cast<uint8_t>(lba >> 8),
          static_cast<uint8_t>(lba)};
}

// A format-0 reply whose length field counts `descriptors` descriptors.
Bytes Toc(std::vector<Bytes> descriptors, size_t countedDescriptors) {
  // The length counts the bytes after the field: 2 for the first and last track numbers (1 and 9)
  // plus 8 per counted descriptor, so two give 18. It may count fewer descriptors than are
  // appended.
  const size_t length = 2 + 8 * countedDescriptors;
  Bytes reply = {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 1, 9};
  for (const Bytes& d : descriptors) reply.insert(reply.end(), d.begin(), d.end());
  return reply;
}

// TrackExtent(0, 1) asks READ TOC for track 2 in byte 6, with 20 bytes to read, and ends the track
// at the next descriptor: 5000 − 1000 = 4000 frames, or 1200 − 1000 = 200 before the lead-out. A
// following data track also takes off 11400 frames of gap, leaving 7600. A data track, a reply for
// another track, a length counting one descriptor, zero frames, and a start that is negative as a
// signed value all fail.
TEST_F(AspiDeviceTest, CdTrackExtentFromTheTableOfContents) {
  ASSERT_TRUE(InitAndSelect());
  audio::TDeviceCdAudioDrives drives(*device);
  char letter = 0;
  ASSERT_TRUE(drives.DriveLetter(0, letter));
  EXPECT_EQ(letter, 'V');
  EXPECT_FALSE(drives.DriveLetter(1, letter));

  struct TCase {
    const char* name;
    Bytes reply;
    bool ok;
    uint32_t start, frames;
  } cases[] = {
      {"next track ends it", Toc({Descriptor(0, 2, 1000), Descriptor(0, 3, 5000)}, 2), true, 1000,
       4000},
      {"lead-out ends it", Toc({Descriptor(0, 2, 1000), Descriptor(0, 0xAA, 1200)}, 2), true, 1000,
       200},
      // A data track in the second session: the lead-out, lead-in and pregap between are not audio.
      {"data session follows", Toc({Descriptor(0, 2, 1000), Descriptor(4, 3, 20000)}, 2), true,
       1000, 20000 - 11400 - 1000},
      {"data track", Toc({Descriptor(4, 2, 1000), Descriptor(0, 0xAA, 5000)}, 2), false, 0, 0},
      {"another track answers", Toc({Descriptor(0, 3, 1000), Descriptor(0, 0xAA, 5000)}, 2), false,
       0, 0},
      {"one descriptor counted", Toc({Descriptor(0, 2, 1000), Descriptor(0, 0xAA, 5000)}, 1), false,
       0, 0},
      {"empty track", Toc({Descriptor(0, 2, 1000), Descriptor(0, 0xAA, 1000)}, 2), false, 0, 0},
      {"negative start", Toc({Descriptor(0, 2, 0xFFFFFF6A), Descriptor(0, 0xAA, 1000)}, 2), false,
       0, 0},
  };
  for (const TCase& c : cases) {
    Reply(0x43, -1, c.reply);
    uint32_t start = 0, frames = 0;
    Mark();
    EXPECT_EQ(drives.TrackExtent(0, 1, start, frames), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(start, c.start) << c.name;
      EXPECT_EQ(frames, c.frames) << c.name;
    }
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].cdb, (Bytes{0x43, 0, 0, 0, 0, 0, 2, 0, 20, 0})) << c.name;
  }
  // A failed READ TOC, a device index with no drive, and track 99 all fail.
  Fail(0x43, -1);
  uint32_t start = 0, frames = 0;
  EXPECT_FALSE(drives.TrackExtent(0, 1, start, frames));
  EXPECT_FALSE(drives.TrackExtent(1, 1, start, frames));
  EXPECT_FALSE(drives.TrackExtent(0, 99, start, frames));
}

// Sixty frames from LBA 300 go out as 27, 27 and 6 frames at 300, 327 and 354, and each transfer
// is its frame count × 2352 bytes. A failed READ CD fails the whole read.
TEST_F(AspiDeviceTest, CdAudioReadsAreSplitIntoReadCdsOf27Frames) {
  ASSERT_TRUE(InitAndSelect());
  audio::TDeviceCdAudioDrives drives(*device);
  std::vector<uint8_t> out(60 * 2352);
  Mark();
  ASSERT_TRUE(drives.ReadAudioFrames(0, 300, 60, out.data()));
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  const uint32_t lbas[] = {300, 327, 354}, counts[] = {27, 27, 6};
  for (size_t i = 0; i < 3; ++i) {
    const Bytes cdb = {0xBE, 0x04, 0, 0, static_cast<uint8_t>(lbas[i] >> 8),
                       static_cast<uint8_t>(lbas[i]), 0, 0, static_cast<uint8_t>(counts[i]), 0x10,
                       0, 0};
    EXPECT_EQ(sent[i].cdb, cdb) << i;
    EXPECT_EQ(sent[i].dataLength, counts[i] * 2352) << i;
  }
  Fail(0xBE, -1);
  EXPECT_FALSE(drives.ReadAudioFrames(0, 300, 1, out.data()));
}

}  // namespace
}  // namespace qmk::device::testing
