#include "device/command_log.h"

#include <mutex>
#include <set>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace qmk::device {

namespace {

void AppendF(std::string& out, const char* format, unsigned value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  out += text;
}

}  // namespace

TLogClock LogClockNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return TLogClock{static_cast<unsigned>(utc.tm_min), static_cast<unsigned>(utc.tm_sec),
                   static_cast<unsigned>(ms % 1000)};
}

std::string FormatDataCommandLogLine(const SRB& srb, const std::string& name,
                                     const TLogClock& clock, bool passThrough, int windowsError) {
  std::string line;
  const auto address = reinterpret_cast<uintptr_t>(srb.SRB_BufPointer);
  if (address % 4 != 0) {
    line += "- NAL -> " + std::to_string(address) + " ";
  }
  char head[160];
  std::snprintf(head, sizeof head, "%.2u:%.2u:%.3u ", clock.minute, clock.second,
                clock.millisecond);
  line += head;
  line += name;
  std::snprintf(head, sizeof head, " (%.2x) {%.2x:%.2x} - %.1x:%.1x:%.1x <%.2x> [%.5x] ",
                unsigned{srb.CDBByte[0]}, unsigned{srb.SRB_Flags}, unsigned{srb.SRB_CDBLen},
                unsigned{srb.SRB_HaId}, unsigned{srb.SRB_Target}, unsigned{srb.SRB_Lun},
                unsigned{srb.SRB_Status}, unsigned{srb.SRB_BufLen});
  line += head;
  for (int i = 1; i < 16; ++i) AppendF(line, "%.2x ", srb.CDBByte[i]);
  line += "| ";
  if (srb.SRB_BufPointer) {
    const auto* data = static_cast<const uint8_t*>(srb.SRB_BufPointer);
    const uint32_t n = std::min<uint32_t>(100, srb.SRB_BufLen);
    for (uint32_t i = 0; i < n; ++i) AppendF(line, "%.2x ", data[i]);
  }
  AppendF(line, "%.2x:", srb.SenseArea[12]);
  AppendF(line, "%.2x", srb.SenseArea[13]);
  if (passThrough) line += ", " + std::to_string(windowsError);
  line += "\r\n";
  return line;
}

std::string FormatAudioErrorLine(const SRB& srb, const std::string& name,
                                 const std::string& errorText) {
  std::string line = "<<< " + name + " ";
  AppendF(line, "(%02X) {", srb.CDBByte[0]);
  AppendF(line, "%02X|", srb.SRB_Flags);
  AppendF(line, "%02X} - ", srb.SRB_CDBLen);
  line += std::to_string(srb.SRB_HaId) + ":";
  AppendF(line, "%X:", srb.SRB_Target & 0x0Fu);
  line += std::to_string(srb.SRB_Lun);
  AppendF(line, " <%02X>", srb.SRB_Status);
  AppendF(line, " [%05X] ", srb.SRB_BufLen);
  for (int i = 1; i < 16; ++i) AppendF(line, "%02X ", srb.CDBByte[i]);
  line += " |";
  if (srb.SRB_BufPointer) {
    const auto* data = static_cast<const uint8_t*>(srb.SRB_BufPointer);
    const uint32_t n = std::min<uint32_t>(256, srb.SRB_BufLen);
    for (uint32_t i = 0; i < n; ++i) AppendF(line, "%02X ", data[i]);
  }
  AppendF(line, "= %02X ", srb.SRB_HaStat);
  AppendF(line, "%02X ", srb.SRB_TargStat);
  AppendF(line, "%02X ", srb.SenseArea[0]);
  AppendF(line, "%02X ", srb.SenseArea[2]);
  AppendF(line, "ASC:%02X", srb.SenseArea[12]);
  AppendF(line, ",ASQ:%02X ", srb.SenseArea[13]);
  line += errorText;
  return line;
}

bool AudioErrorLineWanted(const SRB& srb) {
  if (srb.SRB_Status == SS_PENDING || srb.SRB_Status == SS_COMP) return false;
  static constexpr uint8_t kQuiet[] = {0x00, 0x01, 0x04, 0x12, 0x1B, 0x1E, 0x23, 0x35, 0x43,
                                       0x46, 0x51, 0x52, 0x55, 0x5A, 0x5C, 0xB6, 0xBB};
  for (uint8_t op : kQuiet) {
    if (srb.CDBByte[0] == op) return false;
  }
  return !(srb.SenseArea[12] == 0x04 && srb.SenseArea[13] == 0x08);
}

std::string MisalignedBufferMessage(const void* buffer) {
  return ">>>++++ " + std::to_string(reinterpret_cast<uintptr_t>(buffer));
}

bool TCommandLog::Open(const std::string& path) {
  Close();
  // One log per run: a second open of the same file in this process (the
  // other transport tried after the first) goes on after the first one's
  // lines instead of replacing them.
  static std::mutex lock;
  static std::set<std::string> created;
  std::lock_guard<std::mutex> guard(lock);
  const bool again = created.count(path) != 0;
  file_ = std::fopen(path.c_str(), again ? "ab" : "wb");
  if (!file_) return false;
  created.insert(path);
  if (!again) Write("GetDFGVersion\r\n");
  return true;
}

bool TCommandLog::Close() {
  if (!file_) return false;
  std::fclose(file_);
  file_ = nullptr;
  return true;
}

void TCommandLog::Write(const std::string& text) {
  if (!file_) return;
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

}  // namespace qmk::device
