// A recording host and a scripted duration probe for the compilation tests.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "../test_files.h"
#include "compilation/compilation.h"
#include "platform/text_codec.h"

namespace qmk::test {

class TRecordingHost : public compilation::ICompilationHost {
 public:
  void LogLine(const std::string& text) override { lines.push_back(text); }
  bool BurnInProgress() const override { return burning; }
  void ShowTree() override { ++treeShown; }
  std::vector<std::string> lines;
  bool burning = false;
  int treeShown = 0;
};

// Durations by path; "throw" for paths in `failing`.
class TScriptedProbe : public compilation::IDurationProbe {
 public:
  double GetAudioDuration(const std::string& path) override {
    if (failing.count(path)) throw std::runtime_error("probe failed");
    auto it = seconds.find(path);
    return it == seconds.end() ? -1.0 : it->second;
  }
  std::map<std::string, double> seconds;
  std::map<std::string, bool> failing;
};

inline std::string Utf8(const std::u16string& s) {
  return platform::Utf16ToUtf8(s);
}

// Names of a node's children, "/" after folders, for compact expectations.
inline std::string Children(const compilation::TQueueNode& node) {
  std::string out;
  for (const auto& c : node.children) {
    if (!out.empty()) out += ",";
    out += Utf8(c->item.Name) + (c->IsFolder() ? "/" : "");
  }
  return out;
}

}  // namespace qmk::test
