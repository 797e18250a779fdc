// Toolbar customisation and the drop window: the stored layout and the main
// toolbar follow every change; drops add in the order of a drop; the drop
// window always comes back fully on screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUrl>
#include <fstream>

#include "compilation/bulk_adding.h"
#include "platform/text_codec.h"
#include "qt_test_app.h"
#include "ui/form_customize_toolbar.h"
#include "ui/form_drop.h"
#include "ui/toolbar_layout.h"

using namespace qmk;

namespace {

// A stand-in for the main window's actions, named as the main window names them.
struct TActionOwner : QWidget {
  // Creates one action per toolbar button, parented to this widget so they go away with it. The
  // object name is the full action name, which the toolbar assertions compare; the text drops the
  // first six characters, so "ActionBurnISO" shows as "BurnISO", as the Available list expects.
  // Each icon is a 32x32 fill whose hue is number*37 mod 360, e.g. button 4 gets hue 148, so
  // neighbouring buttons look different in screenshots.
  TActionOwner() {
    for (const auto& button : ui::ToolbarButtons()) {
      auto* action = new QAction(QString(button.action).mid(6), this);
      action->setObjectName(button.action);
      QPixmap image(32, 32);
      image.fill(QColor::fromHsv((button.number * 37) % 360, 160, 200));
      action->setIcon(QIcon(image));
    }
  }
};

// Object names of the toolbar's actions in toolbar order, so checks compare action names rather
// than display text.
QStringList ToolbarNames(QToolBar& toolbar) {
  QStringList names;
  for (QAction* action : toolbar.actions()) names << action->objectName();
  return names;
}

// Names of the compilation root's direct children in tree order, converted from UTF-16 so they
// compare with plain std::string expectations.
std::vector<std::string> RootNames(compilation::TCompilation& compilation) {
  std::vector<std::string> names;
  for (const auto& child : compilation.Root().children) names.push_back(platform::Utf16ToUtf8(child->item.Name));
  return names;
}

// Sends a drag-enter and then a drop of the given URLs straight to the widget. The enter must be
// accepted first; if it is not, the ASSERT returns from this helper only, no drop is sent, and the
// test then fails on its own expectations.
void Drop(QWidget& target, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &drop);
}

}  // namespace

TEST(ToolbarLayout, ParseSkipsWhatNamesNoButton) {
  EXPECT_EQ(ui::ParseToolbarLayout(ui::kDefaultToolbarLayout).size(), 12u);
  // Only entries that name a known button survive: " x", 21, 99, -1, "4x" and the empty entry
  // yield nothing, "3 " is still read as 3 despite its trailing space, and the second 2 is dropped
  // as a repeat.
  EXPECT_EQ(ui::ParseToolbarLayout("2; x;21;;99;3 ;-1;4x;2"), (std::vector<int>{2, 3}));
  EXPECT_EQ(ui::ParseToolbarLayout(""), std::vector<int>{});
  // Joining puts ';' between the numbers and adds no trailing separator.
  EXPECT_EQ(ui::JoinToolbarLayout({2, 36, 0}), "2;36;0");
}

TEST(FormCustomizeEasyToolbar, EveryChangeRewritesTheLayoutAndTheToolbar) {
  test::TestApp();
  config::TSettings settings;
  TActionOwner owner;
  QToolBar toolbar;
  // Starts the toolbar from the stored layout, which on fresh settings holds the twelve default
  // buttons.
  ui::ApplyToolbarLayout(&toolbar, &owner, QString::fromStdString(settings.Text("0.12")));
  ASSERT_EQ(toolbar.actions().size(), 12);
  ui::TFormCustomizeEasyToolbar form(settings, &owner);
  // Applies every layout the form emits to the toolbar, so each edit below can be checked both in
  // the settings and on the toolbar.
  QObject::connect(&form, &ui::TFormCustomizeEasyToolbar::ToolbarLayoutChanged, &toolbar,
                   [&](const QString& layout) { ui::ApplyToolbarLayout(&toolbar, &owner, layout); });
  EXPECT_EQ(form.Current()->count(), 12);
  EXPECT_EQ(form.Available()->count(), 14);
  EXPECT_EQ(form.Available()->item(0)->text(), "BurnISO");  // hidden buttons in the toolbar's order
  form.show();
  test::SaveScreenshot(form, "form_customize_toolbar");

  // Add: the focused available row goes just after the focused current row.
  form.Available()->setCurrentRow(0);
  form.Current()->setCurrentRow(0);
  // With row 0 focused in both lists, BurnISO (4) lands just after Burn (2), so 4 becomes the
  // second stored entry and ActionBurnISO the second toolbar action.
  form.Add();
  EXPECT_EQ(settings.Text("0.12"), "2;4;3;7;32;0;1;9;10;22;24;34;11");
  EXPECT_EQ(ToolbarNames(toolbar).mid(0, 3), (QStringList{"ActionBurn", "ActionBurnISO", "ActionBurnAudio"}));
  // Remove without a focused available row puts the button at the end.
  form.Available()->setCurrentItem(nullptr);
  form.Current()->setCurrentRow(0);
  // Burn (2) leaves the layout and goes to the end of the Available list, and the toolbar is back
  // to twelve actions.
  form.Remove();
  EXPECT_EQ(settings.Text("0.12"), "4;3;7;32;0;1;9;10;22;24;34;11");
  EXPECT_EQ(form.Available()->item(form.Available()->count() - 1)->text(), "Burn");
  EXPECT_EQ(toolbar.actions().size(), 12);

  // Reordering by drag: the selected rows land before or after the target row.
  form.Current()->clearSelection();
  form.Current()->item(0)->setSelected(true);
  form.Current()->item(2)->setSelected(true);
  // Rows 0 and 2 hold 4 and 7. With them taken out, target row 4 (button 0) stays where it is, and
  // true puts them after it in their old order, giving 3;32;0;4;7;1 and so on.
  form.Current()->MoveSelectedRows(4, true);
  EXPECT_EQ(settings.Text("0.12"), "3;32;0;4;7;1;9;10;22;24;34;11");
  // The selection still holds 4 and 7; a target of -1 moves them to the end, so the last toolbar
  // action becomes ActionEraseDisc, button 7.
  form.Current()->MoveSelectedRows(-1, false);
  EXPECT_EQ(settings.Text("0.12"), "3;32;0;1;9;10;22;24;34;11;4;7");
  EXPECT_EQ(ToolbarNames(toolbar).back(), "ActionEraseDisc");

  // A drop from another widget changes nothing.
  QMimeData foreign;
  foreign.setText("x");
  // The data carries only text, not rows of the list itself, so this drop onto the viewport leaves
  // the layout as it was.
  QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.Current()->viewport(), &drop);
  EXPECT_EQ(settings.Text("0.12"), "3;32;0;1;9;10;22;24;34;11;4;7");

  // Reset writes kDefaultToolbarLayout back, and both the toolbar and the Current list follow it.
  form.Reset();
  EXPECT_EQ(settings.Text("0.12"), std::string(ui::kDefaultToolbarLayout));
  EXPECT_EQ(toolbar.actions().size(), 12);
  EXPECT_EQ(form.Current()->count(), 12);
}

TEST(FormDrop, DropsAddSecondToLastThenFirst) {
  test::TestApp();
  QTemporaryDir dir;
  // Writes the text to a new file in the temporary folder and returns its file URL; the default
  // content keeps every file non-empty.
  auto make = [&](const QString& name, const std::string& text = "x") {
    std::ofstream(dir.filePath(name).toStdString()) << text;
    return QUrl::fromLocalFile(dir.filePath(name));
  };
  const QUrl a = make("a.txt"), b = make("b.txt"), c = make("c.txt");
  QDir(dir.path()).mkdir("folder");
  // The folder's URL ends in a slash, yet its expected name below is plain "folder".
  const QUrl folder = QUrl::fromLocalFile(dir.filePath("folder") + "/");
  const QUrl list1 = make("one.m3u", "a.txt\n# comment\n"), list2 = make("two.m3u", "c.txt\n");

  struct TCase {
    QList<QUrl> dropped;
    std::vector<std::string> added;
  };
  // With plain files the second-to-last item comes first and the first item last, so a,b,c gives
  // b,c,a. When every item is a playlist, their entries are added in list order and "#" lines are
  // skipped; a playlist dropped together with a plain file is added as a file.
  const TCase cases[] = {
      {{a, b, c}, {"b.txt", "c.txt", "a.txt"}},
      {{folder, a}, {"a.txt", "folder"}},
      {{list1, list2}, {"a.txt", "c.txt"}},
      {{list1, b}, {"b.txt", "one.m3u"}},
  };
  // Each case gets its own compilation, bulk adder and settings, so earlier drops never show up in
  // later root names.
  for (const auto& c : cases) {
    compilation::TCompilation compilation;
    compilation::TBulkAdding bulk(compilation);
    config::TSettings settings;
    ui::TFormDrop form(compilation, bulk, settings);
    QSignalSpy added(&form, &ui::TFormDrop::ItemsAdded);
    Drop(form, c.dropped);
    EXPECT_EQ(RootNames(compilation), c.added);
    // There is one ItemsAdded per drop, however many items it held, and the bulk adder is already
    // idle when Drop returns, so the label shows the final file total.
    EXPECT_EQ(added.count(), 1);
    EXPECT_FALSE(bulk.Active());
    EXPECT_EQ(form.findChild<QLabel*>("LabelFiles")->text().toInt(), compilation.Totals().files);
  }
}

TEST(FormDrop, KeptFullyOnScreen) {
  const QRect screen(0, 0, 1920, 1080);
  // The clamping cases put x at most at 1782 and y at most at 1020 on a 1920x1080 screen, where
  // the window's right and bottom edges meet the screen's.
  const QSize size(ui::TFormDrop::kWidth, ui::TFormDrop::kHeight);
  struct TCase {
    QPoint stored, shown;
  };
  // Far negative values, down to INT32_MIN / 2, clamp to 0.
  const TCase cases[] = {
      {{100, 200}, {100, 200}},       {{5000, 200}, {1782, 200}},     {{-300, -40}, {0, 0}},
      {{100, 99999}, {100, 1020}},    {{1900, 1070}, {1782, 1020}},   {{INT32_MIN / 2, 50}, {0, 50}},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::PlaceFullyOnScreen(c.stored, size, screen, screen), c.shown);
  // With no rectangle for the stored point, the window is centred on the fallback screen; 891 and
  // 510 leave equal margins on both sides for the size the clamping cases imply.
  EXPECT_EQ(ui::PlaceFullyOnScreen({5000, 5000}, size, std::nullopt, screen), QPoint(891, 510));

  test::TestApp();
  compilation::TCompilation compilation;
  compilation::TBulkAdding bulk(compilation);
  config::TSettings settings;
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Three stored points on the real screen: far bottom-right, far top-left, and the right edge
  // just above the top. Each opened window must lie inside the available area.
  for (QPoint stored : {QPoint(99999, 99999), QPoint(-99999, -99999), QPoint(area.right(), area.top() - 5)}) {
    // The test writes x under 4.1 and y under 4.0 and reads them back the same way after closing.
    settings.SetInt("4.1", stored.x());
    settings.SetInt("4.0", stored.y());
    ui::TFormDrop form(compilation, bulk, settings);
    form.Open();
    EXPECT_TRUE(area.contains(form.geometry())) << stored.x() << "," << stored.y();
    form.close();
    // Closing stores the position that was shown, so the clamped point is where the next open
    // starts.
    EXPECT_EQ(settings.Int("4.1"), form.x());
    EXPECT_EQ(settings.Int("4.0"), form.y());
  }
}

TEST(FormDrop, Screenshot) {
  test::TestApp();
  QTemporaryDir dir;
  // A 300000-byte file is added before the form opens, so the files label must read 1.
  std::ofstream(dir.filePath("song.bin").toStdString()) << std::string(300000, 'x');
  compilation::TCompilation compilation;
  compilation::TBulkAdding bulk(compilation);
  config::TSettings settings;
  compilation.AddPath(dir.filePath("song.bin").toStdString());
  ui::TFormDrop form(compilation, bulk, settings);
  form.Open();
  test::SaveScreenshot(form, "form_drop");
  EXPECT_EQ(form.findChild<QLabel*>("LabelFiles")->text(), "1");
  form.close();
}
