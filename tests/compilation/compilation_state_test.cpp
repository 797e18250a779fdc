// Which actions the compilation enables, and the totals texts.
#include "compilation/compilation_state.h"

#include <gtest/gtest.h>

using namespace qmk::compilation;

namespace {

// Packs the thirteen flags in this fixed order, so that each expected string below is read
// position by position: rename, newFolder, burn, saveProject, saveIso, deleteSelected, deleteAll,
// selectAll, collapseAll, expandAll, properties, print, burnAudio.
std::string Flags(const TActionState& s) {
  std::string out;
  for (bool b :
       {s.rename, s.newFolder, s.burn, s.saveProject, s.saveIso, s.deleteSelected, s.deleteAll,
        s.selectAll, s.collapseAll, s.expandAll, s.properties, s.print, s.burnAudio})
    out += b ? '1' : '0';
  return out;
}

TEST(CompilationState, EnableRules) {
  TTotals none, data, audio;
  none.folders = 2;  // folders only count as empty
  data.files = 1;
  audio.files = 1;
  audio.anyAudio = true;
  struct TCase {
    TTotals totals;
    bool focused, selected;
    std::string flags, caption;
  } cases[] = {
      {none, true, true, "0100000000000", "Burn Data"},
      {data, true, true, "1111111111110", "Burn Data"},
      {data, false, false, "0111101111010", "Burn Data"},
      {data, false, true, "0111111111010", "Burn Data"},
      {audio, false, false, "0111101111011", "Burn Data or MP3 files"},
  };
  // Reading the cases: a tree of folders alone enables only newFolder. Without focus, rename and
  // properties turn off. Without a selection, deleteSelected also turns off. Audio turns on
  // burnAudio and changes the caption.
  for (const auto& c : cases) {
    auto s = RefreshCompilationState(c.totals, c.focused, c.selected);
    EXPECT_EQ(Flags(s), c.flags) << c.totals.files << c.focused << c.selected;
    EXPECT_EQ(s.burnCaption, c.caption);
  }
}

TEST(CompilationState, TotalsTexts) {
  TTotals t;
  t.files = 3;
  t.folders = 2;
  t.bytes = 2048;
  auto texts = TotalsTexts(t);
  ASSERT_EQ(texts.logLines.size(), 2u);
  // The count 5 is files plus folders (3 + 2), and 2048 bytes is shown as 2 KB.
  EXPECT_EQ(texts.logLines[0], "Total files/folders ( 5 )");
  EXPECT_EQ(texts.logLines[1], "Total size 2 KB");
  // Without audio the status line carries a warning. With audio, 125.25 s becomes a third log
  // line, "2 m 5 s 250 ms", and the status reuses it.
  EXPECT_EQ(texts.statusDuration, "Some files aren't AUDIO files");
  t.anyAudio = true;
  t.audioSeconds = 125.25;
  texts = TotalsTexts(t);
  ASSERT_EQ(texts.logLines.size(), 3u);
  EXPECT_EQ(texts.logLines[2], "Total audio duration 2 m 5 s 250 ms");
  EXPECT_EQ(texts.statusDuration, texts.logLines[2]);
}

}  // namespace
