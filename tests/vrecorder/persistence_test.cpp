// The medium outlives the drive object; several initiators share a drive
// without corrupting it; a damaged state file is refused, not trusted.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "vrecorder/drive_state.h"
#include "vrecorder/drive_store.h"
#include "vrecorder_test_support.h"

namespace qmk::vrecorder::test {
namespace {

TEST(Persistence, ADiscSurvivesReopening) {
  TTempFolder folder;
  {
    TVdriveControl control(folder.Path());
    std::string error;
    ASSERT_TRUE(control.Insert(1, TMediaKind::kDvdPlusR, 0, &error)) << error;
  }
  auto write = [&](TVirtualDrive& d, int64_t lba, uint32_t blocks, uint8_t fill) {
    auto cdb = Cdb({0x2A});
    SetLba(cdb, lba);
    Put16(cdb.data() + 7, blocks);
    std::vector<uint8_t> data(blocks * 2048, fill);
    return d.Execute(cdb.data(), cdb.size(), TDataDirection::kOut, data.data(), data.size());
  };
  {
    TVirtualDrive d(folder.Path(), 1);
    TDriveHarness::In(d, Cdb({0x00}), 0);
    ASSERT_TRUE(IsGood(write(d, 0, 300, 0x42)));
    auto close = Cdb({0x5B, 0, 2});
    ASSERT_TRUE(IsGood(TDriveHarness::In(d, close, 0).result));
  }
  TVirtualDrive again(folder.Path(), 1);
  TReplyData di = TDriveHarness::In(again, Cdb({0x51, 0, 0, 0, 0, 0, 0, 0, 34}), 34);
  ASSERT_TRUE(IsGood(di.result));
  EXPECT_EQ(di.U8(2) & 0x03, 1);
  EXPECT_EQ(di.U8(4), 2);
  auto read = Cdb({0x28});
  SetLba(read, 299);
  Put16(read.data() + 7, 1);
  EXPECT_EQ(TDriveHarness::In(again, read, 2048).U8(100), 0x42);
  // A drive that was never created does not answer.
  TVirtualDrive missing(folder.Path(), 5);
  EXPECT_FALSE(missing.Available());
  EXPECT_TRUE(HasSense(TDriveHarness::In(missing, Cdb({0x00}), 0).result, sense::kLunNotSupported));
}

TEST(Persistence, StateFolderComesFromTheEnvironmentOrTheProgramFolder) {
  TTempFolder home;
  ::setenv("QUILLMARK_HOME", home.Path().c_str(), 1);
  ::unsetenv("QMK_VRECORDER_DIR");
  EXPECT_EQ(DefaultStateFolder(), home.Path() + "/vrecorder");
  ::setenv("QMK_VRECORDER_DIR", "/somewhere/else", 1);
  EXPECT_EQ(DefaultStateFolder(), "/somewhere/else");
  ::unsetenv("QMK_VRECORDER_DIR");
  ::unsetenv("QUILLMARK_HOME");
}

TEST(Persistence, ConcurrentInitiatorsNeverLoseOrDoubleABlock) {
  TDriveHarness h;
  h.Insert(TMediaKind::kDvdPlusR, 100000);
  constexpr int kThreads = 3;
  constexpr int kAttempts = 60;
  std::vector<int> written(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TVirtualDrive d(h.Folder(), 0);
      TDriveHarness::In(d, Cdb({0x00}), 0);
      for (int i = 0; i < kAttempts; ++i) {
        auto ti = Cdb({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 48});
        uint32_t nwa = TDriveHarness::In(d, ti, 48).U32(12);
        auto cdb = Cdb({0x2A});
        SetLba(cdb, nwa);
        Put16(cdb.data() + 7, 16);
        std::vector<uint8_t> data(16 * 2048, static_cast<uint8_t>(t + 1));
        TCommandResult r = d.Execute(cdb.data(), cdb.size(), TDataDirection::kOut, data.data(), data.size());
        if (r.Good()) {
          ++written[t];
        } else {
          EXPECT_EQ(r.sense, sense::kInvalidAddressForWrite);  // another initiator got there first
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  int total = 0;
  for (int w : written) total += w;
  EXPECT_EQ(h.Nwa(), static_cast<uint32_t>(total * 16));
  // Every 16-block run carries exactly one writer's mark.
  for (int run = 0; run < total; ++run) {
    TReplyData r = h.Read(run * 16, 16);
    ASSERT_TRUE(IsGood(r.result));
    uint8_t mark = r.data[0];
    EXPECT_GE(mark, 1);
    EXPECT_LE(mark, kThreads);
    EXPECT_EQ(r.data.back(), mark);
  }
}

// A store keeps the state it last read or wrote and reads the copies again
// only when they changed: saved by another store (another process), or
// edited outside any store.
TEST(Persistence, StoreSeesEveryChangeMadeElsewhere) {
  TTempFolder folder;
  TDriveStore mine(folder.Path(), 2), theirs(folder.Path(), 2);
  const TDriveState fresh = NewDriveState(TMediaKind::kDvdPlusR, 0);
  std::string error;
  TDriveState state;
  bool changed = false;
  auto load = [&](TDriveStore& store) {
    EXPECT_TRUE(store.Lock(&error)) << error;
    EXPECT_TRUE(store.Load(&state, fresh, true, &changed, &error)) << error;
    store.Unlock();
    return changed;
  };
  EXPECT_TRUE(load(mine));  // created
  EXPECT_FALSE(load(mine));
  EXPECT_TRUE(load(theirs));
  // Saves by the other store, one to each copy, right after each other.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TDriveState next = state;
    next.locked = round == 0;
    ASSERT_TRUE(theirs.Lock(&error));
    ASSERT_TRUE(theirs.Save(next, &error)) << error;
    theirs.Unlock();
    EXPECT_TRUE(load(mine));
    EXPECT_EQ(state.locked, round == 0);
    EXPECT_FALSE(load(mine));
  }
  // A copy rewritten by hand, with nothing that tells the stores.
  const std::string newest = mine.StatePath();  // the later of the two saves went there
  std::ofstream(newest, std::ios::binary | std::ios::trunc) << "seq 99\ngarbage\ncrc 00000000\n";
  EXPECT_TRUE(load(mine));  // the other copy, now the only whole one
  EXPECT_TRUE(state.locked);
}

// A burn's WRITEs leave the state files alone: every initiator still sees
// the new next writable address, a host that dies in the middle loses
// nothing it wrote, and the first command of another kind writes the files.
TEST(Persistence, WritesGoThroughTheJournalWhichOutlivesTheWriter) {
  TDriveHarness h;
  h.Insert(TMediaKind::kDvdPlusR, 100000);
  const std::string files[2] = {h.Folder() + "/drive0.state", h.Folder() + "/drive0.state.alt"};
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string before[2] = {read(files[0]), read(files[1])};
  auto other = h.OtherInitiator();
  for (int run = 0; run < 3; ++run) {
    ASSERT_TRUE(IsGood(h.Write(run * 16, 16, static_cast<uint8_t>(run + 1))));
    ASSERT_TRUE(IsGood(h.In(Cdb({0x5C, 0, 0, 0, 0, 0, 0, 0, 12}), 12).result));  // READ BUFFER CAPACITY
    auto ti = Cdb({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 48});
    EXPECT_EQ(TDriveHarness::In(*other, ti, 48).U32(12), static_cast<uint32_t>((run + 1) * 16));
  }
  EXPECT_EQ(read(files[0]), before[0]);
  EXPECT_EQ(read(files[1]), before[1]);

  // A writer killed after its WRITEs, with no chance to save anything.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TVirtualDrive writer(h.Folder(), 0);
    auto cdb = Cdb({0x2A});
    SetLba(cdb, 48);
    Put16(cdb.data() + 7, 16);
    std::vector<uint8_t> data(16 * 2048, 0x77);
    TCommandResult r = writer.Execute(cdb.data(), cdb.size(), TDataDirection::kOut, data.data(), data.size());
    ::_exit(IsGood(r) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(h.Nwa(), 64u);
  EXPECT_EQ(h.Read(63, 1).U8(0), 0x77);
  TDriveState state;
  std::string error;
  ASSERT_TRUE(h.Control().Read(0, &state, &error)) << error;
  EXPECT_EQ(state.disc.tracks.back().written, 64);

  // SYNCHRONIZE CACHE ends the run: the state files hold it, and a drive
  // whose journal is gone (a new lock file) reads the same medium.
  ASSERT_TRUE(IsGood(h.In(Cdb({0x35}), 0).result));
  EXPECT_NE(read(files[0]) + read(files[1]), before[0] + before[1]);
  ASSERT_EQ(::unlink((h.Folder() + "/drive0.lock").c_str()), 0);
  TVirtualDrive fresh(h.Folder(), 0);
  auto ti = Cdb({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 48});
  EXPECT_EQ(TDriveHarness::In(fresh, ti, 48).U32(12), 64u);
}

TEST(Persistence, DamagedStateFallsBackToTheOlderCopyThenIsRefused) {
  TDriveHarness h;
  ASSERT_TRUE(IsGood(h.In(Cdb({0x00}), 0).result));       // first copy
  ASSERT_TRUE(IsGood(h.In(Cdb({0x1E, 0, 0, 0, 1}), 0).result));  // second copy: locked
  TDriveState state;
  std::string error;
  ASSERT_TRUE(h.Control().Read(0, &state, &error));
  EXPECT_TRUE(state.locked);
  std::string text = SerializeDriveState(state);
  TDriveState parsed;
  ASSERT_TRUE(ParseDriveState(text, &parsed));
  EXPECT_EQ(SerializeDriveState(parsed), text);
  // Bad values and truncations never parse.
  const std::vector<std::pair<std::string, std::string>> edits = {
      {"capacity 2295104", "capacity -5"},
      {"media dvd+r", "media floppy"},
      {"version 1", "version 9"},
      {"end\n", ""},
      {"closed_sessions 0", "closed_sessions x"},
  };
  for (const auto& [from, to] : edits) {
    SCOPED_TRACE(from);
    std::string bad = text;
    size_t at = bad.find(from);
    ASSERT_NE(at, std::string::npos);
    bad.replace(at, from.size(), to);
    EXPECT_FALSE(ParseDriveState(bad, &parsed));
  }
  EXPECT_FALSE(ParseDriveState(text + "track 2 1 0 0 0 0 0 0 0 4 1\n", &parsed));  // numbering gap

  // A copy torn half-way (a crash while saving): the older copy takes over.
  auto tear = [](const std::string& path) {
    std::ifstream in(path);
    std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(path, std::ios::trunc);
    out << whole.substr(0, whole.size() / 2);
  };
  tear(h.Folder() + "/drive0.state.alt");
  ASSERT_TRUE(h.Control().Read(0, &state, &error));
  EXPECT_FALSE(state.locked);
  // One flipped byte is caught by the checksum too; with both copies bad the drive refuses.
  {
    std::fstream f(h.Folder() + "/drive0.state", std::ios::in | std::ios::out);
    f.seekp(20);
    f.put('#');
  }
  EXPECT_TRUE(HasSense(h.In(Cdb({0x00}), 0).result, (TSense{kKeyHardwareError, 0x44, 0x00})));
  std::string status;
  EXPECT_FALSE(h.Control().StatusText(0, &status, &error));
  EXPECT_NE(error.find("damaged"), std::string::npos);
}

}  // namespace
}  // namespace qmk::vrecorder::test
