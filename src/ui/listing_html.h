// The printed listing of the compilation as an HTML document: a pure
// function of the tree, the selection and the formatting options, so the
// print window, its preview and the tests all read the same text. Every
// text that comes from outside (names, paths, types, the title, font names,
// the background picture's path) is escaped, so a file named like markup
// cannot change the listing.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "compilation/compilation.h"
#include "config/settings.h"

namespace qmk::ui {

enum class TListingAlign { Left = 0, Centre = 1, Right = 2 };

// One row kind of the listing: the title line or a column.
struct TListingStyle {
  bool shown = false;
  int colour = 0;              // system colour value: red in the low byte
  std::string face;
  int size = 8;
  int background = 0xFFFFFF;
  bool bold = false, italic = false, underline = false;
  TListingAlign align = TListingAlign::Left;
};

// The row kinds in the order of the listing's columns.
enum TListingKind { kListingTitle, kListingName, kListingPath, kListingSize, kListingType,
                    kListingModified, kListingAttributes, kListingKindCount };

struct TListingOptions {
  bool selectedOnly = false;
  std::string title = "Compilation Title";
  int border = 1, padding = 1, spacing = 1;
  int pageColour = 0xFFFFFF;
  bool useImage = false;       // not stored: off whenever the window opens
  std::string imageFile;
  bool showFolderSizes = true;  // the main window's folder-size option
  std::array<TListingStyle, kListingKindCount> styles;
};

// The configuration keys of a row kind: shown, colour, face, size,
// background, bold, italic, underline, alignment.
std::array<std::string, 9> ListingStyleKeys(TListingKind kind);

// Options from the stored values, and back (the image check box is not stored).
TListingOptions ListingOptionsFromSettings(const config::TSettings& settings);
void StoreListingOptions(const TListingOptions& options, config::TSettings& settings);

// &, <, >, " and ' as entities.
std::string EscapeHtml(std::string_view text);

// A system colour value (red low) as six upper-case hex digits RRGGBB.
std::string HtmlColour(int colour);

// Whether a node is selected in the main window's compilation list.
using TIsSelected = std::function<bool(const compilation::TQueueNode&)>;

// The whole document, one line per "\n". `documentTitle` is the expanded
// title with its time stamp; `imageExists` says whether the background
// picture can be used (a missing picture falls back to the colour).
std::string BuildListingHtml(const compilation::TQueueNode& root, const TListingOptions& options,
                             const std::string& documentTitle, const TIsSelected& isSelected,
                             bool imageExists);

}  // namespace qmk::ui
