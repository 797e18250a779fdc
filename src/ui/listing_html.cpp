/*
 * Turns the compilation tree into an HTML listing and moves the listing options to and from the
 * settings. ListingOptionsFromSettings and StoreListingOptions use the same keys per listing kind,
 * which ListingStyleKeys lays out. BuildListingHtml writes the page head, an optional one-cell
 * title table, then a single table whose rows EmitRows adds, with every cell built by Cell.
 * EscapeHtml guards each text placed in the page, and HtmlColour turns a stored colour into six
 * hex digits.
 */
#include "ui/listing_html.h"

#include "compilation/item_texts.h"

namespace qmk::ui {

namespace {

using compilation::TQueueNode;

// Listing kinds in column order, with the item text column each one shows.
constexpr int kColumnOf[kListingKindCount] = {-1,
                                              compilation::kColumnName,
                                              compilation::kColumnPath,
                                              compilation::kColumnSize,
                                              compilation::kColumnType,
                                              compilation::kColumnModified,
                                              compilation::kColumnAttributes};

// One table cell: horizontal and top alignment, a percentage width and an optional background,
// then a font tag with size, colour and escaped face around the escaped text and its style tags.
std::string Cell(const TListingStyle& style, int width, const std::string& text, bool pageHasImage,
                 int pageColour) {
  std::string align = style.align == TListingAlign::Centre  ? "align=\"center\""
                      : style.align == TListingAlign::Right ? "align=\"right\""
                                                            : "align=\"left\"";
  // White cells stay unpainted on a coloured page so the page shows through.
  std::string background;
  // A background is written only when the page has no image, and either the cell is not white or
  // the page itself is white. Only the low 24 bits count. For example, a white cell on a white
  // page gets bgcolor, while a white cell on a coloured page gets none.
  if (!pageHasImage && ((style.background & 0xFFFFFF) != 0xFFFFFF || (pageColour & 0xFFFFFF) == 0xFFFFFF))
    background = "bgcolor=\"#" + HtmlColour(style.background) + "\"";
  std::string open, close;
  // close is built by prepending, so bold plus italic gives <strong><em>text</em></strong>, with
  // the tags properly nested.
  if (style.bold) open += "<strong>", close = "</strong>" + close;
  if (style.italic) open += "<em>", close = "</em>" + close;
  if (style.underline) open += "<u>", close = "</u>" + close;
  return "<td " + align + " valign=\"top\" width=\"" + std::to_string(width) + "%\" " + background +
         "><font style=\"font-size:" + std::to_string(style.size) + "pt\" color=\"#" +
         HtmlColour(style.colour) + "\" face=\"" + EscapeHtml(style.face) + "\">" + open +
         EscapeHtml(text) + close + "</font></td>";
}

// Depth-first: each child's row comes before the rows of its own children. Recursion goes on under
// an unselected child, so selected items below it still appear. With selectedOnly set and no
// isSelected function, no row is written.
void EmitRows(const TQueueNode& node, const TListingOptions& options, const TIsSelected& isSelected,
              int width, bool pageHasImage, std::string& out) {
  for (const auto& child : node.children) {
    if (!options.selectedOnly || (isSelected && isSelected(*child))) {
      out += "<tr>\n";
      // Starts after the title kind, which BuildListingHtml writes as its own table.
      for (int kind = kListingName; kind < kListingKindCount; ++kind) {
        const TListingStyle& style = options.styles[kind];
        if (!style.shown) continue;
        out += Cell(style, width, compilation::ColumnText(*child, kColumnOf[kind], options.showFolderSizes),
                    pageHasImage, options.pageColour) +
               "\n";
      }
      out += "</tr>\n";
    }
    EmitRows(*child, options, isSelected, width, pageHasImage, out);
  }
}

}  // namespace

// The nine keys are, in order: shown, colour, face, size, background, bold, italic, underline and
// alignment, as both loaders below index them.
std::array<std::string, 9> ListingStyleKeys(TListingKind kind) {
  auto key = [](int n) { return "8." + std::to_string(n); };
  // The title, name and path keep their alignment apart from the rest of
  // their group; the later columns are nine keys in a row.
  switch (kind) {
    case kListingTitle: return {key(2), key(3), key(4), key(5), key(6), key(7), key(8), key(9), key(26)};
    case kListingName: return {key(10), key(11), key(12), key(13), key(14), key(15), key(16), key(17), key(27)};
    case kListingPath: return {key(18), key(19), key(20), key(21), key(22), key(23), key(24), key(25), key(28)};
    default: {
      // Kinds from size on take nine consecutive keys from 29. For example, kListingSize gets 8.29
      // to 8.37, and the kind after it gets 8.38 to 8.46.
      int first = 29 + 9 * (kind - kListingSize);
      std::array<std::string, 9> keys;
      for (int i = 0; i < 9; ++i) keys[i] = key(first + i);
      return keys;
    }
  }
}

TListingOptions ListingOptionsFromSettings(const config::TSettings& settings) {
  TListingOptions options;
  // Any value other than 1 means the whole tree.
  options.selectedOnly = settings.Int("8.0") == 1;
  options.title = settings.Text("8.1");
  options.border = settings.Int("8.65");
  options.padding = settings.Int("8.66");
  options.spacing = settings.Int("8.67");
  options.pageColour = settings.Int("8.68");
  options.imageFile = settings.Text("8.69");
  // Read from the general "0.9" key, which StoreListingOptions does not write.
  options.showFolderSizes = settings.Bool("0.9");
  for (int kind = 0; kind < kListingKindCount; ++kind) {
    auto keys = ListingStyleKeys(static_cast<TListingKind>(kind));
    TListingStyle& style = options.styles[kind];
    style.shown = settings.Bool(keys[0]);
    style.colour = settings.Int(keys[1]);
    style.face = settings.Text(keys[2]);
    style.size = settings.Int(keys[3]);
    style.background = settings.Int(keys[4]);
    style.bold = settings.Bool(keys[5]);
    style.italic = settings.Bool(keys[6]);
    style.underline = settings.Bool(keys[7]);
    int align = settings.Int(keys[8]);
    // 1 gives centre, 2 gives right, and any other value gives left.
    style.align = align == 1 ? TListingAlign::Centre : align == 2 ? TListingAlign::Right : TListingAlign::Left;
  }
  return options;
}

void StoreListingOptions(const TListingOptions& options, config::TSettings& settings) {
  settings.SetInt("8.0", options.selectedOnly ? 1 : 0);
  settings.SetText("8.1", options.title);
  settings.SetInt("8.65", options.border);
  settings.SetInt("8.66", options.padding);
  settings.SetInt("8.67", options.spacing);
  settings.SetInt("8.68", options.pageColour);
  settings.SetText("8.69", options.imageFile);
  for (int kind = 0; kind < kListingKindCount; ++kind) {
    auto keys = ListingStyleKeys(static_cast<TListingKind>(kind));
    const TListingStyle& style = options.styles[kind];
    settings.SetBool(keys[0], style.shown);
    settings.SetInt(keys[1], style.colour);
    settings.SetText(keys[2], style.face);
    settings.SetInt(keys[3], style.size);
    settings.SetInt(keys[4], style.background);
    settings.SetBool(keys[5], style.bold);
    settings.SetBool(keys[6], style.italic);
    settings.SetBool(keys[7], style.underline);
    settings.SetInt(keys[8], static_cast<int>(style.align));
  }
}

// Escapes the five characters that are special in HTML text and attribute values. It works byte by
// byte, so UTF-8 sequences pass through unchanged; for example, a<"b" becomes a&lt;&quot;b&quot;.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The low byte is red, then green, then blue, written as RRGGBB. For example, 0x0000FF gives
// "FF0000" and 0xFF0000 gives "0000FF". Bits above 24 are ignored.
std::string HtmlColour(int colour) {
  static const char kHex[] = "0123456789ABCDEF";
  unsigned value = static_cast<unsigned>(colour);
  unsigned bytes[3] = {value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF};  // red, green, blue
  std::string out;
  for (unsigned b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::string BuildListingHtml(const compilation::TQueueNode& root, const TListingOptions& options,
                             const std::string& documentTitle, const TIsSelected& isSelected,
                             bool imageExists) {
  int shown = 0;
  for (int kind = kListingName; kind < kListingKindCount; ++kind) shown += options.styles[kind].shown ? 1 : 0;
  // Integer share of 100 per shown column. For example, three columns get 33% each; with none
  // shown, the divisor becomes 1 instead of 0.
  const int width = 100 / (shown == 0 ? 1 : shown);
  // The image is used only when the options ask for it and the caller reports that the file
  // exists. In that case the body gets no bgcolor and no cell is painted.
  const bool pageHasImage = options.useImage && imageExists;
  const std::string imageAttribute =
      pageHasImage ? "background=\"" + EscapeHtml(options.imageFile) + "\"" : std::string();
  const std::string colourAttribute =
      pageHasImage ? std::string() : "bgcolor=\"#" + HtmlColour(options.pageColour) + "\"";
  const std::string tableStart = "<table border=\"" + std::to_string(options.border) + "\" cellpadding=\"" +
                                 std::to_string(options.padding) + "\" cellspacing=\"" +
                                 std::to_string(options.spacing) + "\" width=\"100%\">\n";

  std::string out = "<html>\n<head>\n<title>" + EscapeHtml(documentTitle) + "</title>\n</head>\n";
  out += "<body topmargin=\"0\" leftmargin=\"0\" " + imageAttribute + " " + colourAttribute + ">\n";
  const TListingStyle& title = options.styles[kListingTitle];
  if (title.shown) {
    out += tableStart + "<tr>\n" + Cell(title, 100, options.title, pageHasImage, options.pageColour) +
           "\n</tr>\n</table>\n";
  }
  out += tableStart;
  // Starts from the root's children, so the root itself never gets a row.
  EmitRows(root, options, isSelected, width, pageHasImage, out);
  out += "</table>\n</body>\n";
  return out;
}

}  // namespace qmk::ui
