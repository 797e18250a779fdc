// Sources opened one after the other through the last folder: every path
// must open what it names, whichever folder came before, and what is not a
// plain file is refused without blocking.
#include "platform/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "../test_files.h"

namespace qmk::platform {
namespace {

std::string ReadAll(int fd) {
  std::string text(64, '\0');
  const ssize_t n = read(fd, text.data(), text.size());
  close(fd);
  return text.substr(0, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST(SourceOpener, OpensWhatEachPathNamesAcrossFolders) {
  test::TTempDir tmp;
  test::WriteFile(tmp / "a/one", "a1");
  test::WriteFile(tmp / "a/two", "a2");
  test::WriteFile(tmp / "b/one", "b1");
  ASSERT_EQ(mkfifo((tmp / "a/pipe").c_str(), 0600), 0);
  TSourceOpener opener;
  for (const char* rel : {"a/one", "b/one", "a/two", "a/one"}) {
    const int fd = opener.Open(tmp / rel);
    ASSERT_GE(fd, 0) << rel;
    EXPECT_EQ(ReadAll(fd), std::string(1, rel[0]) + (std::string(rel).back() == 'e' ? "1" : "2")) << rel;
  }
  EXPECT_EQ(opener.Open(tmp / "a/pipe"), -1);
  EXPECT_EQ(errno, EINVAL);
  // A probe says the same and describes the file.
  struct stat st {};
  EXPECT_FALSE(opener.Probe(tmp / "a/pipe", st));
  ASSERT_TRUE(opener.Probe(tmp / "b/one", st));
  EXPECT_EQ(st.st_size, 2);
  EXPECT_EQ(opener.Open(tmp / "b"), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(opener.Open(tmp / "c/none"), -1);
  const int fd = opener.Open(tmp / "b/one");  // after a folder that does not exist
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadAll(fd), "b1");
}

}  // namespace
}  // namespace qmk::platform
