// A scratch folder per test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qmk::test {

class TTempFolder {
 public:
  // mkdtemp replaces the six X characters in pattern's own buffer and creates the folder with
  // owner-only access.
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qmk-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  // Owner permissions come back first so folders a test made read-only can be emptied; errors go
  // to ec so the destructor never throws.
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace qmk::test
