/*
 * Tests the write path that streams a laid-out image through a TBlockCache into an IWriteTarget,
 * and the TDiscForgePro wrapper on top of it. TRun bundles a builder, cache and TWriteJob. Its
 * Start hands the job a TMemoryTarget and a completion callback that sets done and failed under a
 * mutex, and Wait blocks on that flag before joining the job. TMemoryTarget can park the writer
 * inside its first Write. This lets a test abort the job or change a source while the producer is
 * still filling the cache, then release the writer and check how the job ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

#include "engine/component/disc_forge_pro.h"
#include "engine/iso/layout.h"
#include "engine/write/write_job.h"
#include "engine_test_util.h"
#include "platform/text_codec.h"

using namespace qmk::engine;
using qmk::platform::Utf8ToUtf16;
using qmk::test::TTempDir;

namespace {

// Collects the stream in memory; can hold the writer until released.
class TMemoryTarget : public IWriteTarget {
 public:
  bool Open() override { return true; }
  // Write counts the call and wakes WaitForFirstWrite before it blocks on hold_, so a test learns
  // the writer is inside Write while nothing has been appended yet; length and bytes are recorded
  // only after Release.
  bool Write(const uint8_t* data, uint32_t length) override {
    std::unique_lock lock(mutex_);
    ++writes;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !hold_; });
    lengths.push_back(length);
    bytes.append(reinterpret_cast<const char*>(data), length);
    return true;
  }
  bool Close(bool failed) override {
    // Keeps the flag the job passes, so tests can check that a failed write also closed the target
    // as failed.
    closedFailed = failed;
    return true;
  }
  void Hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void WaitForFirstWrite() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return writes > 0; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    cv_.notify_all();
  }

  // Public results read by the tests after TRun::Wait; Write fills bytes and lengths under mutex_.
  std::string bytes;
  std::vector<uint32_t> lengths;
  int writes = 0;
  bool closedFailed = false;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool hold_ = false;
};

struct TRun {
  TImageBuilder b;
  TBlockCache cache;
  // Members are initialised in declaration order, so b and cache exist before job is built from
  // them.
  TWriteJob job{b, cache};
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool failed = false;
  TMemoryTarget* target = nullptr;

  // The raw target pointer stays usable after ownership moves to the job. Hold is set before
  // StartWrite so the very first Write already blocks. When StartWrite returns false, the priming
  // tests expect this callback to have run already.
  bool Start(uint32_t cacheBytes, bool hold = false) {
    auto t = std::make_unique<TMemoryTarget>();
    target = t.get();
    if (hold) t->Hold();
    return job.StartWrite(TWriteJob::TMode::kSave, std::move(t), cacheBytes, [this](bool f) {
      std::lock_guard lock(m);
      failed = f;
      done = true;
      cv.notify_all();
    });
  }
  // Joins the job only after the callback has reported, so the target and cache are read after the
  // job has finished.
  void Wait() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
    job.Join();
  }
};

// Adds the file under its own base name; ASSERT_TRUE in this void helper returns only from the
// helper, not from the calling test.
void AddSource(TImageBuilder& b, const std::string& path, const std::u16string& folder = u"\\") {
  std::u16string src = Utf8ToUtf16(path);
  std::u16string name = Utf8ToUtf16(std::filesystem::path(path).filename().string());
  ASSERT_TRUE(AddFile(b, folder, src, u"", name).Added());
}

TEST(CacheAndWrite, StreamHoldsHeaderAndFilesSectorAlignedAndPaddedToWholeBlocks) {
  TTempDir tmp;
  // The first file fills more blocks than the cache holds, so the blocks of
  // the later ones are reused buffers: their padding must still be zeros.
  const size_t sizes[] = {3000000, 1, 2048, 2049, 65536, 65537, 300001};
  TRun run;
  std::vector<std::string> contents;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    contents.push_back(qmk::test::MakeBytes(sizes[i], static_cast<uint32_t>(i)));
    std::string path = tmp / ("f" + std::to_string(i));
    qmk::test::WriteFile(path, contents.back());
    AddSource(run.b, path);
  }
  iso::ComputeLayout(run.b);
  ASSERT_TRUE(run.Start(2 * 1024 * 1024));
  run.Wait();
  EXPECT_FALSE(run.failed);
  const std::string& out = run.target->bytes;
  // The target receives the whole volume, volumeSize sectors of 2048 bytes.
  ASSERT_EQ(out.size(), run.b.layout.volumeSize * 2048ull);
  // Every write is one whole 65536-byte block, so the volume's byte count must also be a multiple
  // of the block size.
  for (uint32_t len : run.target->lengths) EXPECT_EQ(len, 65536u);
  for (size_t i = 0; i < contents.size(); ++i) {
    const TFileEntry& e = *run.b.files[i];
    // A file starts at fileDataStart plus its startSector, in 2048-byte sectors.
    uint64_t at = (run.b.layout.fileDataStart + e.startSector) * 2048ull;
    EXPECT_EQ(out.substr(at, contents[i].size()), contents[i]) << i;
    // The rest of the file's last sector is zero.
    size_t tail = (2048 - contents[i].size() % 2048) % 2048;
    EXPECT_EQ(out.substr(at + contents[i].size(), tail), std::string(tail, '\0'));
  }
  // So is the volume's end after the last file.
  const TFileEntry& last = *run.b.files.back();
  // The last file's size is rounded up to whole sectors: 300001 bytes give (300001 + 2047) / 2048
  // = 147 sectors, which is 301056 bytes.
  const uint64_t end = (run.b.layout.fileDataStart + last.startSector) * 2048ull + (last.size + 2047) / 2048 * 2048;
  EXPECT_EQ(out.find_first_not_of('\0', end), std::string::npos);
  EXPECT_EQ(run.b.sectorsWritten, run.b.layout.volumeSize);
  // Only file sectors pass through the cache; the header sectors count toward sectorsWritten but
  // not sectorsCached.
  EXPECT_EQ(run.cache.sectorsCached, run.b.layout.totalFileSectors);
}

TEST(CacheAndWrite, AbortStopsBothThreadsAndReportsFailure) {
  TTempDir tmp;
  TRun run;
  std::string path = tmp / "big.bin";
  // 8 MiB is 128 blocks, four times the cache, so the producer is still reading when the writer
  // blocks.
  qmk::test::WriteFile(path, qmk::test::MakeBytes(8 << 20, 7));
  AddSource(run.b, path);
  iso::ComputeLayout(run.b);
  ASSERT_TRUE(run.Start(2 * 1024 * 1024, true));
  run.target->WaitForFirstWrite();
  // 2 MiB / 64 KiB = 32 slots, and the producer stops at 31 queued.
  EXPECT_LE(run.cache.QueuedCount(), 31u);  // the producer waits at capacity - 1
  // The error code is stored before the abort flag is raised. Notify wakes a producer that is
  // waiting at capacity, and Release lets the held writer see the abort too.
  run.b.errorCode = kErrorAborted;
  run.b.abort = true;
  run.cache.Notify();
  run.target->Release();
  run.Wait();
  EXPECT_TRUE(run.failed);
  EXPECT_TRUE(run.target->closedFailed);
  EXPECT_TRUE(run.cache.threadEnded);
  EXPECT_EQ(run.cache.QueuedCount(), 0u);
  EXPECT_EQ(run.job.ErrorText(run.job.TakeError()), "Aborted by user");
}

// Sources that change while the build streams them: the write stops with
// error 2 (8 for a file cut short) and the file's path, never with zeros in
// its place.
TEST(CacheAndWrite, SourceChangedDuringTheWriteStopsItWithErrorTwoAndItsPath) {
  // Each entry replaces the second source in another way after it was added; the ASSERT in the
  // pipe lambda returns only from the lambda.
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> changes = {
      {"removed", [](const std::string& p) { std::filesystem::remove(p); }},
      {"shorter", [](const std::string& p) { std::filesystem::resize_file(p, 100); }},
      {"folder",
       [](const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       }},
      {"pipe",
       [](const std::string& p) {
         std::filesystem::remove(p);
         ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
       }},
  };
  for (const auto& [what, change] : changes) {
    TTempDir tmp;
    TRun run;
    std::string first = tmp / "first.bin", second = tmp / "second.bin";
    // The first file is 64 blocks, twice the cache, so the second file has not yet been read when
    // the writer blocks on its first Write.
    qmk::test::WriteFile(first, qmk::test::MakeBytes(4 << 20, 1));
    qmk::test::WriteFile(second, std::string(10000, 'x'));
    AddSource(run.b, first);
    AddSource(run.b, second);
    iso::ComputeLayout(run.b);
    ASSERT_TRUE(run.Start(2 * 1024 * 1024, true)) << what;
    run.target->WaitForFirstWrite();
    change(second);
    run.target->Release();
    run.Wait();
    EXPECT_TRUE(run.failed) << what;
    EXPECT_TRUE(run.target->closedFailed) << what;
    // A file cut short has its own text: it was readable, only shorter.
    const bool shorter = std::string(what) == "shorter";
    const uint32_t code = run.job.TakeError();
    // Only a file that is still readable but shorter gets kErrorSourceShrunk; removed files,
    // folders and pipes all report kErrorOpeningFile.
    EXPECT_EQ(code, static_cast<uint32_t>(shorter ? kErrorSourceShrunk : kErrorOpeningFile)) << what;
    EXPECT_EQ(run.job.ErrorText(code), shorter ? "File \\" + second + "\\ is shorter than when it was added"
                                                : "Error opening file \\" + second + "\\")
        << what;
  }
}

TEST(CacheAndWrite, SourceMissingBeforePrimingFailsTheStart) {
  TTempDir tmp;
  TRun run;
  std::string path = tmp / "x.bin";
  qmk::test::WriteFile(path, "abc");
  AddSource(run.b, path);
  iso::ComputeLayout(run.b);
  // The source disappears after layout but before Start, so StartWrite fails while priming, and
  // done is already true when it returns.
  std::filesystem::remove(path);
  EXPECT_FALSE(run.Start(2 * 1024 * 1024));
  EXPECT_TRUE(run.done);
  EXPECT_TRUE(run.failed);
  EXPECT_EQ(run.b.errorCode, static_cast<uint32_t>(kErrorOpeningFile));
}

TEST(CacheAndWrite, SourceShorterBeforePrimingFailsTheStartWithItsPath) {
  TTempDir tmp;
  TRun run;
  std::string path = tmp / "shrinks.bin";
  qmk::test::WriteFile(path, std::string(10000, 'x'));
  AddSource(run.b, path);
  iso::ComputeLayout(run.b);
  // The file shrinks from 10000 to 100 bytes between adding and starting.
  std::filesystem::resize_file(path, 100);
  EXPECT_FALSE(run.Start(2 * 1024 * 1024));
  EXPECT_TRUE(run.failed);
  EXPECT_EQ(run.job.ErrorText(run.job.TakeError()), "File \\" + path + "\\ is shorter than when it was added");
}

TEST(DiscForgePro, DefaultsAndCacheSizeLimits) {
  TDiscForgePro forge;
  EXPECT_TRUE(forge.JolietFileSystem());
  EXPECT_TRUE(forge.BurnProof());
  EXPECT_FALSE(forge.TestWrite() || forge.FinalizeDisc() || forge.ReplaceFile() || forge.ISO9660v1999FS() ||
               forge.UDFBridge());
  EXPECT_EQ(forge.CacheSize(), 32u);
  // Set values are clamped to the range 2 to 625: 0 and 1 become 2, and 5000 becomes 625.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 2}, {1, 2}, {2, 2}, {64, 64}, {625, 625}, {5000, 625}};
  for (auto [set, expect] : cases) {
    forge.SetCacheSize(set);
    EXPECT_EQ(forge.CacheSize(), expect) << set;
  }
  forge.SetVolumeID(u"A volume identifier longer than thirty-two");
  // The identifier keeps its first 32 characters, which end with the space after "than".
  EXPECT_EQ(forge.VolumeID(), "A volume identifier longer than ");
}

TEST(DiscForgePro, SaveImageFileReportsThroughTheDispatcherAndLeavesNoPartialFile) {
  TTempDir tmp;
  qmk::test::WriteFile(tmp / "src/a.txt", "hello");
  qmk::platform::TQueueDispatcher dispatcher;
  TDiscForgePro forge(&dispatcher);
  forge.Clear();
  forge.CreateFolder(u"\\", u"src");
  forge.AddFile(u"\\src", Utf8ToUtf16(tmp / "src/a.txt"), u"", u"a.txt");
  forge.ComputeLayout();
  bool done = false, failed = true;
  std::thread::id handlerThread;
  // Records the thread that runs the handler, to show the job's completion reaches the test
  // through the dispatcher.
  forge.OnWriteDone = [&](TDiscForgePro* sender, uint8_t id, bool f) {
    EXPECT_EQ(sender, &forge);
    EXPECT_EQ(id, 0);
    failed = f;
    done = true;
    handlerThread = std::this_thread::get_id();
  };
  ASSERT_TRUE(forge.SaveImageFile(Utf8ToUtf16(tmp / "out.iso")));
  // Runs queued dispatcher work on this thread until the handler has set done, bounded by the
  // limit passed as 10.
  dispatcher.RunUntil([&] { return done; }, 10);
  forge.WaitForJob();
  EXPECT_FALSE(failed);
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  EXPECT_EQ(std::filesystem::file_size(tmp / "out.iso"), forge.ImageSectors() * 2048ull);
  // Only the finished image is left; no out.iso.part remains after a successful save.
  EXPECT_FALSE(std::filesystem::exists(tmp / "out.iso.part"));

  // An image file that cannot be created fails at once with error code 3.
  EXPECT_FALSE(forge.SaveImageFile(Utf8ToUtf16(tmp / "no/such/dir/out.iso")));
  EXPECT_EQ(forge.LastError(), 3u);
  EXPECT_EQ(forge.LastErrorText(), "Error creating file \\" + (tmp / "no/such/dir/out.iso") + "\\");
}

}  // namespace
