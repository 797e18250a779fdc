// Write-behind drops what the kernel has written from the page cache; the
// file must still hold every byte, whatever order the writes came in.
#include "platform/write_behind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qmk::platform {
namespace {

TEST(WriteBehind, FileHoldsEveryByteAcrossDroppedWindows) {
  char path[] = "/var/tmp/qmk-write-behind-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  TWriteBehind behind(fd);
  constexpr uint64_t kWindow = TWriteBehind::kWindowBytes;
  const uint64_t total = 3 * kWindow + 12345;  // three whole windows and a tail
  std::vector<uint8_t> piece(65536 + 7);       // pieces that straddle window edges
  uint64_t at = 0;
  while (at < total) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), total - at));
    for (size_t i = 0; i < n; ++i) piece[i] = static_cast<uint8_t>((at + i) * 131 >> 3);
    ASSERT_EQ(pwrite(fd, piece.data(), n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
    behind.Wrote(at, n);
    at += n;
  }
  EXPECT_EQ(behind.WindowsStarted(), 3u);
  // A write back into a dropped window (a rewrite) and on beyond the end
  // restart the tracking without losing either.
  const std::vector<uint8_t> patch(4096, 0xA5);
  ASSERT_EQ(pwrite(fd, patch.data(), patch.size(), 100), static_cast<ssize_t>(patch.size()));
  behind.Wrote(100, patch.size());
  ASSERT_EQ(pwrite(fd, patch.data(), patch.size(), static_cast<off_t>(total)),
            static_cast<ssize_t>(patch.size()));
  behind.Wrote(total, patch.size());

  behind.Attach(-1);
  std::vector<uint8_t> back(total + patch.size());
  ASSERT_EQ(pread(fd, back.data(), back.size(), 0), static_cast<ssize_t>(back.size()));
  close(fd);
  size_t wrong = 0;
  for (uint64_t i = 0; i < total; ++i) {
    const bool patched = i >= 100 && i < 100 + patch.size();
    const uint8_t want = patched ? 0xA5 : static_cast<uint8_t>(i * 131 >> 3);
    if (back[i] != want) ++wrong;
  }
  for (uint64_t i = total; i < back.size(); ++i) wrong += back[i] != 0xA5;
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace qmk::platform
