// Which part of the program may include which: the windows and the
// command-line tool reach the engines only through the jobs, the document
// model knows no engine, and the engines know no front end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each key is the first folder below src, and its set lists the folders a file there may name at
// the start of a quoted include. A folder with no key fails the whole test, so a new top-level
// folder under src needs its own entry before anything else is checked.
const std::map<std::string, std::set<std::string>>& AllowedIncludes() {
  static const std::map<std::string, std::set<std::string>> allowed = {
      {"platform", {"platform"}},
      {"config", {"config", "platform"}},
      {"localization", {"localization", "config", "platform"}},
      {"compilation", {"compilation", "localization", "config", "platform"}},
      {"device", {"device", "platform", "quillmark"}},
      {"vrecorder", {"vrecorder", "platform", "quillmark"}},
      {"engine", {"engine", "device", "platform"}},
      {"audio", {"audio", "device", "engine", "platform", "quillmark"}},
      {"jobs", {"jobs", "audio", "engine", "device", "compilation", "localization", "config", "platform"}},
      {"cli", {"cli", "jobs", "compilation", "localization", "config", "platform"}},
      {"ui", {"ui", "jobs", "compilation", "localization", "config", "platform"}},
      {"app", {"app", "ui", "jobs", "compilation", "localization", "config", "platform"}},
  };
  return allowed;
}

// The folders a public jobs header may pull in: whoever includes it must
// not see the engines through it.
const std::set<std::string> kJobsPublicHeaderIncludes = {"jobs", "compilation", "localization", "config",
                                                         "platform"};
// Headers listed here are checked only against the wider jobs rule, so they may include the
// engines; every other header in jobs gets the narrower public check.
const std::set<std::string> kJobsPrivateHeaders = {"drive_engines.h", "hand_over.h", "engine_wait.h",
                                                   "write_completion.h", "apply_settings.h", "job_common.h",
                                                   "audio_cd_text.h", "decode_host.h"};

// Only quoted includes whose path starts with lowercase letters or underscores and then a slash
// count. "engine/iso/layout.h" yields "engine", while "../engine/x.h", "x.h" and angle-bracket
// includes yield nothing.
std::set<std::string> IncludedAreas(const fs::path& file) {
  static const std::regex include(R"re(^\s*#\s*include\s*"([a-z_]+)/)re");
  std::set<std::string> areas;
  std::ifstream in(file);
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, include)) areas.insert(m[1]);
  return areas;
}

}  // namespace

TEST(IncludeRules, EachAreaIncludesOnlyWhatItMayUse) {
  const fs::path src = fs::path(QMK_SOURCE_DIR) / "src";
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const fs::path& path = entry.path();
    if (path.extension() != ".h" && path.extension() != ".cpp") continue;
    // The first part of the path relative to src, so src/jobs/hand_over.h gives "jobs". A file
    // lying directly in src gives its own file name, which has no rule.
    const std::string area = fs::relative(path, src).begin()->string();
    const auto rule = AllowedIncludes().find(area);
    ASSERT_NE(rule, AllowedIncludes().end()) << "no include rule for the folder " << area;
    for (const std::string& used : IncludedAreas(path)) {
      EXPECT_TRUE(rule->second.count(used)) << fs::relative(path, src) << " includes " << used << "/";
    }
    // A public jobs header is checked a second time: jobs sources may use engine, audio and
    // device, but such a header may not, so that those folders stay hidden from whoever includes
    // it.
    if (area == "jobs" && path.extension() == ".h" && !kJobsPrivateHeaders.count(path.filename().string())) {
      for (const std::string& used : IncludedAreas(path))
        EXPECT_TRUE(kJobsPublicHeaderIncludes.count(used)) << fs::relative(path, src) << " exposes " << used << "/";
    }
    ++checked;
  }
  // Fails if QMK_SOURCE_DIR pointed at a tree with few or no sources, which would otherwise pass
  // with nothing checked.
  EXPECT_GT(checked, 100);
}
