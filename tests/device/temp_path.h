// Scratch file names that stay apart when tests run in parallel processes.
#pragma once

#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace qmk::device::testing {

inline std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + name + "." + std::to_string(getpid());
}

}  // namespace qmk::device::testing
