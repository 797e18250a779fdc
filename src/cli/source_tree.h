// Collects the paths given on the command line into a compilation-like tree
// with the program's adding rules, and hands it to the data engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/component/disc_forge_pro.h"

namespace qmk::cli {

struct TSourceItem {
  std::u16string name;   // name on the disc
  std::string path;      // source path (UTF-8)
  bool isFolder = false;
  uint64_t size = 0;
  std::vector<std::unique_ptr<TSourceItem>> children;
};

class TSourceTree {
 public:
  // Log lines (renames, refused files) go to `log`.
  explicit TSourceTree(std::function<void(const std::string&)> log) : log_(std::move(log)) {}

  // Adds a path at the root the way a dropped item is added. False when the
  // path does not exist.
  bool AddPath(const std::string& path);

  uint32_t FilesAdded() const { return files_; }
  uint32_t FoldersAdded() const { return folders_; }

  // Hands the tree over depth first: CreateFolder for folders, AddFile for
  // files with an empty short name. Returns false with `failedPath` set when
  // a source cannot be opened.
  bool HandOver(engine::TDiscForgePro& forge, std::string& failedPath) const;

 private:
  void AddFile(TSourceItem& parent, const std::string& path, uint64_t size);
  void AddFolder(TSourceItem& parent, const std::string& path, std::vector<std::pair<uint64_t, uint64_t>>& chain);

  TSourceItem root_{u"", "", true, 0, {}};
  std::function<void(const std::string&)> log_;
  uint32_t files_ = 0;
  uint32_t folders_ = 0;
};

// Text of the refusal of a file over 4294967296 bytes.
std::string FileTooLargeText(const std::string& path);

}  // namespace qmk::cli
