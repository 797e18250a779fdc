// Sources opened one after the other through the last folder: every path
// must open what it names, whichever folder came before, and what is not a
// plain file is refused without blocking.
#include "platform/regular_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <string>
#include <thread>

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

// A source opened for reading keeps O_NONBLOCK; a file system that then
// answers "try again" must get a blocking read, not a short source.
TEST(SourceOpener, ReadingWaitsWhereAFileSystemWouldSayTryAgain) {
  test::TTempDir tmp;
  test::WriteFile(tmp / "a/one", "a1");
  TSourceOpener opener;
  const int fd = opener.Open(tmp / "a/one");
  ASSERT_GE(fd, 0);
  char text[8] = {};
  EXPECT_EQ(ReadSource(fd, text, sizeof text), 2);
  EXPECT_STREQ(text, "a1");
  close(fd);
  EXPECT_EQ(opener.Open(tmp / "a"), -1);
  // An empty non-blocking pipe stands for such a file system.
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(write(ends[1], "x", 1), 1);
  });
  EXPECT_EQ(ReadSource(ends[0], text, sizeof text), 1);
  writer.join();
  close(ends[0]);
  close(ends[1]);
}

// Blocks larger than one write piece land whole at their offset or at the
// file position, and a write the kernel cuts short is either finished or
// reported, never taken for done.
TEST(WriteFully, LargeBlocksLandWholeAndShortWritesAreNotTakenForDone) {
  test::TTempDir tmp;
  std::string block(100 * 1024 + 3, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + i / 251);
  const std::string path = tmp / "out";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WriteFully(fd, "head", 4));
  ASSERT_TRUE(WriteFully(fd, block.data(), block.size()));
  ASSERT_TRUE(WriteFully(fd, block.data(), block.size(), 5000));
  // The file position is unmoved by positioned writes.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(4 + block.size()));
  const std::string expected = "head" + block.substr(0, 4996) + block;
  std::string got(expected.size() + 10, '\0');
  EXPECT_EQ(pread(fd, got.data(), got.size(), 0), static_cast<ssize_t>(expected.size()));
  EXPECT_TRUE(got.substr(0, expected.size()) == expected);
  close(fd);

  fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  errno = 0;
  EXPECT_FALSE(WriteFully(fd, "x", 1));
  EXPECT_EQ(errno, EBADF);
  close(fd);

  // A file size limit cuts the write short in the middle of a piece; the
  // rest fails with EFBIG, which the caller must see.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{50000, 50000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int out = open((tmp / "limited").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool ok = WriteFully(out, block.data(), block.size());
    _exit(!ok && errno == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat st {};
  ASSERT_EQ(stat((tmp / "limited").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 50000);
}

}  // namespace
}  // namespace qmk::platform
