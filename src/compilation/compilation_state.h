// Which of the main window's actions the compilation allows, as a pure
// function of the tree and the tree view's focus and selection, plus the
// totals texts that a refresh with totals logs and shows.
#pragma once

#include <string>
#include <vector>

#include "compilation/compilation.h"

namespace qmk::compilation {

struct TActionState {
  bool rename = false, newFolder = false, burn = false, saveProject = false, saveIso = false,
       deleteSelected = false, deleteAll = false, selectAll = false, collapseAll = false,
       expandAll = false, properties = false, print = false, burnAudio = false;
  std::string burnCaption;  // 2.78 with audio files present, else 2.14
  std::string burnHint;     // 2.79 / 2.15
};

TActionState RefreshCompilationState(const TTotals& totals, bool nodeFocused, bool anySelected);

struct TTotalsTexts {
  std::vector<std::string> logLines;  // 11.32, 11.31 and, with audio, 11.33
  std::string statusSize;             // 15.0
  std::string statusDuration;         // 15.1 with audio, else 15.2
};
TTotalsTexts TotalsTexts(const TTotals& totals);

}  // namespace qmk::compilation
