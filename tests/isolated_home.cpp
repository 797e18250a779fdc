// Every quillmark-cli a test of this program starts keeps its settings in a
// folder of the test process, never in "QUILLMARK.CFG" beside the binaries:
// tests run side by side would share that one file and see each other's
// settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class TIsolatedHome : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("QUILLMARK_HOME")) return;
    char pattern[] = "/tmp/qmk-test-home-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder_ = pattern;
    setenv("QUILLMARK_HOME", pattern, 1);
  }
  void TearDown() override {
    if (folder_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

 private:
  std::string folder_;
};

[[maybe_unused]] ::testing::Environment* const kHome = ::testing::AddGlobalTestEnvironment(new TIsolatedHome);

}  // namespace
