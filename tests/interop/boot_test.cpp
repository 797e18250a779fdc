// Bootable images: the El Torito structures as xorriso reports them, and a
// real boot of our own boot code from the image in an emulated PC.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "../engine/engine_test_util.h"
#include "process_util.h"

namespace fs = std::filesystem;
using qmk::test::RunProgram;
using qmk::test::TTempDir;

namespace {

// Real-mode boot code, position independent (the firmware may enter it as
// 0000:7C00 or 07C0:0000): writes the zero-terminated text behind it to the
// first serial port, then asks the emulator to exit through its debug-exit
// port and halts.
const uint8_t kBootCode[] = {
    0xFA,              // cli
    0xFC,              // cld
    0x0E, 0x1F,        // push cs; pop ds
    0xE8, 0x00, 0x00,  // call next
    0x5E,              // next: pop si
    0x83, 0xC6, 0x22,  // add si, message - next
    0xAC,              // loop: lodsb
    0x84, 0xC0,        // test al, al
    0x74, 0x12,        // jz done
    0x88, 0xC3,        // mov bl, al
    0xBA, 0xFD, 0x03,  // wait: mov dx, 3FDh (line status)
    0xEC,              // in al, dx
    0xA8, 0x20,        // test al, 20h (transmitter empty)
    0x74, 0xF8,        // jz wait
    0x88, 0xD8,        // mov al, bl
    0xBA, 0xF8, 0x03,  // mov dx, 3F8h
    0xEE,              // out dx, al
    0xEB, 0xE9,        // jmp loop
    0xB0, 0x01,        // done: mov al, 1
    0xE6, 0xF4,        // out 0F4h, al
    0xF4,              // halt: hlt
    0xEB, 0xFD,        // jmp halt
};
static_assert(sizeof(kBootCode) == 0x29, "the message offset is coded into the add");

// A boot image of `size` bytes whose first sector prints `marker`.
std::string BootImage(size_t size, const std::string& marker) {
  std::string image(size, '\0');
  std::string code(reinterpret_cast<const char*>(kBootCode), sizeof(kBootCode));
  code += marker + "\r\n";
  code.push_back('\0');
  image.replace(0, code.size(), code);
  image[510] = '\x55';
  image[511] = '\xAA';
  return image;
}

std::string BuildBootable(const TTempDir& tmp, const std::string& name, size_t size,
                          const std::string& marker,
                          const std::vector<std::string>& options = {"--udf"}) {
  const std::string bootPath = tmp / (name + ".img");
  qmk::test::WriteFile(bootPath, BootImage(size, marker));
  qmk::test::WriteFile(tmp / "data/readme.txt", "a bootable disc\n");
  const std::string image = tmp / (name + ".iso");
  std::vector<std::string> argv = {
      qmk::test::ToolPath("quillmark-cli"), "--quiet", "mkiso", "-o", image, "--boot", bootPath};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(tmp / "data");
  auto r = RunProgram(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return image;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    if (end > pos && access((dirs.substr(pos, end - pos) + "/" + program).c_str(), X_OK) == 0)
      return true;
    pos = end + 1;
  }
  return false;
}

// Runs argv and kills it (only it) when it has not ended after `seconds`.
// Returns false on a timeout.
bool RunWithTimeout(const std::vector<std::string>& argv, int seconds) {
  pid_t pid = fork();
  if (pid == 0) {
    int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(ElToritoReport, XorrisoFindsTheCatalogAndTheDefaultEntry) {
  struct TCase {
    size_t size;
    const char* emulation;
    const char* loadSize;
    std::vector<std::string> options;
  } cases[] = {{2048, "none", "4", {"--udf"}},
               {1474560, "fd1.4", "1", {}},
               {1228800, "fd1.2", "1", {"--no-joliet"}},
               {2949120, "fd2.8", "1", {"--udf", "--iso9660-1999"}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.size);
    TTempDir tmp;
    const std::string image = BuildBootable(tmp, "boot", c.size, "X", c.options);
    auto plain = RunProgram({"xorriso", "-indev", image, "-report_el_torito", "plain"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(plain.out, m, std::regex(R"(El Torito catalog  : (\d+)  1)")))
        << plain.out;
    const uint32_t catalog = static_cast<uint32_t>(std::stoul(m[1]));
    const std::regex entry(std::string(R"(El Torito boot img :   1  BIOS  y  +)") + c.emulation +
                           R"(  0x0000  0x00 +)" + c.loadSize + R"( +(\d+))");
    ASSERT_TRUE(std::regex_search(plain.out, m, entry)) << plain.out;
    const uint32_t lba = static_cast<uint32_t>(std::stoul(m[1]));
    EXPECT_GE(lba, 150u);
    EXPECT_GT(lba, catalog);
    // The image's bytes are at the sector the catalog names.
    const std::string bytes = qmk::test::ReadFile(image);
    EXPECT_EQ(bytes.substr(lba * 2048ull, c.size), BootImage(c.size, "X"));

    // The mkisofs-style report: the catalog is hidden from the trees, and so
    // is the image, which xorriso therefore cannot name as a file.
    auto mkisofs = RunProgram({"xorriso", "-indev", image, "-report_el_torito", "as_mkisofs"});
    EXPECT_NE(mkisofs.out.find("--boot-catalog-hide"), std::string::npos) << mkisofs.out;
    EXPECT_NE(mkisofs.err.find("boot image #1 because it is not a data file"), std::string::npos)
        << mkisofs.err;
  }
}

TEST(ElToritoBoot, EmulatedPcBootsOurImageWithAndWithoutDisketteEmulation) {
  if (!OnPath("qemu-system-i386")) GTEST_SKIP() << "qemu-system-i386 is not installed";
  struct TCase {
    size_t size;
    const char* marker;
  } cases[] = {{2048, "QMK-NO-EMULATION-BOOTED"}, {1474560, "QMK-DISKETTE-BOOTED"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.marker);
    TTempDir tmp;
    const std::string image = BuildBootable(tmp, "boot", c.size, c.marker);
    const std::string serial = tmp / "serial.txt";
    // Software emulation only; the boot code ends the emulator through the
    // debug-exit port, the timeout is the safety net.
    const bool ended = RunWithTimeout({"qemu-system-i386",
                                       "-machine",
                                       "pc",
                                       "-accel",
                                       "tcg",
                                       "-m",
                                       "32",
                                       "-display",
                                       "none",
                                       "-monitor",
                                       "none",
                                       "-serial",
                                       "file:" + serial,
                                       "-no-reboot",
                                       "-boot",
                                       "d",
                                       "-cdrom",
                                       image,
                                       "-device",
                                       "isa-debug-exit,iobase=0xf4,iosize=0x04"},
                                      30);
    const std::string printed = qmk::test::ReadFile(serial);
    EXPECT_NE(printed.find(c.marker), std::string::npos) << "serial output: " << printed;
    EXPECT_TRUE(ended) << "the emulator was stopped after 30 s";
  }
}

}  // namespace
