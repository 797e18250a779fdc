// Helpers for the virtual recorder tests: a private state folder per test and
// a thin way to send CDBs and read reply fields.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vrecorder/scsi_bytes.h"
#include "vrecorder/sense.h"
#include "vrecorder/vdrive_control.h"
#include "vrecorder/virtual_drive.h"

namespace qmk::vrecorder::test {

class TTempFolder {
 public:
  TTempFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // of the pattern rather than the string's own storage.
    std::string pattern = (std::filesystem::temp_directory_path() / "qmk-vrec-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // If mkdtemp fails, path_ stays empty, and the destructor then skips removal.
    path_ = ::mkdtemp(buf.data()) ? buf.data() : "";
  }
  ~TTempFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when the folder is already gone
    // or cannot be removed.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

struct TReplyData {
  TCommandResult result;
  std::vector<uint8_t> data;
  // Reads past the end of the reply return a fixed marker value instead of touching memory, so a
  // short reply shows up as a mismatched value in the assertion output.
  uint32_t U32(size_t at) const { return at + 4 <= data.size() ? Get32(data.data() + at) : 0xDEADBEEF; }
  uint16_t U16(size_t at) const { return at + 2 <= data.size() ? Get16(data.data() + at) : 0xDEAD; }
  uint8_t U8(size_t at) const { return at < data.size() ? data[at] : 0xEE; }
};

// When no length is given, it is chosen from the opcode's group: 0x00 gives 6 bytes, 0x51 gives
// 10, 0xA8 gives 12. Bytes beyond the list are zero, and a list longer than the length is never
// truncated.
inline std::vector<uint8_t> Cdb(std::initializer_list<int> bytes, size_t length = 0) {
  std::vector<uint8_t> v;
  for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
  if (length == 0) length = v[0] < 0x20 ? 6 : v[0] < 0xA0 ? 10 : 12;
  v.resize(std::max(length, v.size()), 0);
  return v;
}

// Only the low 32 bits of lba are written, into CDB bytes 2 to 5.
inline void SetLba(std::vector<uint8_t>& cdb, int64_t lba) { Put32(cdb.data() + 2, static_cast<uint32_t>(lba)); }

// A drive in its own folder, with helpers for the common commands.
class TDriveHarness {
 public:
  // folder_ is declared first, so its path exists before control_ and drive_ are built from it,
  // and it is removed only after they are destroyed.
  explicit TDriveHarness(int index = 0)
      : control_(folder_.Path()), drive_(std::make_unique<TVirtualDrive>(folder_.Path(), index)),
        index_(index) {}

  const std::string& Folder() const { return folder_.Path(); }
  TVdriveControl& Control() { return control_; }
  TVirtualDrive& Drive() { return *drive_; }
  // A second initiator on the same drive (another process would do the same).
  std::unique_ptr<TVirtualDrive> OtherInitiator() { return std::make_unique<TVirtualDrive>(folder_.Path(), index_); }

  void Insert(TMediaKind kind, int64_t blocks = 0) {
    std::string error;
    // ASSERT_TRUE returns from this void helper on failure, so the unit attention is not consumed
    // then.
    ASSERT_TRUE(control_.Insert(index_, kind, blocks, &error)) << error;
    // Consume the unit attention the medium change raises.
    In(Cdb({0x00}), 0);
  }

  TReplyData In(const std::vector<uint8_t>& cdb, size_t length) { return In(*drive_, cdb, length); }
  static TReplyData In(TVirtualDrive& d, const std::vector<uint8_t>& cdb, size_t length) {
    TReplyData r;
    // The buffer is prefilled with 0xCC so bytes the drive never wrote stand out; it is then cut
    // to the reported transferred count.
    r.data.assign(length, 0xCC);
    r.result = d.Execute(cdb.data(), cdb.size(), length ? TDataDirection::kIn : TDataDirection::kNone,
                         length ? r.data.data() : nullptr, length);
    r.data.resize(r.result.transferred);
    return r;
  }
  TCommandResult Out(const std::vector<uint8_t>& cdb, std::vector<uint8_t> data) {
    return drive_->Execute(cdb.data(), cdb.size(), TDataDirection::kOut, data.empty() ? nullptr : data.data(),
                           data.size());
  }

  // WRITE(10) of `blocks` 2048-byte blocks filled with `fill`.
  TCommandResult Write(int64_t lba, uint32_t blocks, uint8_t fill = 0x5A, size_t blockSize = 2048) {
    auto cdb = Cdb({0x2A});
    SetLba(cdb, lba);
    Put16(cdb.data() + 7, blocks);
    // The data size is blocks times blockSize, so 3 blocks of 2048 send 6144 bytes.
    return Out(cdb, std::vector<uint8_t>(blocks * blockSize, fill));
  }
  TReplyData Read(int64_t lba, uint32_t blocks) {
    auto cdb = Cdb({0x28});
    SetLba(cdb, lba);
    Put16(cdb.data() + 7, blocks);
    // The read length always assumes 2048-byte blocks, whatever block size was written.
    return In(cdb, blocks * 2048);
  }
  TReplyData DiscInfo() { return In(Cdb({0x51, 0, 0, 0, 0, 0, 0, 0, 34}), 34); }
  TReplyData TrackInfo(int type, uint32_t address) {
    auto cdb = Cdb({0x52, type});
    Put32(cdb.data() + 2, address);
    Put16(cdb.data() + 7, 48);
    return In(cdb, 48);
  }
  // Track number 0xFF addresses the invisible or incomplete track, whose next writable address
  // sits at reply offset 12.
  uint32_t Nwa() { return TrackInfo(1, 0xFF).U32(12); }
  TCommandResult CloseTrack(int number) {
    // Byte 2 holds close function 1 (close track), and bytes 4 and 5 hold the track number.
    auto cdb = Cdb({0x5B, 0, 1});
    Put16(cdb.data() + 4, static_cast<uint32_t>(number));
    return In(cdb, 0).result;
  }
  TCommandResult CloseFunction(int function) { return In(Cdb({0x5B, 0, function}), 0).result; }
  TReplyData Toc(int format, bool msf = false, int track = 0) {
    // Byte 1 value 2 sets the MSF bit, and bytes 7 and 8 give an allocation length of 0x1000,
    // matching the 4096-byte buffer.
    return In(Cdb({0x43, msf ? 2 : 0, format, 0, 0, 0, track, 0x10, 0x00}), 4096);
  }
  // RT 2 asks for a single feature; the current profile is read from bytes 6 and 7 of the 8-byte
  // header.
  uint16_t Profile() { return In(Cdb({0x46, 0x02, 0, 0, 0, 0, 0, 0, 8}), 8).U16(6); }
  std::vector<uint8_t> Page05() {
    TReplyData r = In(Cdb({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 60}), 60);
    // Drops the 8-byte mode parameter header, leaving the page itself.
    return std::vector<uint8_t>(r.data.begin() + 8, r.data.end());
  }
  // MODE SELECT(10) of page 05h after `edit` changed the current values.
  template <typename Edit>
  TCommandResult SetPage05(Edit edit) {
    std::vector<uint8_t> page = Page05();
    // The page is sized to 52 bytes, so the parameter list with its zeroed 8-byte header is 60
    // bytes long.
    page.resize(52);
    edit(page.data());
    std::vector<uint8_t> list(8, 0);
    list.insert(list.end(), page.begin(), page.end());
    // 0x10 sets the PF bit, marking the list as standard page format.
    auto cdb = Cdb({0x55, 0x10});
    Put16(cdb.data() + 7, static_cast<uint32_t>(list.size()));
    return Out(cdb, list);
  }
  TCommandResult SetWriteType(int writeType, int blockType = 8, int trackMode = 4, int multiSession = 3) {
    return SetPage05([&](uint8_t* p) {
      p[2] = static_cast<uint8_t>((p[2] & 0xE0) | writeType);  // test write off
      // Multi-session goes in the top two bits and track mode in the low bits; byte 3's other bits
      // are cleared.
      p[3] = static_cast<uint8_t>((multiSession << 6) | trackMode);
      p[4] = static_cast<uint8_t>(blockType);
    });
  }

 private:
  TTempFolder folder_;
  TVdriveControl control_;
  std::unique_ptr<TVirtualDrive> drive_;
  int index_;
};

inline ::testing::AssertionResult IsGood(const TCommandResult& r) {
  if (r.status == kStatusGood) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "status " << int(r.status) << " sense " << std::hex << int(r.sense.key)
                                       << "/" << int(r.sense.asc) << "/" << int(r.sense.ascq);
}

inline ::testing::AssertionResult HasSense(const TCommandResult& r, const TSense& expected) {
  // Success needs both CHECK CONDITION status and an exact key, ASC and ASCQ match.
  if (r.status == kStatusCheckCondition && r.sense == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "status " << int(r.status) << " sense " << std::hex << int(r.sense.key)
                                       << "/" << int(r.sense.asc) << "/" << int(r.sense.ascq) << ", expected "
                                       << int(expected.key) << "/" << int(expected.asc) << "/"
                                       << int(expected.ascq);
}

}  // namespace qmk::vrecorder::test
