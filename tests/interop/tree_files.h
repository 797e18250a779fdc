// A folder tree as relative path -> bytes, for comparing what a reader
// extracted with what went in.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../engine/engine_test_util.h"

namespace qmk::test {

// Relative path -> bytes; an empty folder is its path with a "/" suffix.
using TFiles = std::map<std::string, std::string>;

inline TFiles ReadBack(const std::string& dir) {
  namespace fs = std::filesystem;
  TFiles files;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), dir).string();
    if (it->is_directory()) {
      if (fs::is_empty(it->path())) files[rel + "/"] = "";
    } else {
      files[rel] = ReadFile(it->path().string());
    }
  }
  return files;
}

// The files' contents, sorted, for trees whose names differ.
inline std::vector<std::string> Contents(const TFiles& files) {
  std::vector<std::string> out;
  for (const auto& [path, data] : files) {
    if (path.back() != '/') out.push_back(data);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline TFiles Prefixed(const TFiles& files, const std::string& prefix) {
  TFiles out;
  for (const auto& [p, d] : files) out[prefix + p] = d;
  return out;
}

}  // namespace qmk::test
