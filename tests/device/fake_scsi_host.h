// A scripted Linux layer for the pass-through transport: drive letters with
// optional SCSI addresses, failing opens, and a responder that answers each
// SG_IO request.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "device/scsi_host.h"

namespace qmk::device::testing {

struct TFakeDrive {
  std::optional<TScsiAddress> address;  // none: the address query fails
  int failingOpens = 0;                 // the first N open attempts fail (EACCES)
  std::vector<uint8_t> inquiry;         // INQUIRY reply; empty: INQUIRY fails
};

class TFakeScsiHost : public IScsiHost {
 public:
  // Returns the SCSI status; may fill data (reads) and sense.
  using TResponder =
      std::function<uint8_t(const uint8_t* cdb, uint8_t* data, uint32_t length, uint8_t* sense)>;

  std::map<char, TFakeDrive> drives;
  TResponder responder;
  int ioctlError = 0;
  std::vector<std::vector<uint8_t>> cdbs;
  std::vector<sg_io_hdr_t> headers;
  int opens = 0, closes = 0;

  int GetDriveType(char letter) override {
    return drives.count(letter) ? kDriveCdRom : kDriveNoRootDir;
  }
  int Open(char letter, TOpenMode, int* error) override {
    auto it = drives.find(letter);
    if (it == drives.end() || it->second.failingOpens > 0) {
      if (it != drives.end()) --it->second.failingOpens;
      *error = 13;
      return -1;
    }
    ++opens;
    return 100 + letter;
  }
  bool GetAddress(int fd, TScsiAddress* address) override {
    auto it = drives.find(static_cast<char>(fd - 100));
    if (it == drives.end() || !it->second.address) return false;
    *address = *it->second.address;
    return true;
  }
  int SendSgIo(int fd, sg_io_hdr_t* h) override {
    cdbs.emplace_back(h->cmdp, h->cmdp + h->cmd_len);
    headers.push_back(*h);
    if (ioctlError) return ioctlError;
    auto* data = static_cast<uint8_t*>(h->dxferp);
    const uint8_t* cdb = h->cmdp;
    if (cdb[0] == 0x12) {
      const auto& inquiry = drives[static_cast<char>(fd - 100)].inquiry;
      if (inquiry.empty()) {
        h->status = 2;
        return 0;
      }
      std::memcpy(data, inquiry.data(), std::min<size_t>(inquiry.size(), h->dxfer_len));
      h->status = 0;
      return 0;
    }
    uint8_t sense[32] = {};
    h->status = responder ? responder(cdb, data, h->dxfer_len, sense) : 0;
    if (h->status != 0) {
      std::memcpy(h->sbp, sense, std::min<size_t>(h->mx_sb_len, sizeof sense));
      h->sb_len_wr = h->mx_sb_len;
      h->driver_status = 0x08;
    }
    return 0;
  }
  void Close(int) override { ++closes; }
};

// A 36-byte INQUIRY reply of an optical drive.
inline std::vector<uint8_t> OpticalInquiry(const char* vendor, const char* product,
                                           const char* revision) {
  std::vector<uint8_t> r(36, ' ');
  r[0] = 5;
  r[1] = 0x80;
  r[2] = 0;
  r[3] = 2;
  r[4] = 31;
  r[5] = r[6] = r[7] = 0;
  std::memcpy(r.data() + 8, vendor, std::min<size_t>(8, strlen(vendor)));
  std::memcpy(r.data() + 16, product, std::min<size_t>(16, strlen(product)));
  std::memcpy(r.data() + 32, revision, std::min<size_t>(4, strlen(revision)));
  return r;
}

}  // namespace qmk::device::testing
