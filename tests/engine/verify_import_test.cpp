/*
 * Tests the disc verify and the import of earlier sessions against discs held in memory.
 * WriteSession runs a real TWriteJob into a TMemoryDisc that appends to a std::string, and
 * ReaderOf turns that string into a TSectorReader that can refuse chosen sectors and count its
 * calls. TVerifyDiscThread reports one (file index, failed) pair per file and then a closing pair
 * with index -1, which TReports collects together with the problem texts. Most tests flip single
 * bytes in the image or its sources and check which files, and only those, fail. The import tests
 * patch directory records and descriptors, then check what ImportTree keeps, drops and names.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <mutex>
#include <set>
#include <condition_variable>
#include <cstring>

#include "engine/import/session_import.h"
#include "engine/iso/header.h"
#include "engine/iso/layout.h"
#include "engine/iso/rock_ridge.h"
#include "engine/verify/md5_stream.h"
#include "engine/verify/file_compare.h"
#include "engine/verify/verify_thread.h"
#include "engine/write/write_job.h"
#include "engine_test_util.h"
#include "platform/text_codec.h"
#include "../interop/process_util.h"

using namespace qmk::engine;
using qmk::platform::Utf8ToUtf16;
using qmk::test::TTempDir;

namespace {

// A disc held in memory: sessions are appended at their start sectors.
class TMemoryDisc : public IWriteTarget {
 public:
  // Only a reference is held, so the caller's string must outlive the write job; Open and Close do
  // nothing and never fail.
  explicit TMemoryDisc(std::string& bytes) : bytes_(bytes) {}
  bool Open() override { return true; }
  // Data goes to the current end of the string, so the sector it lands on depends on the string's
  // size when writing starts; WriteSession resizes the string to the session start first.
  bool Write(const uint8_t* data, uint32_t length) override {
    bytes_.append(reinterpret_cast<const char*>(data), length);
    return true;
  }
  bool Close(bool) override { return true; }

 private:
  std::string& bytes_;
};

// `disc` is captured by reference, while `bad` is captured by copy. A read fails as a whole if any
// sector in the range is listed as bad or is not fully inside the string. Example: with a
// 10-sector disc (20480 bytes), a read at lba 9 with count 2 fails, because sector 10 needs bytes
// up to 22528.
TSectorReader ReaderOf(const std::string& disc, std::set<uint32_t> bad = {}, int* calls = nullptr) {
  return [&disc, bad, calls](uint32_t lba, uint16_t count, uint8_t* out) {
    // The count is taken before the checks, so refused reads count as calls too.
    if (calls) ++*calls;
    for (uint32_t s = lba; s < lba + count; ++s) {
      if (bad.count(s) || (s + 1) * 2048ull > disc.size()) return false;
    }
    // Nothing is copied unless every sector passed, so a failed read leaves `out` untouched.
    std::memcpy(out, disc.data() + lba * 2048ull, count * 2048ull);
    return true;
  };
}

// Writes the tree of `b` as a session starting at `start` and appends it to
// `disc`; `grown`: a volume grown in place, whose space counts from LBA 0.
void WriteSession(TImageBuilder& b, std::string& disc, uint32_t start, bool grown = false) {
  // The layout is computed before sessionStart and volumeSpaceBase are set.
  iso::ComputeLayout(b);
  b.layout.sessionStart = start;
  // A grown volume counts its space from LBA 0, so its base is the session start rather than 0.
  if (grown) b.layout.volumeSpaceBase = start;
  TBlockCache cache;
  TWriteJob job(b, cache);
  std::mutex m;
  std::condition_variable cv;
  bool done = false, failed = false;
  // This pads the string with zero bytes, or cuts it, to exactly `start` sectors, so the appended
  // session begins at sector `start`.
  disc.resize(start * 2048ull);
  // The completion callback sets `failed` and `done` under the mutex. The test then waits for it,
  // so a failure reported from the job's thread is seen here.
  ASSERT_TRUE(job.StartWrite(TWriteJob::TMode::kDisc, std::make_unique<TMemoryDisc>(disc), 4 << 20,
                             [&](bool f) {
                               std::lock_guard lock(m);
                               failed = f;
                               done = true;
                               cv.notify_all();
                             }));
  // Waiting with a predicate also covers a callback that ran before the wait began. Join follows,
  // so the job is finished before `disc` is used.
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
  lock.unlock();
  job.Join();
  ASSERT_FALSE(failed);
}

// The file is added under its own file name to `folder`; the default folder `\` is the root. The
// test stops if the add is refused.
void AddSource(TImageBuilder& b, const std::string& path, const std::u16string& folder = u"\\") {
  ASSERT_TRUE(AddFile(b, folder, Utf8ToUtf16(path), u"",
                      Utf8ToUtf16(std::filesystem::path(path).filename().string()))
                  .Added());
}

// Gathers the per-file reports and problem texts of one verify. The callbacks capture `this`, so
// the object must outlive the run.
struct TReports {
  std::vector<std::pair<int32_t, bool>> list;
  std::vector<std::string> problems;
  TVerifyReport Fn() {
    return [this](int32_t id, bool failed) { list.emplace_back(id, failed); };
  }
  TVerifyProblemReport Problems() {
    return [this](const std::string& text) { problems.push_back(text); };
  }
  // Leaves out the closing entry (index -1) and files that passed, keeping table order.
  std::vector<int32_t> FailedFiles() const {
    std::vector<int32_t> out;
    for (auto [id, failed] : list)
      if (failed && id >= 0) out.push_back(id);
    return out;
  }
  std::string AllProblems() const {
    std::string out;
    for (const auto& p : problems) out += p + "\n";
    return out;
  }
};

// FinishText also resets the stream, so each digest starts from scratch: first the MD5 of empty
// input, then that of the pangram, then that of "a" alone.
TEST(Md5Stream, KnownDigestsAndResetOnFinish) {
  TMD5Stream md5;
  EXPECT_EQ(md5.FinishText(), "D41D8CD98F00B204E9800998ECF8427E");
  md5.Write("The quick brown fox jumps over the lazy dog", 43);
  EXPECT_EQ(md5.FinishText(), "9E107D9D372BB6826BD81D3542A419D6");
  md5.Write("a", 1);
  EXPECT_EQ(md5.FinishText(), "0CC175B9C0F1B6A831C399E269772661");
}

// Four sources of 0, 65536, 65537 and 5000 bytes, each seeded by its size, are written as one
// session and verified in several ways.
TEST(Verify, ReportsEachFileAndCatchesChangedSourcesAndBadSectors) {
  TTempDir tmp;
  const std::pair<const char*, size_t> files[] = {{"empty", 0}, {"one", 65536}, {"two", 65537}, {"three", 5000}};
  TImageBuilder b;
  for (auto [name, size] : files) {
    qmk::test::WriteFile(tmp / name, qmk::test::MakeBytes(size, static_cast<uint32_t>(size)));
    AddSource(b, tmp / name);
  }
  std::string disc;
  WriteSession(b, disc, 0);

  TReports ok;
  int calls = 0;
  TVerifyDiscThread(b, ReaderOf(disc, {}, &calls), ok.Fn()).Execute();
  // Every file passes, in table order, followed by the closing entry for the whole verify.
  EXPECT_EQ(ok.list, (std::vector<std::pair<int32_t, bool>>{{0, false}, {1, false}, {2, false}, {3, false}, {-1, false}}));
  // The header in reads of 32 sectors, then 65536 bytes in one read, 65537
  // in two, the second of which brings the 5000 bytes that follow along.
  EXPECT_EQ(calls, static_cast<int>((iso::HeaderSectors(b) + 31) / 32) + 1 + 2);
  // 65536 bytes take 32 sectors, 65537 take 33 and 5000 take 3; the empty file adds none.
  EXPECT_EQ(b.sectorsVerified, 32u + 33u + 3u);

  // The source digests are kept: a source changed after the first verify
  // still compares with the digest taken then.
  qmk::test::WriteFile(tmp / "three", "changed");
  TReports again;
  TVerifyDiscThread(b, ReaderOf(disc), again.Fn()).Execute();
  // Only the overall result is checked: the digest taken by the first verify still matches the
  // disc.
  EXPECT_FALSE(again.list.back().second);

  // A header that differs from the one written fails the verify although
  // every file's sectors match; a record pointing elsewhere fails its file.
  const std::pair<uint32_t, bool> damages[] = {{16u * 2048 + 40, false},
                                               {b.layout.primaryDirStart * 2048 + 70, true}};
  // Each damage is applied to its own copy, so the cases do not add up.
  for (const auto [at, firstFails] : damages) {
    std::string damaged = disc;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    TReports header;
    TVerifyDiscThread(b, ReaderOf(damaged), header.Fn()).Execute();
    EXPECT_EQ(header.list, (std::vector<std::pair<int32_t, bool>>{
                               {0, firstFails}, {1, false}, {2, false}, {3, false}, {-1, true}}))
        << at;
  }

  // A fresh tree computes the changed digest; an unreadable sector fails its file.
  TImageBuilder fresh;
  // The fresh builder has no stored digests, so the source of "three", now "changed", is hashed
  // again. The test relies on ComputeLayout placing the files as they were written.
  for (auto [name, size] : files) AddSource(fresh, tmp / name);
  iso::ComputeLayout(fresh);
  uint32_t oneAt = fresh.layout.fileDataStart + fresh.files[1]->startSector;
  TReports bad;
  // Sector oneAt + 3 lies inside file 1's 32 sectors.
  TVerifyDiscThread(fresh, ReaderOf(disc, {oneAt + 3}), bad.Fn()).Execute();
  EXPECT_EQ(bad.list, (std::vector<std::pair<int32_t, bool>>{{0, false}, {1, true}, {2, false}, {3, true}, {-1, true}}));
}

// The 2^31 + 4096-byte source is made sparse by resize_file. The reader returns zeros without a
// disc behind it, and only reads at or past fileDataStart are counted. The expected count is 2^31
// / 2048 + 2 = 1048578 sectors.
TEST(Verify, FilesOf2GiBAndMoreAreReadBackWhole) {
  TTempDir tmp;
  const uint64_t size = (2ull << 30) + 4096;
  std::string path = tmp / "big.bin";
  qmk::test::WriteFile(path, "");
  std::filesystem::resize_file(path, size);
  TImageBuilder b;
  AddSource(b, path);
  iso::ComputeLayout(b);
  // The source side is not what this checks: a stored digest spares hashing it.
  b.files[0]->sourceDigest = "NOT THE DISC DIGEST";
  uint64_t sectorsRead = 0;
  TReports reports;
  TVerifyDiscThread(
      b,
      [&](uint32_t lba, uint16_t count, uint8_t* out) {
        // Zeroed sectors match the sparse source, which is all zero bytes.
        std::memset(out, 0, count * 2048u);
        if (lba >= b.layout.fileDataStart) sectorsRead += count;
        return true;
      },
      reports.Fn())
      .Execute();
  EXPECT_EQ(sectorsRead, size / 2048);
  EXPECT_EQ(b.sectorsVerified, size / 2048);
}

TEST(Verify, AbortFailsTheCurrentFileAndTheVerify) {
  TTempDir tmp;
  TImageBuilder b;
  for (int i = 0; i < 3; ++i) {
    qmk::test::WriteFile(tmp / ("f" + std::to_string(i)), std::string(300000, 'a' + i));
    AddSource(b, tmp / ("f" + std::to_string(i)));
  }
  std::string disc;
  WriteSession(b, disc, 0);
  TReports reports;
  int reads = 0;
  auto reader = ReaderOf(disc);
  TVerifyDiscThread(b,
                    [&](uint32_t lba, uint16_t count, uint8_t* out) {
                      // The abort flag is raised from inside the second read, so the verify sees
                      // it while it is still on the first file.
                      if (++reads == 2) b.abort = true;
                      return reader(lba, count, out);
                    },
                    reports.Fn())
      .Execute();
  // Only file 0 is reported, as failed, and the remaining files get no report at all.
  EXPECT_EQ(reports.list, (std::vector<std::pair<int32_t, bool>>{{0, true}, {-1, true}}));
  EXPECT_EQ(b.status, kStatusAborted);
  EXPECT_EQ(b.errorCode, static_cast<uint32_t>(kErrorAborted));
}

// Each of four 3000-byte sources is written to the disc and then replaced after the burn: removed,
// turned into a FIFO, or turned into a directory. Only the untouched one may pass.
TEST(Verify, SourcesThatCannotBeReadFailTheirFileWithoutBlocking) {
  TTempDir tmp;
  const char* names[] = {"kept", "gone", "pipe", "folder"};
  TImageBuilder b;
  for (const char* name : names) {
    qmk::test::WriteFile(tmp / name, qmk::test::MakeBytes(3000, 7));
    AddSource(b, tmp / name);
  }
  std::string disc;
  WriteSession(b, disc, 0);
  // Replaced after the burn: a pipe without a writer would block a plain open.
  std::filesystem::remove(tmp / "gone");
  std::filesystem::remove(tmp / "pipe");
  // Mode 0600 makes the FIFO readable by the test user, so an open for reading would wait for a
  // writer.
  ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
  std::filesystem::remove(tmp / "folder");
  std::filesystem::create_directory(tmp / "folder");
  TReports reports;
  TVerifyDiscThread(b, ReaderOf(disc), reports.Fn()).Execute();
  EXPECT_EQ(reports.list,
            (std::vector<std::pair<int32_t, bool>>{{0, false}, {1, true}, {2, true}, {3, true}, {-1, true}}));
}

// Files compared on several cores: the reports come in table order, a
// damaged byte on either side fails exactly its file, and every source's
// digest is kept as the source was (matched or not).
TEST(Verify, ComparedSideBySideADamagedByteOnEitherSideFailsItsFile) {
  TTempDir tmp;
  TImageBuilder b;
  std::vector<std::string> contents;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "f" + std::to_string(i);
    // Sizes from empty to several pieces, so that runs end inside and
    // between reads.
    const size_t size = i % 7 == 0 ? static_cast<size_t>(i) : static_cast<size_t>(i) * 9973 + 1;
    contents.push_back(qmk::test::MakeBytes(size, static_cast<uint32_t>(i + 1)));
    qmk::test::WriteFile(tmp / name, contents.back());
    AddSource(b, tmp / name);
  }
  std::string disc;
  WriteSession(b, disc, 0);
  // Absolute byte offset of file i on the disc: its sector within the file area plus
  // fileDataStart, times 2048.
  auto fileAt = [&](size_t i) { return static_cast<size_t>(b.layout.fileDataStart + b.files[i]->startSector) * 2048; };
  // On the disc: one byte in the middle of a file and the last byte of
  // another. In the sources: one byte, one byte more, one byte less.
  disc[fileAt(9) + 40000] ^= 0x01;
  // File 23 holds 23 * 9973 + 1 = 229381 bytes, and its last byte is flipped.
  disc[fileAt(23) + contents[23].size() - 1] ^= 0x80;
  std::string changed = contents[33];
  changed[70000] ^= 0x10;
  qmk::test::WriteFile(tmp / "f33", changed);
  qmk::test::WriteFile(tmp / "f41", contents[41] + "x");
  qmk::test::WriteFile(tmp / "f52", contents[52].substr(0, contents[52].size() - 1));
  const std::set<size_t> damaged = {9, 23, 33, 41, 52};

  // The same image is compared with one worker and with three. Digests are cleared each time so
  // every source is hashed again.
  for (size_t workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    for (auto& e : b.files) e->sourceDigest.clear();
    std::vector<std::pair<size_t, bool>> reports;
    // The callback gets the file's table index and whether it failed; the loop below requires the
    // calls to arrive in index order.
    EXPECT_TRUE(TFileCompare(b, ReaderOf(disc), workers).Run([&](size_t i, bool failed) {
      reports.emplace_back(i, failed);
    }));
    ASSERT_EQ(reports.size(), contents.size());
    for (size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].first, i);
      EXPECT_EQ(reports[i].second, damaged.count(i) > 0) << i;
      TMD5Stream md5;
      const std::string now = qmk::test::ReadFile(tmp / ("f" + std::to_string(i)));
      md5.Write(now.data(), now.size());
      // An empty source is recorded as "-" rather than as the MD5 of empty input.
      EXPECT_EQ(b.files[i]->sourceDigest, now.empty() ? "-" : md5.FinishText()) << i;
    }
  }

  // The whole verify names the same files.
  for (auto& e : b.files) e->sourceDigest.clear();
  TReports verify;
  TVerifyDiscThread(b, ReaderOf(disc), verify.Fn()).Execute();
  ASSERT_EQ(verify.list.size(), contents.size() + 1);
  for (size_t i = 0; i < contents.size(); ++i) EXPECT_EQ(verify.list[i].second, damaged.count(i) > 0) << i;
  // The closing entry fails because at least one file did.
  EXPECT_EQ(verify.list.back(), std::make_pair(int32_t{-1}, true));
}

// The record named `name` in the directory of `dirSize` bytes at `extent`.
uint8_t* RecordOf(std::string& disc, uint32_t extent, uint32_t dirSize, const std::string& name) {
  // `extent` is a sector number, so the directory starts at extent * 2048 in the string.
  uint8_t* dir = reinterpret_cast<uint8_t*>(disc.data()) + extent * 2048ull;
  for (const auto& r : qmk::test::ReadRecords(dir, dirSize)) {
    if (r.name == name) return dir + r.offset;
  }
  // A missing record is recorded as a test failure, and a static scratch buffer is returned so
  // that callers still have somewhere to write.
  ADD_FAILURE() << "no record " << name;
  static uint8_t dummy[256];
  return dummy;
}

// Stores v twice, little-endian in p[0..3] and big-endian in p[4..7]. Example: v = 17 gives 11 00
// 00 00 00 00 00 11.
void PutBoth32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
    p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// Turns each ASCII character into a zero byte followed by the character, big-endian UCS-2 as
// Joliet names are stored. Example: "b" becomes 00 62.
std::string Ucs2(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{'\0', c};
  return out;
}

// A root file and two files in \Docs are written once. Each case then damages a copy or refuses
// sectors, and checks the problem texts and exactly which files fail.
TEST(VerifyVolume, EachFaultOfTheTreesNamesItsFile) {
  TTempDir tmp;
  TImageBuilder b;
  qmk::test::WriteFile(tmp / "a.txt", qmk::test::MakeBytes(5000, 1));
  qmk::test::WriteFile(tmp / "b.txt", qmk::test::MakeBytes(9000, 2));
  qmk::test::WriteFile(tmp / "c.txt", qmk::test::MakeBytes(3000, 3));
  AddSource(b, tmp / "a.txt");
  CreateFolder(b, u"\\", u"Docs");
  AddSource(b, tmp / "b.txt", u"\\Docs");
  AddSource(b, tmp / "c.txt", u"\\Docs");
  std::string disc;
  WriteSession(b, disc, 0);
  const TDirEntry* docs = FindFolder(b, u"\\Docs");
  ASSERT_NE(docs, nullptr);
  // Table index of the file with that long name, or -1 if there is none.
  auto idOf = [&](const char16_t* name) {
    for (size_t i = 0; i < b.files.size(); ++i)
      if (b.files[i]->longName == name) return static_cast<int32_t>(i);
    return -1;
  };
  auto joliet = [&](const std::string& name) {
    return RecordOf(disc, iso::JolietExtent(b, *docs), docs->jolietSize, Ucs2(name));
  };
  auto primary = [&](const std::string& name) {
    return RecordOf(disc, iso::PrimaryExtent(b, *docs), docs->primarySize, name);
  };

  TReports good;
  TVerifyDiscThread(b, ReaderOf(disc), good.Fn(), good.Problems()).Execute();
  EXPECT_EQ(good.AllProblems(), "");
  ASSERT_FALSE(good.list.back().second);

  struct TCase {
    const char* what;
    std::function<void(std::string&)> patch;
    std::set<uint32_t> badSectors;
    std::vector<std::string> texts;
    std::vector<int32_t> failedFiles;
  };
  // Record offsets used by the patches: 0 is the record length, 2 the extent (both byte orders),
  // 10 the data length (both byte orders) and 33 the first byte of the identifier.
  const TCase cases[] = {
      {"extent elsewhere", [&](std::string&) { PutBoth32(joliet("b.txt") + 2, 17); }, {},
       {"\"\\Docs\\b.txt\" is at sector 17 in the Joliet tree"}, {idOf(u"b.txt")}},
      {"size cut", [&](std::string&) { PutBoth32(primary("C.TXT") + 10, 1000); }, {},
       {"\"\\Docs\\c.txt\" has 1000 bytes in the ISO 9660 tree; it was written with 3000"}, {idOf(u"c.txt")}},
      {"damaged record", [&](std::string&) { joliet("b.txt")[0] = 20; }, {},
       {"damaged directory record in the folder \"\\Docs\\\" of the Joliet tree",
        "\"\\Docs\\b.txt\" is not found in the Joliet tree", "\"\\Docs\\c.txt\" is not found in the Joliet tree"},
       {idOf(u"b.txt"), idOf(u"c.txt")}},
      {"renamed", [&](std::string&) { primary("B.TXT")[33] = 'X'; }, {},
       {"lists \"X.TXT\", which was not written", "\"\\Docs\\b.txt\" is not found in the ISO 9660 tree"},
       {idOf(u"b.txt")}},
      {"folder unreadable", nullptr, {iso::PrimaryExtent(b, *docs)},
       {"The folder \"\\Docs\\\" of the ISO 9660 tree cannot be read"}, {}},
      {"descriptors unreadable", nullptr, {16}, {"The volume descriptors cannot be read (sector 16)"}, {}},
  };
  // Every case starts again from the image as written.
  const std::string written = disc;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    disc = written;
    if (c.patch) c.patch(disc);
    TReports r;
    TVerifyDiscThread(b, ReaderOf(disc, c.badSectors), r.Fn(), r.Problems()).Execute();
    EXPECT_TRUE(r.list.back().second);
    // Each expected text only has to appear somewhere among the problems, not match one of them
    // whole.
    for (const auto& text : c.texts) EXPECT_NE(r.AllProblems().find(text), std::string::npos) << text << "\n" << r.AllProblems();
    EXPECT_EQ(r.FailedFiles(), c.failedFiles) << r.AllProblems();
  }
}

// A two-file disc is written with a UDF bridge, and the second file's UDF file entry and the
// root's identifiers are damaged in place.
TEST(VerifyVolume, FaultsOfTheUdfTreeNameTheirFile) {
  TTempDir tmp;
  TImageBuilder b;
  b.udfBridge = true;
  qmk::test::WriteFile(tmp / "a.txt", qmk::test::MakeBytes(5000, 1));
  qmk::test::WriteFile(tmp / "b.txt", qmk::test::MakeBytes(9000, 2));
  AddSource(b, tmp / "a.txt");
  AddSource(b, tmp / "b.txt");
  std::string disc;
  WriteSession(b, disc, 0);
  const TFileEntry& second = *b.files[1];
  auto entry = [&] { return reinterpret_cast<uint8_t*>(disc.data()) + second.udfEntrySector * 2048ull; };
  struct TCase {
    const char* what;
    std::function<void()> patch;
    std::string text;
    std::vector<int32_t> failedFiles;
  };
  const TCase cases[] = {
      {"sound", [] {}, "", {}},
      {"length cut", [&] { entry()[56] = 100, entry()[57] = 0; }, "\"\\b.txt\" has 100 bytes in the UDF tree", {1}},
      {"data elsewhere", [&] { entry()[176 + 4] ^= 0x40; }, "\"\\b.txt\" is at block", {1}},
      {"damaged identifier",
       [&] { (reinterpret_cast<uint8_t*>(disc.data()) + b.root->udfDataSector * 2048ull)[40] = 0; },
       "A damaged file identifier in the folder \"\\\" of the UDF tree", {0, 1}},
  };
  const std::string written = disc;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    disc = written;
    c.patch();
    TReports r;
    TVerifyDiscThread(b, ReaderOf(disc), r.Fn(), r.Problems()).Execute();
    EXPECT_EQ(r.list.back().second, !c.text.empty());
    if (c.text.empty()) EXPECT_EQ(r.AllProblems(), "");
    EXPECT_NE(r.AllProblems().find(c.text), std::string::npos) << r.AllProblems();
    EXPECT_EQ(r.FailedFiles(), c.failedFiles) << r.AllProblems();
  }
}

// Each tree combination (Joliet, ISO 9660:1999, UDF bridge) gets three sessions. Each session
// imports the last one, and the verify must find no problem after every session.
TEST(VerifyVolume, SoundDiscsOfEveryTreeAndSessionVerify) {
  TTempDir tmp;
  struct TOptions {
    bool joliet, iso1999, udf;
  };
  for (const TOptions options : {TOptions{true, false, false}, TOptions{false, false, false},
                                 TOptions{true, true, false}, TOptions{true, false, true}}) {
    SCOPED_TRACE(std::to_string(options.joliet) + std::to_string(options.iso1999) + std::to_string(options.udf));
    std::string disc;
    uint32_t start = 0;
    for (int session = 1; session <= 3; ++session) {
      TImageBuilder b;
      b.joliet = options.joliet;
      b.iso1999 = options.iso1999;
      b.udfBridge = options.udf;
      if (session > 1) {
        // The import reads the previous session at the old `start`. Only then does `start` move to
        // the current end of the disc for the new session.
        ASSERT_TRUE(ImportTree(b, ReaderOf(disc), start, b.root).descriptorFound);
        start = static_cast<uint32_t>(disc.size() / 2048);
      }
      const std::string name = "file of session " + std::to_string(session) + ".txt";
      qmk::test::WriteFile(tmp / name, qmk::test::MakeBytes(7000 * session, session));
      CreateFolder(b, u"\\", u"Folder");
      AddSource(b, tmp / name, u"\\Folder");
      WriteSession(b, disc, start);
      TReports r;
      TVerifyDiscThread(b, ReaderOf(disc), r.Fn(), r.Problems()).Execute();
      EXPECT_EQ(r.AllProblems(), "") << session;
      EXPECT_FALSE(r.list.back().second) << session;
    }
  }
}

// Readers of a disc grown in place find the volume through the copy of its
// first block at LBA 0: a verify that reads only where the session was
// written would pass a disc whose readers still see the volume before it.
TEST(VerifyVolume, AVolumeGrownInPlaceIsReadWhereReadersFindIt) {
  TTempDir tmp;
  std::string disc;
  TImageBuilder first;
  qmk::test::WriteFile(tmp / "first.txt", qmk::test::MakeBytes(9000, 1));
  AddSource(first, tmp / "first.txt");
  // Both sessions are written as a grown volume, each counting its space from LBA 0.
  WriteSession(first, disc, 0, true);
  TImageBuilder second;
  ASSERT_TRUE(ImportTree(second, ReaderOf(disc), 0, second.root).descriptorFound);
  const uint32_t start = static_cast<uint32_t>(disc.size() / 2048);
  qmk::test::WriteFile(tmp / "second.txt", qmk::test::MakeBytes(7000, 2));
  AddSource(second, tmp / "second.txt");
  WriteSession(second, disc, start, true);

  TReports stale;
  TVerifyDiscThread(second, ReaderOf(disc), stale.Fn(), stale.Problems()).Execute();
  // Sectors 0 to 31 still hold the first session's copy, so the verify must fail and name the new
  // session's start.
  EXPECT_TRUE(stale.list.back().second);
  EXPECT_NE(stale.AllProblems().find("do not describe the session written at sector " + std::to_string(start)),
            std::string::npos)
      << stale.AllProblems();

  // Copies the new session's first 32 sectors over sectors 0 to 31, where readers look for a grown
  // volume; after this the verify passes.
  disc.replace(0, 32 * 2048, disc, start * 2048ull, 32 * 2048);
  TReports grown;
  TVerifyDiscThread(second, ReaderOf(disc), grown.Fn(), grown.Problems()).Execute();
  EXPECT_EQ(grown.AllProblems(), "");
  EXPECT_FALSE(grown.list.back().second);
}

// Three sessions are written, each importing the one before and adding one file to \Folder. An
// external xorriso then extracts the last session, which must hold all three files.
TEST(SessionImport, ThreeSessionsEachImportingThePreviousOne) {
  TTempDir tmp;
  std::string disc;
  uint32_t start = 0;
  std::vector<std::string> names;
  for (int session = 1; session <= 3; ++session) {
    TImageBuilder b;
    if (session > 1) {
      TImportResult r = ImportTree(b, ReaderOf(disc), start, b.root);
      ASSERT_TRUE(r.descriptorFound);
      EXPECT_TRUE(r.joliet);
      EXPECT_EQ(r.files, names.size());
      start = static_cast<uint32_t>(disc.size() / 2048);
    }
    std::string name = "session" + std::to_string(session) + " file.txt";
    qmk::test::WriteFile(tmp / ("s" + std::to_string(session) + "/" + name), "data of session " + std::to_string(session));
    CreateFolder(b, u"\\", u"Folder");
    AddSource(b, tmp / ("s" + std::to_string(session) + "/" + name), u"\\Folder");
    names.push_back(name);
    WriteSession(b, disc, start);
    for (auto& f : b.files) {
      if (f->imported) {
        // Files carried over from an earlier session keep their old sectors and are not written
        // again.
        EXPECT_LT(f->startSector, start);
      }
    }
  }
  std::string image = tmp / "disc.img";
  qmk::test::WriteFile(image, disc);
  // xorriso loads the session at sector `start` and extracts its whole tree to `out` with osirrox.
  auto listing = qmk::test::RunProgram({"xorriso", "-load", "sbsector", std::to_string(start), "-indev", image,
                                        "-osirrox", "on", "-extract", "/", tmp / "out"});
  ASSERT_EQ(listing.status, 0) << listing.err;
  for (int session = 1; session <= 3; ++session) {
    EXPECT_EQ(qmk::test::ReadFile(tmp / ("out/Folder/" + names[session - 1])), "data of session " + std::to_string(session));
  }
}

// Only the header is built, so the disc is that header padded with zeros. 400 entries with names
// over 90 characters make the Joliet folder larger than 65535 bytes.
TEST(SessionImport, LargeDirectoriesAreReadWholeAndHostileTreesAreBounded) {
  TImageBuilder b;
  TDirEntry* big = CreateFolder(b, u"\\", u"big");
  for (int i = 0; i < 400; ++i) {
    std::string name = std::string(90, 'n') + std::to_string(i) + ".txt";
    qmk::platform::TFindData d = qmk::test::FindRecord(Utf8ToUtf16(name), 0);
    CreateEntry(b, big, d, true, 0, nullptr);
  }
  iso::ComputeLayout(b);
  ASSERT_GT(big->jolietSize, 65535u);
  ASSERT_TRUE(iso::BuildHeader(b));
  std::string disc(b.header.begin(), b.header.end());
  disc.resize(b.layout.volumeSize * 2048ull);

  TImageBuilder imported;
  ImportTree(imported, ReaderOf(disc), 0, imported.root);
  TDirEntry* folder = FindFolder(imported, u"\\big");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->entries.size(), 400u);

  // A subfolder record that points back at the root, and a name with a
  // path separator.
  uint8_t* root = reinterpret_cast<uint8_t*>(disc.data()) + b.layout.jolietDirStart * 2048ull;
  // Record 68 is the first one after the 34-byte "." and ".." records. Only the little-endian half
  // of its extent is set to the root's.
  uint8_t* record = root + 68;  // "big"
  uint32_t rootExtent = qmk::test::Le32(root + 2);
  for (int i = 0; i < 4; ++i) record[2 + i] = static_cast<uint8_t>(rootExtent >> (8 * i));
  // The Joliet name "big" is stored as 00 62 00 69 00 67, so byte 33 + 3 is the low byte of 'i'.
  record[33 + 3] = '/';  // "b/g"
  TImageBuilder looped;
  TImportResult r = ImportTree(looped, ReaderOf(disc), 0, looped.root);
  EXPECT_TRUE(r.descriptorFound);
  ASSERT_EQ(looped.root->entries.size(), 1u);
  // The separator comes back as '_', and the folder that points at the root does not make the
  // import loop.
  EXPECT_EQ(looped.root->entries[0]->longName, u"b_g");
  EXPECT_EQ(looped.dirsA.size(), 2u);
}

TEST(SessionImport, RecordsBeyondTheDiscOrDamagedAreDroppedAndNoted) {
  TImageBuilder b;
  for (const char16_t* name : {u"a.txt", u"b.txt", u"c.txt"})
    CreateEntry(b, b.root, qmk::test::FindRecord(name, 4096), true, 0, nullptr);
  iso::ComputeLayout(b);
  ASSERT_TRUE(iso::BuildHeader(b));
  std::string disc(b.header.begin(), b.header.end());
  disc.resize(b.layout.volumeSize * 2048ull);
  // Joliet root: ".", "..", then a.txt, b.txt, c.txt of 44 bytes each.
  uint8_t* root = reinterpret_cast<uint8_t*>(disc.data()) + b.layout.jolietDirStart * 2048ull;
  // b.txt's record follows a.txt's 44 bytes.
  uint8_t* second = root + 68 + 44;
  // Only the little-endian half of the extent is changed, to sector 0x00FFFFF0.
  for (int i = 0; i < 4; ++i) second[2 + i] = static_cast<uint8_t>(0x00FFFFF0u >> (8 * i));
  second[44] = 20;  // c.txt: a record too short to hold its fields

  TImageBuilder imported;
  TImportLimits limits;
  // Sectors from endSector on count as beyond the disc.
  limits.endSector = b.layout.volumeSize;
  TImportResult r = ImportTree(imported, ReaderOf(disc), 0, imported.root, limits);
  ASSERT_EQ(imported.root->entries.size(), 1u);
  EXPECT_EQ(imported.root->entries[0]->longName, u"a.txt");
  // Both losses are noted, in record order.
  ASSERT_EQ(r.dropped.size(), 2u);
  EXPECT_NE(r.dropped[0].find("b.txt points beyond the disc"), std::string::npos) << r.dropped[0];
  EXPECT_NE(r.dropped[1].find("damaged directory record"), std::string::npos) << r.dropped[1];
  // A file past the written area is named for the caller, which refuses to carry it on.
  EXPECT_EQ(r.beyondWritten, std::vector<std::string>{"\\b.txt"});
}

// A burn that stopped early left descriptors whose volume ends before the
// last files: those are named, whatever the drive says the disc holds.
TEST(SessionImport, FilesPastTheDeclaredVolumeAreNamed) {
  TImageBuilder b;
  for (const char16_t* name : {u"a.txt", u"b.txt", u"c.txt"})
    CreateEntry(b, b.root, qmk::test::FindRecord(name, 4096), true, 0, nullptr);
  iso::ComputeLayout(b);
  ASSERT_TRUE(iso::BuildHeader(b));
  std::string disc(b.header.begin(), b.header.end());
  disc.resize(b.layout.volumeSize * 2048ull);
  const TFileEntry* last = nullptr;
  for (const TFileEntry* e : b.files)
    if (e->longName.size() == 5 && (!last || e->startSector > last->startSector)) last = e;
  ASSERT_NE(last, nullptr);
  // The new volume end is one sector past the start of that file's 4096 bytes (2 sectors), so its
  // second sector lies outside the volume.
  const uint32_t cut = last->startSector + b.layout.fileDataStart + 1;
  for (uint32_t s = 16; s < 32; ++s) {
    uint8_t* d = reinterpret_cast<uint8_t*>(disc.data()) + s * 2048ull;
    // Only primary and supplementary descriptors (types 1 and 2 with "CD001") are changed. Bytes
    // 80 to 83 are the little-endian half of their volume space size.
    if ((d[0] == 1 || d[0] == 2) && std::memcmp(d + 1, "CD001", 5) == 0) {
      for (int i = 0; i < 4; ++i) d[80 + i] = static_cast<uint8_t>(cut >> (8 * i));
    }
  }
  TImageBuilder imported;
  TImportResult r = ImportTree(imported, ReaderOf(disc), 0, imported.root);
  EXPECT_EQ(r.beyondWritten, std::vector<std::string>{"\\" + qmk::platform::Utf16ToUtf8(std::u16string(last->longName))});
  // The file past the volume end is named and not imported; the other two are.
  EXPECT_EQ(imported.root->entries.size(), 2u);
}

// A Rock Ridge session imports with what Rock Ridge says of each entry; a
// continuation chain that loops on a hostile disc ends.
TEST(SessionImport, RockRidgeEntriesAreKeptAndContinuationsAreBounded) {
  TTempDir tmp;
  TImageBuilder first;
  first.rockRidge = true;
  first.rockRidgeMode = TRockRidgeMode::kBackup;
  // 251 'n' characters plus ".txt" make a 255-character Rock Ridge name.
  const std::string longName = std::string(251, 'n') + ".txt";
  qmk::test::WriteFile(tmp / "private.txt", "mine");
  qmk::test::WriteFile(tmp / "long.txt", "long");
  AddSource(first, tmp / "private.txt");
  AddSource(first, tmp / "long.txt");
  TDirEntry* deep = first.root;
  std::u16string deepPath;
  // Ten nested folders, a to j, are created, with bottom.txt added in the deepest one.
  for (char c = 'a'; c <= 'j'; ++c) {
    deep = CreateFolder(first, deepPath.empty() ? u"\\" : deepPath, std::u16string(1, static_cast<char16_t>(c)));
    deepPath += u"\\" + std::u16string(1, static_cast<char16_t>(c));
  }
  qmk::test::WriteFile(tmp / "bottom.txt", "deep");
  AddSource(first, tmp / "bottom.txt", deepPath);
  TAddResult link = CreateEntry(first, first.root, qmk::test::FindRecord(u"to-private", 0), true, 0, nullptr);
  ASSERT_TRUE(link.Added());
  auto info = [](uint32_t mode) {
    TPosixInfo i;
    i.mode = mode;
    i.uid = 1000;
    i.gid = 100;
    i.modifyTime = 1700000000;
    return i;
  };
  // Mode 0120777 marks the entry as a symbolic link, and the last argument is its target.
  SetSourceInfo(first, *link.entry, info(0120777), {}, "../somewhere/private.txt");
  for (auto& f : first.files) {
    if (f->longName == u"private.txt") SetSourceInfo(first, *f, info(0100700));
    if (f->longName == u"long.txt") SetSourceInfo(first, *f, info(0100644), longName);
    if (f->longName == u"bottom.txt") SetSourceInfo(first, *f, info(0100600));
    if (f->directory == deep) SetSourceInfo(first, *f, info(040750));
    if (f->longName == u"h") SetSourceInfo(first, *f, info(040710));  // moved to the relocation folder
  }
  std::string disc;
  WriteSession(first, disc, 0);

  TImageBuilder second;
  TImportResult r = ImportTree(second, ReaderOf(disc), 0, second.root);
  ASSERT_TRUE(r.rockRidge);
  EXPECT_FALSE(r.joliet);
  EXPECT_EQ(r.files, 4u);
  std::map<std::string, const TFileEntry*> byName;
  for (const auto& f : second.files) byName[iso::RockRidgeName(*f)] = f;
  ASSERT_EQ(byName.count(longName), 1u);
  EXPECT_EQ(byName.count(".rr_moved"), 0u);
  ASSERT_EQ(byName.count("to-private"), 1u);
  EXPECT_EQ(byName["to-private"]->LinkTarget(), "../somewhere/private.txt");
  const std::pair<std::string, uint32_t> modes[] = {{"private.txt", 0100700}, {"bottom.txt", 0100600}, {"h", 040710}, {"j", 040750}};
  for (const auto& [name, mode] : modes) {
    SCOPED_TRACE(name);
    ASSERT_EQ(byName.count(name), 1u);
    const TPosixInfo& got = PosixInfoOf(second, *byName[name]);
    EXPECT_EQ(got.mode, mode);
    EXPECT_EQ(got.uid, 1000u);
    EXPECT_EQ(got.gid, 100u);
    EXPECT_EQ(got.modifyTime, 1700000000);
  }
  // The folder moved out of the ISO 9660 tree's depth is back where it was.
  EXPECT_NE(FindFolder(second, deepPath), nullptr);

  // Every CE entry points at a continuation area that points at itself.
  std::string hostile = disc;
  // A CE entry 28 (0x1c) bytes long, version 1. Its location, offset and length are written in
  // both byte orders at 4, 12 and 20.
  const std::string loop("CE\x1c\x01", 4);
  // Sector 5 is turned into a continuation area that points at itself: block 5, offset 0, 28
  // bytes.
  uint8_t* area = reinterpret_cast<uint8_t*>(hostile.data()) + 5 * 2048;
  std::memcpy(area, loop.data(), 4);
  PutBoth32(area + 4, 5);
  PutBoth32(area + 12, 0);
  PutBoth32(area + 20, 28);
  size_t patched = 0;
  // From sector 16 on, every CE entry found is redirected to that area, so every continuation
  // chain loops.
  for (size_t at = hostile.find(loop, 16 * 2048); at != std::string::npos; at = hostile.find(loop, at + 4)) {
    uint8_t* ce = reinterpret_cast<uint8_t*>(hostile.data()) + at;
    PutBoth32(ce + 4, 5);
    PutBoth32(ce + 12, 0);
    PutBoth32(ce + 20, 28);
    ++patched;
  }
  ASSERT_GT(patched, 0u);
  TImageBuilder looped;
  TImportResult l = ImportTree(looped, ReaderOf(hostile), 0, looped.root);
  EXPECT_TRUE(l.rockRidge);
  // The import still ends and keeps all four files.
  EXPECT_EQ(l.files, 4u);
}

TEST(SessionImport, NothingIsImportedWithoutADescriptor) {
  // Forty zero sectors hold no volume descriptor, so nothing may be imported.
  std::string disc(40 * 2048, '\0');
  TImageBuilder b;
  EXPECT_FALSE(ImportTree(b, ReaderOf(disc), 0, b.root).descriptorFound);
  EXPECT_TRUE(b.files.empty());
  // The ";1" version suffix is dropped, and both a backslash and a control character become '_'.
  EXPECT_EQ(CleanImportedName(u"README.TXT;1"), u"README.TXT");
  EXPECT_EQ(CleanImportedName(u"a\\b\x01"), u"a_b_");
}

}  // namespace
