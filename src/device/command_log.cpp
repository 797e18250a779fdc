#include "device/command_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

uint32_t LoggableDataBytes(const SRB& srb) {
  if (!srb.SRB_BufPointer) return 0;
  // What was sent is the program's own data; what a command was to read is
  // known only once the drive has answered it. Before that, or after a
  // failure, the buffer holds whatever memory it held before.
  if (srb.SRB_Flags & SRB_DIR_OUT) return srb.SRB_BufLen;
  if ((srb.SRB_Flags & SRB_DIR_IN) && srb.SRB_Status == SS_COMP) return srb.SRB_BufLen;
  return 0;
}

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
  const auto* data = static_cast<const uint8_t*>(srb.SRB_BufPointer);
  const uint32_t n = std::min<uint32_t>(100, LoggableDataBytes(srb));
  for (uint32_t i = 0; i < n; ++i) AppendF(line, "%.2x ", data[i]);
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
  const auto* data = static_cast<const uint8_t*>(srb.SRB_BufPointer);
  const uint32_t n = std::min<uint32_t>(256, LoggableDataBytes(srb));
  for (uint32_t i = 0; i < n; ++i) AppendF(line, "%02X ", data[i]);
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
  // The log replaces only a plain file of its own: a symbolic link is not
  // followed, and a FIFO, a device, a folder or a file with other names
  // (another hard link, perhaps a file being burned) is refused instead of
  // being truncated or blocking the open.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                        0644);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  if (!again && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  file_ = ::fdopen(fd, "ab");
  if (!file_) {
    ::close(fd);
    return false;
  }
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
