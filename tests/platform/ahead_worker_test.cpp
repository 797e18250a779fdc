// Results made on another thread arrive in order, whatever the two sides'
// speeds; a caller that stops early gets every result it never took
// discarded, so nothing it owns (a descriptor) leaks.
#include "platform/ahead_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace qmk::platform {
namespace {

TEST(AheadWorker, ResultsArriveInOrderWhicheverSideIsSlower) {
  struct TCase {
    const char* name;
    uint32_t count, ahead;
    bool slowMaker, slowTaker;
  } cases[] = {
      {"inline below the thread threshold", 100, 16, false, false},
      {"maker slower than the taker", 5000, 16, true, false},
      {"taker slower: the ring fills", 5000, 16, false, true},
      {"ring of one", 3000, 1, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<uint32_t> made{0};
    const auto maker = std::this_thread::get_id();
    std::atomic<bool> onOtherThread{false};
    TAheadWorker<uint64_t> worker(
        c.count,
        [&](uint32_t i) {
          if (std::this_thread::get_id() != maker) onOtherThread = true;
          if (c.slowMaker && i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          ++made;
          return uint64_t{i} * 7 + 1;
        },
        {}, c.ahead, 512);
    for (uint32_t i = 0; i < c.count; ++i) {
      if (c.slowTaker && i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_EQ(worker.Take(), uint64_t{i} * 7 + 1);
    }
    worker.Stop();
    EXPECT_EQ(made.load(), c.count);
    EXPECT_EQ(onOtherThread.load(), c.count >= 512);
  }
}

TEST(AheadWorker, StoppingEarlyDiscardsExactlyWhatWasMadeAndNotTaken) {
  for (uint32_t stopAfter : {0u, 1u, 700u, 9999u}) {
    SCOPED_TRACE(stopAfter);
    std::mutex guard;
    std::set<uint32_t> open;  // "descriptors" made and not yet closed
    {
      TAheadWorker<uint32_t> worker(
          10000,
          [&](uint32_t i) {
            std::lock_guard<std::mutex> lock(guard);
            open.insert(i);
            return i;
          },
          [&](uint32_t& i) {
            std::lock_guard<std::mutex> lock(guard);
            open.erase(i);
          },
          64, 512);
      for (uint32_t i = 0; i < stopAfter; ++i) {
        const uint32_t got = worker.Take();
        std::lock_guard<std::mutex> lock(guard);
        open.erase(got);
      }
      // The destructor stops the worker as Stop() does.
    }
    EXPECT_TRUE(open.empty()) << open.size() << " results leaked";
  }
}

}  // namespace
}  // namespace qmk::platform
