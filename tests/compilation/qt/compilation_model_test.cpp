// The tree view's model on the offscreen platform: structure checked by Qt's
// model tester, column texts, renaming through the rules, moves and drops.
#include "compilation/qt/compilation_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTreeView>
#include <QUrl>
#include <filesystem>
#include <map>
#include <tuple>

#include "../../test_files.h"
#include "compilation/item_texts.h"
#include "compilation/project_file.h"

using namespace qmk::compilation;
using qmk::test::TTempDir;
using qmk::test::WriteFile;

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "qmk_compilation_qt_tests";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

struct CompilationModel : ::testing::Test {
  void SetUp() override {
    App();
    WriteFile(tmp / "src/b.txt", std::string(1025 * 1024, 'b'));
    WriteFile(tmp / "src/a.txt", "a");
    WriteFile(tmp / "loose.txt", "loose");
    model.AddPaths(
        {QString::fromStdString(tmp / "src"), QString::fromStdString(tmp / "loose.txt")});
  }
  TTempDir tmp;
  TCompilation tree;
  TCompilationModel model{tree};
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Warning};
  QString Text(const QModelIndex& parent, int row, int column) {
    return model.data(model.index(row, column, parent)).toString();
  }
};

TEST_F(CompilationModel, ColumnsAndTexts) {
  ASSERT_EQ(model.rowCount(), 2);  // loose.txt, then src (first item last)
  // The six item columns, then the audio CD's track list.
  EXPECT_EQ(model.columnCount(), 9);
  QStringList captions;
  for (int c = 0; c < 9; ++c) captions << model.headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(captions.join("|"),
            "Name|Path|Size - Duration|Type|Modified|Attributes|CD track title|CD track performer|Pause (ms)");
  QModelIndex src = model.index(1, 0);
  EXPECT_EQ(Text({}, 1, 0), "src");
  EXPECT_EQ(Text(src, 1, 0), "b.txt");
  EXPECT_EQ(Text(src, 1, 1), QString::fromStdString(tmp / "src/b.txt"));
  EXPECT_EQ(Text(src, 1, 2), "1.00 MB");
  EXPECT_EQ(Text(src, 0, 2), "1 KB");
  EXPECT_EQ(Text(src, 0, 5), "A");
  EXPECT_EQ(Text({}, 1, 5), "D");
  EXPECT_TRUE(Text(src, 0, 3).size() > 0);  // a type description from the MIME database
  EXPECT_EQ(Text(src, 0, 4).size(), 19);    // dd/mm/yyyy hh:nn:ss
  EXPECT_EQ(Text({}, 1, 2), "");            // folder sizes only when asked for
  model.SetShowFolderSizes(true);
  EXPECT_EQ(Text({}, 1, 2), "1.00 MB");
  EXPECT_EQ(model.data(model.index(0, 2), Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
            Qt::AlignRight);
  EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
  EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
}

TEST_F(CompilationModel, TrackColumnsEditAudioFilesOnly) {
  QModelIndex src = model.index(1, 0);
  TQueueNode* a = model.NodeOf(model.index(0, 0, src));
  a->item.IsAudio = 1;
  const QModelIndex title = model.index(0, TCompilationModel::kColumnTrackTitle, src);
  const QModelIndex pause = model.index(0, TCompilationModel::kColumnTrackPause, src);
  EXPECT_TRUE(model.flags(title) & Qt::ItemIsEditable);
  EXPECT_FALSE(model.flags(model.index(0, TCompilationModel::kColumnTrackTitle)) & Qt::ItemIsEditable)
      << "not an audio file";
  EXPECT_FALSE(model.flags(model.index(1, TCompilationModel::kColumnTrackTitle)) & Qt::ItemIsEditable) << "a folder";
  QSignalSpy changed(&model, &TCompilationModel::CompilationChanged);
  EXPECT_TRUE(model.setData(title, " Opening\ttheme "));
  EXPECT_TRUE(model.setData(pause, "2500"));
  EXPECT_FALSE(model.setData(pause, "soon"));
  EXPECT_FALSE(model.setData(pause, "10000"));
  EXPECT_EQ(changed.count(), 2);
  ASSERT_NE(a->track, nullptr);
  EXPECT_EQ(a->track->title, "Opening theme");
  EXPECT_EQ(a->track->pauseMs, 2500);
  EXPECT_EQ(Text(src, 0, TCompilationModel::kColumnTrackTitle), "Opening theme");
  EXPECT_EQ(Text(src, 0, TCompilationModel::kColumnTrackPause), "2500");
  // Emptied again: no edit is left on the file.
  EXPECT_TRUE(model.setData(title, ""));
  EXPECT_TRUE(model.setData(pause, ""));
  EXPECT_EQ(a->track, nullptr);
  EXPECT_EQ(Text(src, 0, TCompilationModel::kColumnTrackPause), "");
}

// The title and performer columns show the file's tags until the user types
// his own; tags not read yet leave the cell empty and fill it when they come.
TEST_F(CompilationModel, TrackColumnsShowTheTagsUntilTheUserTypes) {
  using M = TCompilationModel;
  const QModelIndex src = model.index(1, 0);
  TQueueNode* a = model.NodeOf(model.index(0, 0, src));
  a->item.IsAudio = 1;
  std::map<std::string, std::pair<std::string, std::string>> read;  // what the owner has read
  std::vector<std::string> asked;
  model.SetTrackTagLookup([&](const std::string& path, std::string& title, std::string& performer) {
    asked.push_back(path);
    const auto it = read.find(path);
    if (it == read.end()) return false;
    std::tie(title, performer) = it->second;
    return true;
  });
  EXPECT_EQ(Text(src, 0, M::kColumnTrackTitle), "");
  EXPECT_EQ(Text(src, 0, M::kColumnTrackPerformer), "");
  EXPECT_EQ(Text(src, 1, M::kColumnTrackTitle), "") << "not an audio file: never asked for";
  EXPECT_EQ(asked, std::vector<std::string>(2, a->item.Path));

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.TrackTagsRead(tmp / "elsewhere.flac");  // no row waits for it
  EXPECT_EQ(changed.count(), 0);
  read[a->item.Path] = {"Tag title", "Tag artist"};
  model.TrackTagsRead(a->item.Path);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, M::kColumnTrackTitle, src));
  EXPECT_EQ(changed[0][1].toModelIndex(), model.index(0, M::kColumnTrackPerformer, src));
  EXPECT_EQ(Text(src, 0, M::kColumnTrackTitle), "Tag title");
  EXPECT_EQ(Text(src, 0, M::kColumnTrackPerformer), "Tag artist");
  EXPECT_EQ(model.data(model.index(0, M::kColumnTrackTitle, src), Qt::EditRole).toString(), "Tag title");
  model.TrackTagsRead(a->item.Path);  // told twice: nothing waits any more
  EXPECT_EQ(changed.count(), 1);

  // Committing the cell unchanged keeps no edit; a typed title stands before
  // the tag, and emptied the tag shows again.
  EXPECT_TRUE(model.setData(model.index(0, M::kColumnTrackTitle, src), "Tag title"));
  EXPECT_EQ(a->track, nullptr);
  EXPECT_TRUE(model.setData(model.index(0, M::kColumnTrackTitle, src), "Mine"));
  ASSERT_NE(a->track, nullptr);
  EXPECT_EQ(a->track->title, "Mine");
  EXPECT_EQ(a->track->performer, "");
  EXPECT_EQ(Text(src, 0, M::kColumnTrackTitle), "Mine");
  EXPECT_EQ(Text(src, 0, M::kColumnTrackPerformer), "Tag artist");
  EXPECT_TRUE(model.setData(model.index(0, M::kColumnTrackTitle, src), ""));
  EXPECT_EQ(a->track, nullptr);
  EXPECT_EQ(Text(src, 0, M::kColumnTrackTitle), "Tag title");

  // Rows waiting when the tree is rebuilt are not touched afterwards.
  const std::string x = tmp / "more/x.wav";
  WriteFile(x, "x");
  model.AddPaths({QString::fromStdString(x)});
  ASSERT_EQ(model.rowCount(), 3);
  int row = 0;
  while (model.NodeOf(model.index(row, 0))->item.Path != x) ++row;
  model.NodeOf(model.index(row, 0))->item.IsAudio = 1;
  EXPECT_EQ(Text({}, row, M::kColumnTrackTitle), "");
  model.DeleteNodes({model.index(row, 0)});
  changed.clear();
  model.TrackTagsRead(x);
  EXPECT_EQ(changed.count(), 0);
}

TEST_F(CompilationModel, RenameGoesThroughTheRules) {
  QSignalSpy refused(&model, &TCompilationModel::NameRefused);
  QModelIndex loose = model.index(0, 0);
  EXPECT_FALSE(model.setData(loose, "SRC"));
  ASSERT_EQ(refused.count(), 1);
  EXPECT_EQ(refused.at(0).at(0).toString(), "Name \"SRC\" already exists!!!");
  EXPECT_FALSE(model.setData(loose, "a<b"));
  EXPECT_EQ(refused.at(1).at(0).toString(), "Invalid name \"a<b\"!!!");
  EXPECT_TRUE(model.setData(loose, "Renamed"));
  EXPECT_EQ(Text({}, 0, 0), "Renamed");
  EXPECT_EQ(Text({}, 0, 1), QString::fromStdString(tmp / "loose.txt"));
}

TEST_F(CompilationModel, InternalMoveAndForeignDrop) {
  QModelIndex loose = model.index(0, 0);
  QModelIndex src = model.index(1, 0);
  std::unique_ptr<QMimeData> mime(model.mimeData({loose}));
  EXPECT_FALSE(
      model.dropMimeData(mime.get(), Qt::MoveAction, -1, 0, src));  // the view removes nothing
  ASSERT_EQ(model.rowCount(), 1);
  src = model.index(0, 0);
  EXPECT_EQ(model.rowCount(src), 3);
  EXPECT_EQ(Text(src, 2, 0), "loose.txt");

  // A drop from another program adds through the adding rules, playlists included.
  WriteFile(tmp / "song.mp3", "s");
  WriteFile(tmp / "list.m3u", "song.mp3\n");
  QMimeData foreign;
  foreign.setUrls({QUrl::fromLocalFile(QString::fromStdString(tmp / "list.m3u"))});
  QSignalSpy changed(&model, &TCompilationModel::CompilationChanged);
  EXPECT_TRUE(model.dropMimeData(&foreign, Qt::CopyAction, -1, 0, {}));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(Text({}, 1, 0), "song.mp3");

  // Node lists from another model are not trusted.
  TCompilation other;
  TCompilationModel otherModel(other);
  EXPECT_FALSE(otherModel.dropMimeData(mime.get(), Qt::MoveAction, -1, 0, {}));
}

TEST_F(CompilationModel, NewFoldersAndProjects) {
  QSignalSpy refused(&model, &TCompilationModel::NameRefused);
  QModelIndex src = model.index(1, 0);
  QModelIndex made = model.NewFolder(model.index(0, 0, src), "Made");  // a file: its folder
  ASSERT_TRUE(made.isValid());
  EXPECT_EQ(model.parent(made), model.index(1, 0));
  EXPECT_EQ(model.data(model.index(made.row(), 1, made.parent())).toString(), "MANUALLY CREATED");
  EXPECT_FALSE(model.NewFolder({}, "SRC").isValid());
  ASSERT_EQ(refused.count(), 1);
  EXPECT_FALSE(model.NewFolder({}, "  ").isValid());
  EXPECT_EQ(refused.count(), 1);

  ASSERT_TRUE(SaveProject(tmp / "p.qmk", tree, "Vol"));
  model.NewFolder({}, "After saving");
  std::string volume;
  EXPECT_FALSE(model.LoadProjectFile(QString::fromStdString(tmp / "missing.qmk"), volume));
  EXPECT_EQ(model.rowCount(), 3);
  ASSERT_TRUE(model.LoadProjectFile(QString::fromStdString(tmp / "p.qmk"), volume));
  EXPECT_EQ(volume, "Vol");
  EXPECT_EQ(model.rowCount(), 2);
}

TEST_F(CompilationModel, PasteFromFileManagers) {
  WriteFile(tmp / "p1.m3u", "loose.txt\n");
  WriteFile(tmp / "p2.txt", "2");
  QMimeData gnome;
  gnome.setData("x-special/gnome-copied-files",
                QByteArray("copy\n") +
                    QUrl::fromLocalFile(QString::fromStdString(tmp / "p1.m3u")).toEncoded() + "\n" +
                    QUrl::fromLocalFile(QString::fromStdString(tmp / "p2.txt")).toEncoded());
  EXPECT_TRUE(model.Paste(&gnome));
  // Playlists are not expanded on paste; the first path comes last.
  EXPECT_EQ(Text({}, 2, 0), "p2.txt");
  EXPECT_EQ(Text({}, 3, 0), "p1.m3u");
  QMimeData text;
  text.setText("/etc/passwd");
  EXPECT_FALSE(model.Paste(&text));
  EXPECT_EQ(model.rowCount(), 4);
}

TEST_F(CompilationModel, VanishedSourcesLeaveTheTree) {
  std::filesystem::remove(tmp / "loose.txt");
  // As after loading a project whose details were never read.
  model.NodeOf(model.index(0, 0))->item.DetailsLoaded = 0;
  EXPECT_EQ(Text({}, 0, 0), "");  // details cannot be read: nothing shown
  QCoreApplication::processEvents();
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(Text({}, 0, 0), "src");
}

TEST_F(CompilationModel, SortingByHeaderClicksInAView) {
  QTreeView view;
  view.setModel(&model);
  view.expandAll();
  EXPECT_EQ(Text({}, 0, 0), "loose.txt");
  EXPECT_TRUE(model.HeaderClicked(0, true));  // the first click: ascending, folders first
  EXPECT_EQ(Text({}, 0, 0), "src");
  EXPECT_EQ(Text(model.index(0, 0), 0, 0), "a.txt");
  EXPECT_TRUE(model.HeaderClicked(0, true));  // descending
  EXPECT_EQ(Text({}, 0, 0), "loose.txt");
  // The type column sorts too, its texts read for every item first.
  EXPECT_TRUE(model.HeaderClicked(qmk::compilation::kColumnType, true));
  EXPECT_EQ(Text({}, 0, 0), "src");
}

}  // namespace
