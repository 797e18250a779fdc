// The properties window of an audio file edits what the audio CD writes for
// its track: title and performer (shown from the tags until changed) and
// the pause before it.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSpinBox>
#include <optional>

#include "qt_test_app.h"
#include "ui/form_properties.h"

using namespace qmk;

namespace {

TEST(TrackEditor, AudioFilesEditTheirTrack) {
  test::TestApp();
  compilation::TQueueNode file;
  file.item.Name = u"song.flac";
  file.item.Path = "/music/song.flac";
  file.item.IsAudio = 1;
  file.item.DetailsLoaded = 1;
  std::optional<compilation::TTrackEdit> applied;
  ui::TTrackEditor track;
  track.edit.pauseMs = 2000;
  track.tagTitle = "Tag Title";
  track.tagPerformer = "Tag Artist";
  track.apply = [&](const compilation::TTrackEdit& edit) { applied = edit; };
  ui::TFormProperties form(file, nullptr, {}, track);
  auto* title = form.findChild<QLineEdit*>("EditTrackTitle");
  auto* performer = form.findChild<QLineEdit*>("EditTrackPerformer");
  auto* pause = form.findChild<QSpinBox*>("SpinEditTrackPause");
  ASSERT_TRUE(title && performer && pause);
  EXPECT_EQ(title->text(), "Tag Title");
  EXPECT_EQ(performer->text(), "Tag Artist");
  EXPECT_EQ(pause->value(), 2000);
  EXPECT_EQ(title->accessibleName(), "CD track title");
  form.show();
  test::SaveScreenshot(form, "form_properties_track");

  title->setText("My Title");
  emit title->editingFinished();
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->title, "My Title");
  EXPECT_EQ(applied->performer, "") << "the tag's text is no edit";
  EXPECT_EQ(applied->pauseMs, 2000);
  pause->setValue(-1);
  EXPECT_EQ(applied->pauseMs, -1);
  EXPECT_EQ(pause->text(), "as set for all tracks");

  // Folders, other files and windows without an editor show no track rows.
  file.item.IsAudio = 0;
  ui::TFormProperties other(file, nullptr, {}, track);
  EXPECT_EQ(other.findChild<QLineEdit*>("EditTrackTitle"), nullptr);
  file.item.IsAudio = 1;
  ui::TFormProperties plain(file);
  EXPECT_EQ(plain.findChild<QLineEdit*>("EditTrackTitle"), nullptr);
}

}  // namespace
