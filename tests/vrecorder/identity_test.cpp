// Identity, unit control and configuration: what a host learns before it writes.
#include "vrecorder_test_support.h"

namespace qmk::vrecorder::test {
namespace {

TEST(VirtualDriveIdentity, InquiryReportsAnOpticalDriveAndRefusesUnknownOpcodes) {
  TDriveHarness h;
  TReplyData inq = h.In(Cdb({0x12, 0, 0, 0, 96}), 96);
  ASSERT_TRUE(IsGood(inq.result));
  // A 96-byte allocation gets only 36 bytes back. Byte 0 must be peripheral type 05h, byte 1 must
  // have the removable bit 80h set, and bytes 8–15 must hold the vendor field.
  ASSERT_EQ(inq.data.size(), 36u);
  EXPECT_EQ(inq.data[0], 0x05);
  EXPECT_EQ(inq.data[1] & 0x80, 0x80);
  EXPECT_EQ(std::string(inq.data.begin() + 8, inq.data.begin() + 16), "QUILLMRK");
  // Allocation length cuts the reply.
  EXPECT_EQ(h.In(Cdb({0x12, 0, 0, 0, 5}), 96).data.size(), 5u);

  // Tape and 6-byte mode commands are not MMC: invalid operation code.
  for (int opcode : {0x01, 0x1A, 0x15, 0x0A, 0x08, 0xFF}) {
    SCOPED_TRACE(opcode);
    // Opcodes below 20h get a 6-byte CDB and the rest a 10-byte one. Every opcode in the list, FFh
    // included, must be refused as an invalid opcode.
    EXPECT_TRUE(HasSense(h.In(Cdb({opcode}, opcode < 0x20 ? 6 : 10), 0).result, sense::kInvalidOpcode));
  }
  // REQUEST SENSE returns the last failure once, then no sense.
  h.In(Cdb({0x01}), 0);
  // The refused 01h just above left the sense. REQUEST SENSE returns it in fixed format (70h) with
  // key 05h and ASC 20h. The second REQUEST SENSE below reads key 0, so the first one cleared it.
  TReplyData s = h.In(Cdb({0x03, 0, 0, 0, 18}), 18);
  ASSERT_EQ(s.data.size(), 18u);
  EXPECT_EQ(s.data[0], 0x70);
  EXPECT_EQ(s.data[2], 0x05);
  EXPECT_EQ(s.data[12], 0x20);
  EXPECT_EQ(h.In(Cdb({0x03, 0, 0, 0, 18}), 18).data[2], 0x00);
}

TEST(VirtualDriveIdentity, DriveZeroStartsWithABlankDvdPlusR) {
  TDriveHarness h;
  EXPECT_TRUE(IsGood(h.In(Cdb({0x00}), 0).result));
  EXPECT_EQ(h.Profile(), kProfileDvdPlusR);
  EXPECT_EQ(h.DiscInfo().U8(2) & 0x03, 0);  // blank
}

TEST(VirtualDriveIdentity, CurrentProfileAndFeaturesFollowTheMedium) {
  struct TCase {
    TMediaKind kind;
    uint16_t profile;
    std::vector<uint16_t> currentFeatures;
    std::vector<uint16_t> notCurrent;
  };
  const std::vector<TCase> cases = {
      {TMediaKind::kCdR, kProfileCdR, {0x0000, 0x0001, 0x001E, 0x0021, 0x002D, 0x002E}, {0x002B, 0x002F, 0x0040}},
      {TMediaKind::kCdRw, kProfileCdRw, {0x001E, 0x002D, 0x002E}, {0x002A}},
      {TMediaKind::kDvdR, kProfileDvdRSeq, {0x001F, 0x0021, 0x002F}, {0x002D, 0x002B}},
      {TMediaKind::kDvdRw, kProfileDvdRwSeq, {0x002F, 0x0023}, {0x0026}},
      {TMediaKind::kDvdPlusR, kProfileDvdPlusR, {0x001F, 0x002B}, {0x002F, 0x003B}},
      {TMediaKind::kDvdPlusRw, kProfileDvdPlusRw, {0x002A, 0x0023}, {0x0021}},
      {TMediaKind::kDvdPlusRDl, kProfileDvdPlusRDl, {0x003B, 0x002B}, {0x002F}},
      {TMediaKind::kDvdRam, kProfileDvdRam, {0x0020, 0x0024}, {0x002A}},
      {TMediaKind::kBdR, kProfileBdRSrm, {0x0040, 0x0041}, {0x001F}},
      {TMediaKind::kBdRe, kProfileBdRe, {0x0040, 0x0041, 0x0020, 0x0023}, {0x001E}},
  };
  TDriveHarness h;
  for (const TCase& c : cases) {
    SCOPED_TRACE(FindMedia(c.kind)->name);
    h.Insert(c.kind);
    // GET CONFIGURATION with RT 0 and a 1000h allocation returns every feature. Bytes 0–3 hold a
    // length that excludes themselves, which is why it equals the size minus 4. Bytes 6–7 hold the
    // current profile.
    TReplyData all = h.In(Cdb({0x46, 0x00, 0, 0, 0, 0, 0, 0x10, 0x00}), 4096);
    ASSERT_TRUE(IsGood(all.result));
    ASSERT_EQ(all.U32(0), all.data.size() - 4);
    EXPECT_EQ(all.U16(6), c.profile);
    // Walk the descriptors; the profile list marks exactly the current profile.
    std::map<uint16_t, bool> current;
    // Each descriptor has a 4-byte header: byte 3 is its additional length and byte 2 bit 0 its
    // Current bit. For example, a descriptor at 8 with length 8 moves the walk to 20. The walk
    // stops once fewer than 4 bytes remain.
    for (size_t at = 8; at + 4 <= all.data.size(); at += 4 + all.data[at + 3]) {
      uint16_t code = all.U16(at);
      current[code] = (all.data[at + 2] & 1) != 0;
      if (code == 0x0000) {
        int marked = 0;
        // The profile list (feature 0000h) holds 4-byte profile descriptors with the CurrentP bit
        // in byte 2 bit 0. Exactly one of them must be marked, and it must be the reported
        // profile.
        for (size_t p = at + 4; p < at + 4 + all.data[at + 3]; p += 4) {
          if (all.data[p + 2] & 1) {
            ++marked;
            EXPECT_EQ(all.U16(p), c.profile);
          }
        }
        EXPECT_EQ(marked, 1);
      }
    }
    // These features must appear for every medium, current or not. The per-case lists then check
    // the Current bit. Because `current[f]` inserts false for an absent code, an absent feature
    // passes as not current.
    for (uint16_t f : {0x002A, 0x002B, 0x002D, 0x002E, 0x002F, 0x003B, 0x0040, 0x0041, 0x0001, 0x0003})
      EXPECT_TRUE(current.count(f)) << std::hex << f;
    for (uint16_t f : c.currentFeatures) EXPECT_TRUE(current[f]) << std::hex << f;
    for (uint16_t f : c.notCurrent) EXPECT_FALSE(current[f]) << std::hex << f;
    // RT=2 returns only the feature asked for.
    TReplyData one = h.In(Cdb({0x46, 0x02, 0x00, 0x2B, 0, 0, 0, 0, 64}), 64);
    // RT 2 starting at 002Bh returns the 8-byte header plus that one descriptor, 16 bytes in all.
    ASSERT_EQ(one.data.size(), 16u);
    EXPECT_EQ(one.U16(8), 0x002B);
  }
}

TEST(VirtualDriveIdentity, EjectLoadLockAndUnitAttentionForOtherInitiators) {
  TDriveHarness h;
  auto other = h.OtherInitiator();
  // The other initiator's first command succeeds, so what it sees later comes from the changes
  // made below.
  EXPECT_TRUE(IsGood(TDriveHarness::In(*other, Cdb({0x00}), 0).result));

  // Locked: eject refused.
  ASSERT_TRUE(IsGood(h.In(Cdb({0x1E, 0, 0, 0, 1}), 0).result));
  EXPECT_TRUE(HasSense(h.In(Cdb({0x1B, 0, 0, 0, 0x02}), 0).result, sense::kRemovalPrevented));
  ASSERT_TRUE(IsGood(h.In(Cdb({0x1E, 0, 0, 0, 0}), 0).result));
  // GET EVENT STATUS NOTIFICATION in polled mode (byte 1 bit 0) for the media class (mask 10h).
  // Byte 4 of the reply is the event code, and 0 means nothing changed. An event is reported once
  // and then reads 0 again.
  auto events = Cdb({0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8});
  EXPECT_EQ(h.In(events, 8).U8(4), 0);  // nothing happened yet
  ASSERT_TRUE(IsGood(h.In(Cdb({0x1B, 0, 0, 0, 0x02}), 0).result));
  EXPECT_TRUE(HasSense(h.In(Cdb({0x00}), 0).result, sense::kMediumNotPresentTrayOpen));
  TReplyData removal = h.In(events, 8);
  EXPECT_EQ(removal.U8(4), 3);     // media removal, once
  EXPECT_EQ(removal.U8(5), 0x01);  // tray open, no medium
  EXPECT_EQ(h.In(events, 8).U8(4), 0);
  // The same request with the polled bit clear is refused.
  EXPECT_TRUE(HasSense(h.In(Cdb({0x4A, 0x00, 0, 0, 0x10, 0, 0, 0, 8}), 8).result, sense::kInvalidFieldInCdb));
  EXPECT_TRUE(HasSense(h.DiscInfo().result, sense::kMediumNotPresentTrayOpen));
  // INQUIRY still answers with no medium.
  EXPECT_TRUE(IsGood(h.In(Cdb({0x12, 0, 0, 0, 36}), 36).result));
  // The load reports new media (event 2) on the next poll, and TEST UNIT READY is good at once for
  // this initiator.
  ASSERT_TRUE(IsGood(h.In(Cdb({0x1B, 0, 0, 0, 0x03}), 0).result));
  EXPECT_TRUE(IsGood(h.In(Cdb({0x00}), 0).result));
  EXPECT_EQ(h.In(events, 8).U8(4), 2);  // new media

  // The other initiator learns of the change once.
  EXPECT_TRUE(HasSense(TDriveHarness::In(*other, Cdb({0x00}), 0).result, sense::kMediumMayHaveChanged));
  EXPECT_TRUE(IsGood(TDriveHarness::In(*other, Cdb({0x00}), 0).result));

  // A medium swapped from outside raises it for everyone.
  std::string error;
  // A medium inserted through the control object raises unit attention for this initiator too,
  // unlike its own eject and load above. After the external eject, the first TEST UNIT READY takes
  // whatever unit attention is pending, so its result is ignored. The next one reports no medium
  // with the tray closed.
  ASSERT_TRUE(h.Control().Insert(0, TMediaKind::kCdR, 0, &error));
  EXPECT_TRUE(HasSense(h.In(Cdb({0x00}), 0).result, sense::kMediumMayHaveChanged));
  EXPECT_EQ(h.Profile(), kProfileCdR);
  ASSERT_TRUE(h.Control().Eject(0, &error));
  h.In(Cdb({0x00}), 0);
  EXPECT_TRUE(HasSense(h.In(Cdb({0x00}), 0).result, sense::kMediumNotPresentTrayClosed));
  EXPECT_EQ(h.Profile(), 0);
}

}  // namespace
}  // namespace qmk::vrecorder::test
