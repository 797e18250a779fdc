// The compilation of a command-line job: the given paths added the way the
// program adds dropped items, or a saved project.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compilation/compilation.h"
#include "jobs/data_jobs.h"

namespace qmk::cli {

class TCliCompilationHost : public compilation::ICompilationHost {
 public:
  explicit TCliCompilationHost(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
  void LogLine(const std::string& text) override { log_(text); }

 private:
  std::function<void(const std::string&)> log_;
};

// Data jobs need no playing times, so nothing is probed while adding.
class TCliCompilation {
 public:
  explicit TCliCompilation(std::function<void(const std::string&)> log) : host_(std::move(log)), tree_(&host_) {}
  // Fills the compilation from `paths` or `project`; false (with the message
  // on standard error) when a path names nothing or the project cannot be read.
  bool Load(const std::vector<std::string>& paths, const std::string& project);
  compilation::TCompilation& Tree() { return tree_; }
  // The volume name a loaded project brings (empty for paths).
  const std::string& ProjectVolumeName() const { return volumeName_; }
  // The data job's parameters: the tree itself (the compilation is empty
  // afterwards), the bulk-adding counters, the project's volume name, no
  // questions asked.
  jobs::TDataJobParams DataJobParams(const jobs::TImageOverrides& overrides);

 private:
  TCliCompilationHost host_;
  compilation::TCompilation tree_;
  std::string volumeName_;
};

}  // namespace qmk::cli
