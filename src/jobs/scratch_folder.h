// A private folder for the scratch files of one job: a name no one else
// has, mode 0700, in the system's temporary folder, removed with whatever
// is left in it when the job ends.
#pragma once

#include <string>

namespace qmk::jobs {

class TScratchFolder {
 public:
  TScratchFolder() = default;
  ~TScratchFolder();
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  // Makes "<temporary folder>/<prefix>XXXXXX"; false when it cannot.
  bool Create(const std::string& prefix);
  // The folder without a trailing slash; empty before Create.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace qmk::jobs
