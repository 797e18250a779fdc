// Track titles, performers and pauses of a compilation's audio files in the
// project file: a record of their own that older readers skip.
#include "compilation/track_edits.h"

#include <gtest/gtest.h>

#include "compilation/project_file.h"
#include "compilation/tree_stream.h"
#include "compilation_test_util.h"
#include "config/table_container.h"

using namespace qmk::compilation;
using qmk::test::TTempDir;
using qmk::test::WriteFile;

namespace {

struct TrackEdits : ::testing::Test {
  TTempDir tmp;
  qmk::test::TRecordingHost host;
};

TEST_F(TrackEdits, SavedWithTheProjectAndLoadedBack) {
  WriteFile(tmp / "album/a.wav", "a");
  WriteFile(tmp / "album/b.wav", "b");
  WriteFile(tmp / "c.wav", "c");
  TCompilation tree(&host);
  TQueueNode* album = tree.AddPath(tmp / "album");
  TQueueNode* c = tree.AddPath(tmp / "c.wav");
  album->children[1]->track = std::make_unique<TTrackEdit>(TTrackEdit{"Zw\xC3\xB6lf\tTabs", "", 2500});
  c->track = std::make_unique<TTrackEdit>(TTrackEdit{"", "Line\nbreak", -1});
  album->children[0]->track = std::make_unique<TTrackEdit>();  // nothing set: not written
  const std::string bytes = WriteProject(tree.Root(), "Vol");

  // A reader that knows only the tree and the volume name finds them where
  // they always were; the edits come after them.
  qmk::config::TContainerTable table;
  ASSERT_TRUE(qmk::config::ReadContainer(bytes, table));
  ASSERT_EQ(table.records.size(), 3u);
  EXPECT_EQ(table.records[0].cells[0].integer, 1);
  EXPECT_EQ(table.records[0].cells[1].bytes, WriteTreeStream(tree.Root()));
  EXPECT_EQ(table.records[1].cells[0].integer, 2);
  EXPECT_EQ(table.records[2].cells[0].integer, 3);
  EXPECT_EQ(table.records[2].cells[1].bytes, "1\t2500\tZw\xC3\xB6lf Tabs\t\n2\t-1\t\tLine break\n");

  WriteFile(tmp / "p.qmk", bytes);
  TCompilation loaded;
  std::string volume;
  ASSERT_TRUE(LoadProject(tmp / "p.qmk", loaded, volume));
  const TQueueNode& a = *loaded.Root().children[0]->children[0];
  const TQueueNode& b = *loaded.Root().children[0]->children[1];
  const TQueueNode& c2 = *loaded.Root().children[1];
  EXPECT_EQ(a.track, nullptr);
  ASSERT_NE(b.track, nullptr);
  EXPECT_EQ(b.track->title, "Zw\xC3\xB6lf Tabs");
  EXPECT_EQ(b.track->pauseMs, 2500);
  ASSERT_NE(c2.track, nullptr);
  EXPECT_EQ(c2.track->performer, "Line break");
  EXPECT_EQ(c2.track->pauseMs, -1);
  // A copy of the tree keeps them.
  EXPECT_EQ(CloneTree(loaded.Root())->children[1]->track->performer, "Line break");
}

TEST_F(TrackEdits, LinesThatNameNoFileOrDoNotParseAreSkipped) {
  WriteFile(tmp / "a.wav", "a");
  TCompilation tree(&host);
  tree.AddPath(tmp / "a.wav");
  ApplyTrackEdits(tree.Root(), "5\t0\tnot there\t\nx\t0\tbad\t\n0\t-7\tbad pause\t\n0\t0\ttoo\tmany\tfields\n"
                               "0\t100\tKept\tPerformer");
  ASSERT_NE(tree.Root().children[0]->track, nullptr);
  EXPECT_EQ(tree.Root().children[0]->track->title, "Kept");
  EXPECT_EQ(tree.Root().children[0]->track->pauseMs, 100);
}

}  // namespace
