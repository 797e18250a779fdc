/*
 * Turns the compilation's totals and the tree view's focus and selection into the enabled state of
 * the main window's actions and the burn button's texts, and turns the totals into the log and
 * status-bar texts. Both functions read only their arguments and language texts.
 */
#include "compilation/compilation_state.h"

#include "localization/language_text.h"
#include "localization/renderings.h"

namespace qmk::compilation {

namespace {

// Sets the twelve action flags together; burnAudio is not one of them, so each path below sets it
// separately.
void SetTwelve(TActionState& s, bool on) {
  s.rename = s.newFolder = s.burn = s.saveProject = s.saveIso = s.deleteSelected = s.deleteAll =
      s.selectAll = s.collapseAll = s.expandAll = s.properties = s.print = on;
}

}  // namespace

TActionState RefreshCompilationState(const TTotals& totals, bool nodeFocused, bool anySelected) {
  using localization::GetLanguageText;
  TActionState s;
  // Without any file nothing can be burned, saved or printed, even when hand-made folders exist;
  // only a new folder stays possible.
  if (totals.files == 0) {
    SetTwelve(s, false);
    s.newFolder = true;
    s.burnAudio = false;
    s.burnCaption = GetLanguageText("2", "14");
    s.burnHint = GetLanguageText("2", "15");
    return s;
  }
  if (nodeFocused) {
    SetTwelve(s, true);
  } else {
    // Without a focused node, rename and properties stay off, and deleting the selection depends
    // only on whether anything is selected.
    SetTwelve(s, false);
    s.newFolder = s.burn = s.saveProject = s.print = s.saveIso = s.selectAll = s.deleteAll =
        s.collapseAll = s.expandAll = true;
    s.deleteSelected = anySelected;
  }
  s.burnAudio = totals.anyAudio;
  s.burnCaption = GetLanguageText("2", totals.anyAudio ? "78" : "14");
  s.burnHint = GetLanguageText("2", totals.anyAudio ? "79" : "15");
  return s;
}

TTotalsTexts TotalsTexts(const TTotals& totals) {
  using localization::GetLanguageTextWithValues;
  TTotalsTexts t;
  // A negative byte total is rendered as zero.
  auto sizes =
      localization::SizeValues(static_cast<std::uint64_t>(totals.bytes < 0 ? 0 : totals.bytes));
  t.logLines.push_back(GetLanguageTextWithValues(
      "11", "32", {"<#filesdirectories>=" + std::to_string(totals.Nodes())}));
  t.logLines.push_back(GetLanguageTextWithValues("11", "31", sizes));
  t.statusSize = GetLanguageTextWithValues("15", "0", sizes);
  if (totals.anyAudio) {
    auto durations = localization::DurationValues(totals.audioSeconds);
    t.logLines.push_back(GetLanguageTextWithValues("11", "33", durations));
    t.statusDuration = GetLanguageTextWithValues("15", "1", durations);
  } else {
    t.statusDuration = GetLanguageTextWithValues("15", "2", {});
  }
  return t;
}

}  // namespace qmk::compilation
