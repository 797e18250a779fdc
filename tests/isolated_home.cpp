// Every quillmark-cli a test of this program starts keeps its settings in a
// folder of the test process, never in "QUILLMARK.CFG" beside the binaries:
// tests run side by side would share that one file and see each other's
// settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "test_files.h"

namespace {

class TIsolatedHome : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("QUILLMARK_HOME")) return;
    home_ = std::make_unique<qmk::test::TTempDir>();
    setenv("QUILLMARK_HOME", home_->Path().c_str(), 1);
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<qmk::test::TTempDir> home_;
};

[[maybe_unused]] ::testing::Environment* const kHome = ::testing::AddGlobalTestEnvironment(new TIsolatedHome);

}  // namespace
