// quillmark-vdrive: inserts, ejects, inspects, exports and breaks the media of
// the virtual recorder.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "vrecorder/drive_store.h"
#include "vrecorder/vdrive_control.h"

namespace {

using namespace qmk::vrecorder;

// 0 on success, 1 when the operation fails, 2 for a usage error (Usage prints the usage text).
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* kUsage =
    "usage: quillmark-vdrive [--dir DIR] COMMAND\n"
    "  list | status [--drive N]\n"
    "  insert --drive N --media cd-r|cd-rw|dvd-r|dvd-rw|dvd+r|dvd+rw|dvd+r-dl|dvd-ram|bd-r|bd-re "
    "[--blocks N]\n"
    "  eject --drive N\n"
    "  reset --drive N       back to the first state, whatever the state files hold\n"
    "  export --drive N -o OUT.img\n"
    "  export-audio --drive N -o DIR\n"
    "  fault --drive N (--write-error LBA[:KEY/ASC/ASCQ] | --read-error LBA[:KEY/ASC/ASCQ] |\n"
    "                   --busy COUNT | --not-ready COUNT | --remove-after WRITES |\n"
    "                   --unit-attention COUNT | --slow |\n"
    "                   --read-offset SAMPLES | --corrupt LBA[:COUNT])...\n"
    "  clear-faults --drive N\n";

int Usage(const std::string& message) {
  std::cerr << "quillmark-vdrive: " << message << "\n" << kUsage;
  return kExitUsage;
}

int Failed(const std::string& message) {
  std::cerr << "quillmark-vdrive: " << message << "\n";
  return kExitFailed;
}

// Accepts a whole decimal string within lo..hi inclusive, including any leading whitespace or sign
// that strtoll takes. The cap of 18 characters keeps the value below the range of long long, so
// strtoll cannot overflow.
bool ParseNumber(const std::string& text, int64_t lo, int64_t hi, int64_t* out) {
  if (text.empty() || text.size() > 18) return false;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (end != text.c_str() + text.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// One or two hexadecimal digits up to max. The sense key gets max 15 because FixedSense keeps only
// its low four bits.
bool ParseHexByte(const std::string& text, unsigned max, uint8_t* out) {
  if (text.empty() || text.size() > 2) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 16);
  if (end != text.c_str() + text.size() || v > max) return false;
  *out = static_cast<uint8_t>(v);
  return true;
}

// LBA[:KEY/ASC/ASCQ] with the sense values in hexadecimal (3/0C/00).
bool ParseErrorValue(const std::string& text, int64_t* lba, TSense* sense) {
  // Without a colon, substr takes the whole text and the sense keeps its earlier value. For
  // example, "1000:3/0C/00" gives LBA 1000, key 3, ASC 0C, ASCQ 00. Negative LBAs down to -150 are
  // allowed. A sense part with fewer than two slashes is refused.
  size_t colon = text.find(':');
  if (!ParseNumber(text.substr(0, colon), -150, int64_t{1} << 40, lba)) return false;
  if (colon == std::string::npos) return true;
  std::string rest = text.substr(colon + 1);
  size_t a = rest.find('/');
  size_t b = a == std::string::npos ? a : rest.find('/', a + 1);
  if (b == std::string::npos) return false;
  return ParseHexByte(rest.substr(0, a), 15, &sense->key) &&
         ParseHexByte(rest.substr(a + 1, b - a - 1), 255, &sense->asc) &&
         ParseHexByte(rest.substr(b + 1), 255, &sense->ascq);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string folder;
  size_t i = 0;
  // --dir is recognised only before the command.
  if (i < args.size() && args[i] == "--dir") {
    if (i + 1 >= args.size()) return Usage("--dir needs a folder");
    folder = args[i + 1];
    i += 2;
  }
  if (i >= args.size()) return Usage("no command");
  if (args[i] == "--help" || args[i] == "-h" || args[i] == "help") {
    std::cout << kUsage;
    return kExitOk;
  }
  // The default folder is looked up only after help is handled.
  if (folder.empty()) folder = DefaultStateFolder();
  std::string command = args[i++];

  // Options of the command.
  int64_t drive = -1;
  std::string media, output;
  int64_t blocks = 0;
  TFaults faults;
  bool anyFault = false;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Consumes the next argument as the option's value and fails when the option is the last
    // argument.
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--drive") {
      if (!value(&v) || !ParseNumber(v, 0, kMaxDrives - 1, &drive)) return Usage("--drive needs a number from 0 to 7");
    } else if (a == "--media" && command == "insert") {
      if (!value(&media)) return Usage("--media needs a medium");
    } else if (a == "--blocks" && command == "insert") {
      // A value of at least 1 is required, so blocks stays 0 (full size) unless given.
      if (!value(&v) || !ParseNumber(v, 1, int64_t{1} << 40, &blocks)) return Usage("--blocks needs a number");
    } else if (a == "-o" && (command == "export" || command == "export-audio")) {
      if (!value(&output)) return Usage("-o needs a path");
    } else if (command == "fault" && (a == "--write-error" || a == "--read-error")) {
      if (!value(&v)) return Usage(a + " needs LBA[:KEY/ASC/ASCQ]");
      // A repeated option overwrites the earlier value.
      bool ok = a == "--write-error" ? ParseErrorValue(v, &faults.writeErrorLba, &faults.writeErrorSense)
                                     : ParseErrorValue(v, &faults.readErrorLba, &faults.readErrorSense);
      if (!ok) return Usage("bad " + a + " value: " + v);
      anyFault = true;
    } else if (command == "fault" && (a == "--busy" || a == "--not-ready" || a == "--remove-after" ||
                                      a == "--unit-attention")) {
      int64_t n = 0;
      if (!value(&v) || !ParseNumber(v, 0, 1000000, &n)) return Usage(a + " needs a count");
      if (a == "--busy") faults.busyCount = static_cast<int>(n);
      if (a == "--not-ready") faults.notReadyCount = static_cast<int>(n);
      if (a == "--remove-after") faults.removeAfterWrites = static_cast<int>(n);
      if (a == "--unit-attention") faults.unitAttention = static_cast<int>(n);
      anyFault = true;
    } else if (command == "fault" && a == "--read-offset") {
      int64_t n = 0;
      if (!value(&v) || !ParseNumber(v, -100000, 100000, &n)) return Usage("--read-offset needs a number of samples");
      faults.audio.readOffsetSamples = static_cast<int>(n);
      anyFault = true;
    } else if (command == "fault" && a == "--corrupt") {
      TCorruptRange range;
      // Every --corrupt adds a range. Without ":COUNT" the range keeps TCorruptRange's default
      // count.
      if (!value(&v) || !ParseNumber(v.substr(0, v.find(':')), -150, int64_t{1} << 40, &range.lba) ||
          (v.find(':') != std::string::npos &&
           !ParseNumber(v.substr(v.find(':') + 1), 1, int64_t{1} << 40, &range.count)))
        return Usage("--corrupt needs LBA[:COUNT]");
      faults.audio.corrupt.push_back(range);
      anyFault = true;
    } else if (command == "fault" && a == "--slow") {
      faults.slow = true;
      anyFault = true;
    } else {
      return Usage("unknown option for " + command + ": " + a);
    }
  }

  TVdriveControl control(folder);
  std::string error;
  auto needDrive = [&]() { return drive >= 0; };
  if (command == "list") {
    std::string text;
    if (!control.ListText(&text, &error)) return Failed(error);
    std::cout << text;
    return kExitOk;
  }
  if (command == "status") {
    std::string text;
    // Without --drive, status shows drive 0.
    if (!control.StatusText(drive < 0 ? 0 : static_cast<int>(drive), &text, &error)) return Failed(error);
    std::cout << text;
    return kExitOk;
  }
  // Checked before the command name is matched, so an unknown command without --drive reports the
  // missing drive.
  if (!needDrive()) return Usage(command + " needs --drive N");
  int n = static_cast<int>(drive);
  if (command == "insert") {
    const TMediaInfo* info = FindMediaByName(media);
    if (!info) return Usage("unknown medium: " + media);
    const bool inserted = control.Insert(n, info->kind, blocks, &error);
    // Printed even when Insert fails, because a damaged drive may already have been reset before
    // the change failed.
    if (!control.Notice().empty()) std::cerr << "quillmark-vdrive: " << control.Notice() << "\n";
    if (!inserted) return Failed(error);
    return kExitOk;
  }
  if (command == "reset") {
    if (!control.Reset(n, &error)) return Failed(error);
    std::cerr << "quillmark-vdrive: " << control.Notice() << "\n";
    return kExitOk;
  }
  if (command == "eject") {
    if (!control.Eject(n, &error)) return Failed(error);
    return kExitOk;
  }
  if (command == "export") {
    if (output.empty()) return Usage("export needs -o OUT.img");
    std::vector<int64_t> sessions;
    if (!control.Export(n, output, &sessions, &error)) return Failed(error);
    // Sessions are printed from 1 in the order Export found them.
    for (size_t s = 0; s < sessions.size(); ++s) std::cout << "session " << s + 1 << " starts at LBA " << sessions[s] << "\n";
    return kExitOk;
  }
  if (command == "export-audio") {
    if (output.empty()) return Usage("export-audio needs -o DIR");
    std::vector<std::string> files;
    if (!control.ExportAudio(n, output, &files, &error)) return Failed(error);
    for (const std::string& f : files) std::cout << f << "\n";
    return kExitOk;
  }
  if (command == "fault") {
    // An empty fault command is refused rather than clearing faults. Only clear-faults does that.
    if (!anyFault) return Usage("fault needs at least one fault");
    if (!control.ArmFaults(n, faults, &error)) return Failed(error);
    return kExitOk;
  }
  if (command == "clear-faults") {
    if (!control.ClearFaults(n, &error)) return Failed(error);
    return kExitOk;
  }
  return Usage("unknown command: " + command);
}
