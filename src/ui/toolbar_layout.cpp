/*
 * Holds the fixed table of toolbar buttons and converts between a layout string of
 * semicolon-separated numbers and the list of numbers it names. ParseToolbarLayout checks each
 * number against ToolbarButtons(), so only numbers in that table survive, and JoinToolbarLayout
 * writes a list back in the same form.
 */
#include "ui/toolbar_layout.h"

#include <algorithm>
#include <charconv>

namespace qmk::ui {

const std::vector<TToolbarButton>& ToolbarButtons() {
  // Built once on first call; the numbers have gaps (12, 13, 15 to 21, 26, 33 are absent), and any
  // layout entry naming one of those is dropped when parsed.
  static const std::vector<TToolbarButton> kButtons = {
      {0, "ActionShowDrop"},         {1, "ActionAddFilesDirs"},  {2, "ActionBurn"},
      {3, "ActionBurnAudio"},        {4, "ActionBurnISO"},       {5, "ActionSaveISO"},
      {6, "ActionImportSession"},    {7, "ActionEraseDisc"},     {8, "ActionDiscInfo"},
      {9, "ActionEject"},            {10, "ActionLoad"},         {11, "ActionSettings"},
      {14, "ActionCheckCDBurner"},   {22, "ActionDeleteSelected"}, {23, "ActionDeleteAll"},
      {24, "ActionRename"},          {25, "ActionNewFolder"},    {27, "ActionSelectAll"},
      {28, "ActionCollapseAll"},     {29, "ActionExpandAll"},    {30, "ActionProperties"},
      {31, "ActionPrint"},           {32, "ActionNewProject"},   {34, "ActionPaste"},
      {35, "ActionLoadProject"},     {36, "ActionSaveProject"},
  };
  return kButtons;
}

std::vector<int> ParseToolbarLayout(std::string_view layout) {
  std::vector<int> numbers;
  while (!layout.empty()) {
    auto end = layout.find(';');
    std::string_view entry = layout.substr(0, end);
    // Without a further ';' the rest becomes empty, which ends the loop after this entry; "2;"
    // therefore yields just 2.
    layout = end == std::string_view::npos ? std::string_view() : layout.substr(end + 1);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    int number = 0;
    auto [ptr, error] = std::from_chars(entry.data(), entry.data() + entry.size(), number);
    // Only spaces are trimmed, so tabs make an entry fail; empty entries from ";;" and trailing
    // text as in "3x" are skipped.
    if (error != std::errc() || ptr != entry.data() + entry.size() || entry.empty()) continue;
    // A button shows once, where the layout first names it.
    if (std::find(numbers.begin(), numbers.end(), number) != numbers.end()) continue;
    // Linear search of the button table; the number is kept only if some button carries it.
    for (const auto& button : ToolbarButtons()) {
      if (button.number == number) {
        numbers.push_back(number);
        break;
      }
    }
  }
  return numbers;
}

std::string JoinToolbarLayout(const std::vector<int>& numbers) {
  std::string text;
  // An empty list gives an empty string; {2, 3} gives "2;3".
  for (std::size_t i = 0; i < numbers.size(); ++i) text += (i ? ";" : "") + std::to_string(numbers[i]);
  return text;
}

}  // namespace qmk::ui
