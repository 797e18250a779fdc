// The tags the tree's track columns show: read on a worker of their own,
// once per file, the file's name standing in for a missing title.
#include "jobs/track_tags.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "../audio/decode/decode_fixtures.h"

namespace qmk::jobs {
namespace {

using namespace audio::test;

TEST(TrackTagCache, ReadsEveryFileOnceOnItsWorkerAndAnswersFromWhatItRead) {
  if (FfmpegTool().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  TScratchDir dir;
  WritePcmWav(dir.File("plain take.wav"), Tone(44100, 2, 16, 22050, 440, 0.5));
  ASSERT_TRUE(EncodeWithFfmpeg(dir.File("plain take.wav"), dir.File("tagged.flac"),
                               {"-metadata", "title=Caf\xC3\xA9 \xC3\xA0 Paris", "-metadata", "artist=Bj\xC3\xB6rk"}));

  std::mutex mutex;
  std::condition_variable done;
  std::map<std::string, int> reads;
  TTrackTagCache cache([&](const std::string& path) {
    std::lock_guard lock(mutex);
    ++reads[path];
    done.notify_all();
  });
  struct TCase {
    std::string path, title, performer;
  };
  const TCase cases[] = {
      {dir.File("tagged.flac"), "Caf\xC3\xA9 \xC3\xA0 Paris", "Bj\xC3\xB6rk"},
      {dir.File("plain take.wav"), "plain take", ""},
      {dir.File("gone.mp3"), "gone", ""},  // no such file: its name all the same
  };
  // Nothing is read on the caller's thread: the first answer is always "not yet".
  for (const TCase& c : cases) EXPECT_FALSE(cache.Find(c.path).has_value()) << c.path;
  for (const TCase& c : cases) cache.Find(c.path);  // asked again while queued or read
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::minutes(2), [&] { return reads.size() == std::size(cases); }));
  }
  for (const TCase& c : cases) {
    const std::optional<TTrackTags> tags = cache.Find(c.path);
    ASSERT_TRUE(tags.has_value()) << c.path;
    EXPECT_EQ(tags->title, c.title);
    EXPECT_EQ(tags->performer, c.performer);
    std::lock_guard lock(mutex);
    EXPECT_EQ(reads[c.path], 1) << c.path;
  }
  // A long queue left behind does not hold up the cache going away.
  for (int i = 0; i < 200; ++i) cache.Find(dir.File("queued " + std::to_string(i) + ".flac"));
}

}  // namespace
}  // namespace qmk::jobs
