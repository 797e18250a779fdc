// The listing's HTML against golden files, and the rules that decide its
// cells: column widths, selection, the hand-made folder's path, audio
// durations, cell backgrounds and escaping of everything from outside.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "compilation/compilation.h"
#include "listing_fixture.h"
#include "localization/renderings.h"
#include "ui/listing_html.h"

using namespace qmk;

namespace {

// With QMK_UPDATE_GOLDEN set, the output first overwrites the golden file, so the comparison then
// passes by construction. Without it the file is only read, and a missing file yields an empty
// string.
std::string Golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(QMK_SOURCE_DIR) + "/tests/ui/golden/" + name;
  if (std::getenv("QMK_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << actual;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fixes the screen font name used to build the default settings, so the defaults do not vary with
// the machine's screen font.
ui::TListingOptions Defaults() {
  config::TSettingsEnvironment environment;
  environment.screenFontName = "DejaVu Sans";
  return ui::ListingOptionsFromSettings(config::TSettings(environment));
}

class ListingHtml : public ::testing::Test {
 protected:
  void SetUp() override {
    // "," groups thousands and "." marks decimals, as in the expected texts such as "33.38 MB".
    localization::SetDefaultNumberFormat({",", "."});
    test::FillListingTree(compilation);
  }
  compilation::TCompilation compilation;
};

}  // namespace

TEST_F(ListingHtml, GoldenFiles) {
  struct TCase {
    const char* golden;
    std::vector<ui::TListingKind> shown;
    bool selectedOnly;
    bool hostileStyle;
  };
  const TCase cases[] = {
      {"listing_hostile_3_columns.html", {ui::kListingName, ui::kListingPath, ui::kListingType}, false, true},
      {"listing_6_columns_audio.html",
       {ui::kListingName, ui::kListingPath, ui::kListingSize, ui::kListingType, ui::kListingModified,
        ui::kListingAttributes},
       false, false},
      {"listing_selected_none.html", {ui::kListingName}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    auto options = Defaults();
    // Every column is hidden first, so exactly the listed ones are shown.
    for (int kind = ui::kListingName; kind < ui::kListingKindCount; ++kind) options.styles[kind].shown = false;
    for (auto kind : c.shown) options.styles[kind].shown = true;
    options.selectedOnly = c.selectedOnly;
    std::string documentTitle = "Disc 1 150323 15/03/2023 12:00:00:000";
    // Each outside value here carries markup. The three finds after the build prove that none
    // reaches the page unescaped; the "<b>" one covers the folder name.
    if (c.hostileStyle) {
      options.title = "</td></tr></table><script>alert('t')</script>";
      options.styles[ui::kListingName].face = "Arial\"><img src=x onerror=alert(1)>";
      options.styles[ui::kListingName].bold = true;
      options.styles[ui::kListingName].underline = true;
      options.styles[ui::kListingPath].align = ui::TListingAlign::Right;
      options.useImage = true;
      options.imageFile = "/pics/\"><script>.png";
      documentTitle = "</title><script>alert(2)</script>";
    }
    std::string html = ui::BuildListingHtml(compilation.Root(), options, documentTitle, {}, c.hostileStyle);
    EXPECT_EQ(html, Golden(c.golden, html));
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
  }
}

TEST_F(ListingHtml, CellsFollowTheOptions) {
  auto options = Defaults();
  // Three columns are 33 % wide, six are 16 %, none leaves rows without cells.
  options.styles[ui::kListingPath].shown = options.styles[ui::kListingType].shown = true;
  std::string three = ui::BuildListingHtml(compilation.Root(), options, "t", {}, false);
  EXPECT_NE(three.find("width=\"33%\""), std::string::npos);
  // The hand-made folder has an empty path, and its cell shows this text instead.
  EXPECT_NE(three.find(">MANUALLY CREATED<"), std::string::npos);
  for (int kind = ui::kListingName; kind < ui::kListingKindCount; ++kind) options.styles[kind].shown = true;
  std::string six = ui::BuildListingHtml(compilation.Root(), options, "t", {}, false);
  EXPECT_NE(six.find("width=\"16%\""), std::string::npos);
  // 35000000 bytes / 1048576 gives 33.38 MB, and 205.5 seconds is written 3.25.500.
  EXPECT_NE(six.find(">33.38 MB - 3.25.500<"), std::string::npos);
  for (int kind = ui::kListingName; kind < ui::kListingKindCount; ++kind) options.styles[kind].shown = false;
  std::string none = ui::BuildListingHtml(compilation.Root(), options, "t", {}, false);
  // With no columns shown, each row is an empty tr pair.
  EXPECT_NE(none.find("<tr>\n</tr>\n<tr>\n</tr>"), std::string::npos);

  // White title text on black over a white page keeps the black cell; a white
  // cell on a coloured page is left unpainted.
  options = Defaults();
  std::string titled = ui::BuildListingHtml(compilation.Root(), options, "t", {}, false);
  EXPECT_NE(titled.find("width=\"100%\" bgcolor=\"#000000\"><font style=\"font-size:8pt\" color=\"#FFFFFF\""),
            std::string::npos);
  // The colour is read with red in the low byte, so 0x0000FF becomes #FF0000.
  options.pageColour = 0x0000FF;  // red
  std::string red = ui::BuildListingHtml(compilation.Root(), options, "t", {}, false);
  EXPECT_NE(red.find("bgcolor=\"#FF0000\">"), std::string::npos);
  EXPECT_NE(red.find("width=\"100%\" ><font style=\"font-size:8pt\" color=\"#000000\""), std::string::npos);
}

TEST_F(ListingHtml, SelectedRowsOnlyAndMissingPicture) {
  auto options = Defaults();
  options.selectedOnly = true;
  options.useImage = true;
  options.imageFile = "/nowhere.png";
  // The third child of the root is song.mp3; only it passes the selection callback.
  const compilation::TQueueNode* song = compilation.Root().children[2].get();
  std::string html = ui::BuildListingHtml(
      compilation.Root(), options, "t", [&](const compilation::TQueueNode& node) { return &node == song; }, false);
  EXPECT_NE(html.find(">song.mp3<"), std::string::npos);
  EXPECT_EQ(html.find(">New Folder<"), std::string::npos);
  // A picture file that does not exist adds no background attribute, and the body keeps its plain
  // colour.
  EXPECT_EQ(html.find("background="), std::string::npos);
  EXPECT_NE(html.find("<body topmargin=\"0\" leftmargin=\"0\"  bgcolor=\"#FFFFFF\">"), std::string::npos);
}

TEST(ListingOptions, StoredValuesRoundTrip) {
  config::TSettings settings;
  auto options = ui::ListingOptionsFromSettings(settings);
  EXPECT_TRUE(options.styles[ui::kListingTitle].shown);
  EXPECT_EQ(options.styles[ui::kListingPath].background, 65535);
  options.styles[ui::kListingAttributes].align = ui::TListingAlign::Right;
  options.styles[ui::kListingAttributes].italic = true;
  options.styles[ui::kListingPath].align = ui::TListingAlign::Centre;
  options.selectedOnly = true;
  ui::StoreListingOptions(options, settings);
  EXPECT_EQ(settings.Int("8.64"), 2);
  EXPECT_TRUE(settings.Bool("8.62"));
  EXPECT_EQ(settings.Int("8.28"), 1);
  EXPECT_EQ(settings.Int("8.0"), 1);
}
