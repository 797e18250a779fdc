// The add-files window hands its selection over in list order (or the
// folder tree's when the list has none) and remembers its folder and place;
// the properties window shows an item's rows and opens files without a shell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <fstream>

#include "compilation/bulk_adding.h"
#include "platform/text_codec.h"
#include "qt_test_app.h"
#include "ui/form_properties.h"
#include "ui/form_select_files.h"
#include "ui/form_select_folder.h"

using namespace qmk;

namespace {

std::vector<std::string> RootNames(compilation::TCompilation& compilation) {
  std::vector<std::string> names;
  for (const auto& child : compilation.Root().children) names.push_back(platform::Utf16ToUtf8(child->item.Name));
  return names;
}

QModelIndex Row(QTreeView* list, const QString& name) {
  auto* model = static_cast<QFileSystemModel*>(list->model());
  return model->index(model->rootPath() + "/" + name);
}

}  // namespace

TEST(FormSelectFilesDirectories, HandsOverTheSelectionInListOrder) {
  test::TestApp();
  QTemporaryDir dir;
  for (const char* name : {"c.txt", "a.txt", "b.txt", ".hidden"}) std::ofstream(dir.filePath(name).toStdString()) << name;
  QDir(dir.path()).mkdir("sub");
  compilation::TCompilation compilation;
  compilation::TBulkAdding bulk(compilation);
  config::TSettings settings;
  settings.SetText("2.0", dir.path().toStdString());
  settings.SetInt("2.1", 40);
  settings.SetInt("2.2", 0);  // a left of 0 centres the window
  settings.SetInt("2.3", 100);  // below the minimum height
  settings.SetInt("2.4", 0);

  ui::TFormSelectFilesDirectories form(compilation, bulk, settings);
  QSignalSpy added(&form, &ui::TFormSelectFilesDirectories::ItemsAdded);
  form.Open();
  EXPECT_EQ(form.Folder(), dir.path());
  EXPECT_EQ(form.size(), QSize(ui::TFormSelectFilesDirectories::kDesignedWidth, 300));
  form.show();
  QTreeView* list = form.FileList();
  // Hidden files are listed too.
  ASSERT_TRUE(test::WaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 5; }, 10000));
  test::WaitFor([] { return false; }, 300);  // let the list sort itself
  test::SaveScreenshot(form, "form_select_files");

  auto* selection = list->selectionModel();
  selection->select(Row(list, "c.txt"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  selection->select(Row(list, "a.txt"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  form.Add();
  EXPECT_EQ(RootNames(compilation), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_FALSE(bulk.Active());

  // A double click adds a single file, never a folder.
  emit list->doubleClicked(Row(list, "b.txt"));
  emit list->doubleClicked(Row(list, "sub"));
  EXPECT_EQ(RootNames(compilation), (std::vector<std::string>{"a.txt", "c.txt", "b.txt"}));
  EXPECT_EQ(added.count(), 2);
  EXPECT_EQ(form.Folder(), dir.filePath("sub"));

  // With nothing selected in the list the tree's folder is handed over.
  form.DeselectAll();
  form.Add();
  EXPECT_EQ(RootNames(compilation).back(), "sub");

  form.SelectAll();
  form.reject();
  EXPECT_EQ(settings.Text("2.0"), dir.filePath("sub").toStdString());
  EXPECT_EQ(settings.Int("2.4"), form.width());
  EXPECT_EQ(settings.Int("2.3"), form.height());

  // A stored folder that is gone leaves the browser where it was.
  settings.SetText("2.0", dir.filePath("gone").toStdString());
  ui::TFormSelectFilesDirectories again(compilation, bulk, settings);
  const QString start = again.Folder();
  again.Open();
  EXPECT_EQ(again.Folder(), start);
}

TEST(FormSelectFilesDirectories, WorksByKeyboardAlone) {
  test::TestApp();
  QTemporaryDir dir;
  for (const char* name : {"one.txt", "two.txt"}) std::ofstream(dir.filePath(name).toStdString()) << name;
  QDir(dir.path()).mkdir("other");
  compilation::TCompilation compilation;
  compilation::TBulkAdding bulk(compilation);
  config::TSettings settings;
  settings.SetText("2.0", dir.path().toStdString());
  ui::TFormSelectFilesDirectories form(compilation, bulk, settings);
  form.Open();
  form.show();
  form.activateWindow();
  QTreeView* list = form.FileList();
  ASSERT_TRUE(test::WaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 3; }, 10000));

  // Every button has an access key of its own.
  QSet<QChar> keys;
  const QList<QPushButton*> buttons = form.findChildren<QPushButton*>();
  ASSERT_GE(buttons.size(), 4);
  for (QPushButton* button : buttons) {
    const qsizetype amp = button->text().indexOf('&');
    ASSERT_GE(amp, 0) << button->text().toStdString();
    EXPECT_FALSE(keys.contains(button->text()[amp + 1].toLower())) << button->text().toStdString();
    keys.insert(button->text()[amp + 1].toLower());
  }

  // Enter in the path box opens the typed folder and adds nothing.
  auto* path = form.findChild<QLineEdit*>("EditPath");
  path->setFocus();
  path->setText(dir.filePath("other"));
  QTest::keyClick(path, Qt::Key_Return);
  EXPECT_EQ(form.Folder(), dir.filePath("other"));
  EXPECT_TRUE(compilation.Root().children.empty());
  path->setText(dir.path());
  QTest::keyClick(path, Qt::Key_Return);
  ASSERT_TRUE(test::WaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 3; }, 10000));

  // Select all in the list, Tab on to the buttons: the selection stays, and
  // Enter on the add button hands it over; Esc closes the window.
  list->setFocus();
  QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(list, Qt::Key_Tab);
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused->objectName(), "ButtonAdd");
  QTest::keyClick(focused, Qt::Key_Return);
  EXPECT_EQ(RootNames(compilation).size(), 3u);
  QTest::keyClick(focused, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
}

TEST(FormProperties, RowsForFilesAndFolders) {
  test::TestApp();
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("<i>box&/inner");
  std::ofstream(dir.filePath("<i>box&/inner/x.bin").toStdString()) << std::string(1234, 'x');
  std::ofstream(dir.filePath("notes.txt").toStdString()) << "hello";
  compilation::TCompilation compilation;
  compilation::TQueueNode* folder = compilation.AddPath(dir.filePath("<i>box&").toStdString());
  compilation::TQueueNode* file = compilation.AddPath(dir.filePath("notes.txt").toStdString());
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(file, nullptr);

  QList<QUrl> opened;
  auto* fileForm = new ui::TFormProperties(*file, nullptr, [&](const QUrl& url) {
    opened << url;
    return true;
  });
  EXPECT_EQ(fileForm->windowTitle(), "notes.txt");
  EXPECT_EQ(fileForm->findChild<QLabel*>("LabelSize")->text(), "5 bytes - 1 KB - 0.00 MB - 0.00 GB");
  EXPECT_EQ(fileForm->findChild<QLabel*>("LabelFiles"), nullptr);
  fileForm->show();
  test::SaveScreenshot(*fileForm, "form_properties_file");
  auto* run = fileForm->findChild<QToolButton*>("LabelRun");
  ASSERT_NE(run, nullptr);
  // Screen readers name the button by what it says.
  EXPECT_EQ(run->text(), "Run / Play with default Viewer / Player");
  EXPECT_EQ(run->accessibleName(), run->text());
  run->click();
  EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(dir.filePath("notes.txt"))});
  fileForm->close();

  ui::TFormProperties folderForm(*folder);
  EXPECT_EQ(folderForm.findChild<QToolButton*>("LabelRun"), nullptr);
  EXPECT_EQ(folderForm.findChild<QLabel*>("LabelName")->text(), "<i>box&");
  EXPECT_EQ(folderForm.findChild<QLabel*>("LabelName")->textFormat(), Qt::PlainText);
  EXPECT_EQ(folderForm.findChild<QLabel*>("LabelFiles")->text(), "1");
  EXPECT_EQ(folderForm.findChild<QLabel*>("LabelFolders")->text(), "1");
  EXPECT_TRUE(folderForm.findChild<QLabel*>("LabelSize")->text().startsWith("1,234 bytes - "));
  folderForm.show();
  test::SaveScreenshot(folderForm, "form_properties_folder");

  compilation::TQueueNode handMade;
  handMade.item.Name = u"New Folder";
  handMade.item.IsFolder = 1;
  ui::TFormProperties handMadeForm(handMade);
  EXPECT_EQ(handMadeForm.findChild<QLabel*>("LabelPath")->text(), "MANUALLY CREATED");
  EXPECT_EQ(ui::TFormProperties::ModifiedText(45000.5 + 1.0 / 86400 * 61), "15 03 2023 12:01:01");
}

