// What the audio job writes as CD-Text: tags or file names, the user's
// track edits before them, and a disc whose texts are too long for the
// lead-in keeps its titles.
#include "jobs/audio_cd_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qmk::jobs {
namespace {

class TLogHost : public IJobHost {
 public:
  std::string log;
  localization::TWarningAnswer ShowWarning(const localization::TWarningRequest&) override { return {}; }
  void LogLine(const std::string& text, bool) override { log += text + "\n"; }
  void LogHelpLink(const std::string&, THelpCategory) override {}
  void ShowMessage(const std::string&) override {}
  bool AskYesNo(const std::string&) override { return false; }
  void SetStatusText(const std::string&) override {}
  void ProgressOpen(TJobKind, const TProgressOptions&) override {}
  TProgressChoices ProgressChoices() override { return {}; }
  void ProgressClose() override {}
};

// The album's and the tracks' titles (the zeros after the last are padding).
std::vector<std::string> Titles(const std::vector<audio::TCdTextPack>& packs, size_t tracks = 60) {
  std::string stream;
  for (const auto& p : packs)
    if (p[0] == audio::kPackTitle) stream.append(reinterpret_cast<const char*>(p.data() + 4), 12);
  std::vector<std::string> titles;
  for (size_t at = 0, end; titles.size() <= tracks && (end = stream.find('\0', at)) != std::string::npos; at = end + 1)
    titles.push_back(stream.substr(at, end - at));
  return titles;
}

TEST(AudioCdText, EditsStandBeforeFileNamesAndTooMuchTextKeepsTheTitles) {
  audio::TCueBurner burner;
  burner.WriteMethod = audio::TWriteMethod::wmDAO;
  burner.CDTitle = "Album";
  std::vector<std::string> sources;
  for (int i = 0; i < 60; ++i) sources.push_back("/nowhere/Track number " + std::to_string(i) + ".wav");
  std::vector<compilation::TTrackEdit> edits(sources.size());
  edits[1].title = "Edited";
  edits[1].performer = "Someone";
  TLogHost host;
  PrepareCdText(host, burner, sources, edits);
  std::vector<std::string> titles = Titles(burner.CdTextPacks);
  ASSERT_GE(titles.size(), 3u);
  EXPECT_EQ(titles[0], "Album");
  EXPECT_EQ(titles[1], "Track number 0");
  EXPECT_EQ(titles[2], "Edited");
  EXPECT_TRUE(host.log.empty()) << host.log;

  // 60 tracks with long performers and songwriters: those go, the titles stay.
  for (auto& e : edits) {
    e.performer = std::string(30, 'p');
    e.title = std::string(30, 't');
  }
  PrepareCdText(host, burner, sources, edits);
  EXPECT_NE(host.log.find("songwriters are left out"), std::string::npos) << host.log;
  EXPECT_NE(host.log.find("performers are left out"), std::string::npos) << host.log;
  ASSERT_FALSE(burner.CdTextPacks.empty());
  titles = Titles(burner.CdTextPacks);
  ASSERT_EQ(titles.size(), 61u);
  EXPECT_EQ(titles[60], std::string(30, 't'));

  // Track at once: nothing for the lead-in, and the log says why.
  host.log.clear();
  burner.WriteMethod = audio::TWriteMethod::wmTAO;
  PrepareCdText(host, burner, sources, {});
  EXPECT_TRUE(burner.CdTextPacks.empty());
  EXPECT_NE(host.log.find("CD-Text needs disc-at-once"), std::string::npos) << host.log;
}

}  // namespace
}  // namespace qmk::jobs
