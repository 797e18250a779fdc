// Random CDBs and parameter lists against the virtual recorder. The input is
// a medium choice followed by commands: [CDB length][16 CDB bytes][direction]
// [buffer length, 2 bytes][parameter bytes...]. Every answer must be a valid
// status, and the state left behind must parse back.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vrecorder/drive_state.h"
#include "vrecorder/vdrive_control.h"
#include "vrecorder/virtual_drive.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qmk-vrec-fuzz-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    return std::string(::mkdtemp(buf.data()));
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qmk::vrecorder;
  if (size < 1) return 0;
  const auto& media = AllMedia();
  TVdriveControl control(Folder());
  std::string error;
  if (!control.Insert(0, media[data[0] % media.size()].kind, 4096 + data[0], &error)) abort();
  TVirtualDrive drive(Folder(), 0);
  std::vector<uint8_t> buffer;
  size_t at = 1;
  while (at + 20 <= size) {
    size_t cdbLength = 6 + data[at] % 11;
    uint8_t cdb[16];
    std::memcpy(cdb, data + at + 1, 16);
    auto direction = static_cast<TDataDirection>(data[at + 17] % 3);
    size_t length = (static_cast<size_t>(data[at + 18]) << 8 | data[at + 19]) * 4;
    at += 20;
    buffer.assign(length, 0);
    size_t fill = std::min(length, size - at);
    if (fill) std::memcpy(buffer.data(), data + at, fill);
    at += fill;
    TCommandResult r = drive.Execute(cdb, cdbLength, direction, length ? buffer.data() : nullptr, length);
    if (r.status != kStatusGood && r.status != kStatusCheckCondition && r.status != kStatusBusy) abort();
    if (r.transferred > length) abort();
  }
  TDriveState state;
  if (!control.Read(0, &state, &error)) abort();
  return 0;
}
