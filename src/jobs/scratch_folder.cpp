#include "jobs/scratch_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace qmk::jobs {

namespace fs = std::filesystem;

TScratchFolder::~TScratchFolder() {
  if (path_.empty()) return;
  // The folder is ours alone (mkdtemp made it 0700), so everything in it is
  // the job's; links inside are removed, never followed.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

bool TScratchFolder::Create(const std::string& prefix) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return false;
  path_ = buffer.data();
  return true;
}

}  // namespace qmk::jobs
