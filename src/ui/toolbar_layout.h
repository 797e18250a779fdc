// The main toolbar's layout: the numbers of the visible buttons in display
// order, stored as "2;3;7;...". Shared by the main window, which shows the
// buttons, and the customisation window, which edits them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qmk::ui {

inline constexpr std::string_view kDefaultToolbarLayout = "2;3;7;32;0;1;9;10;22;24;34;21;11";

// A toolbar button: its number in the layout and the action it shows.
struct TToolbarButton {
  int number;
  const char* action;
};
// Every button the toolbar can show, in the toolbar's own order.
const std::vector<TToolbarButton>& ToolbarButtons();

// The layout's numbers that name a button, in order, each once; other
// entries are skipped.
std::vector<int> ParseToolbarLayout(std::string_view layout);
std::string JoinToolbarLayout(const std::vector<int>& numbers);

}  // namespace qmk::ui
