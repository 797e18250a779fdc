// The header buffer gives back its front while the rest is still streamed:
// what lies behind the released part must stay intact.
#include "platform/page_buffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace qmk::platform {
namespace {

TEST(PageBuffer, ReleasingTheFrontKeepsEveryByteBehindIt) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  TPageBuffer buffer;
  ASSERT_TRUE(buffer.assign(5 * page + 100));
  EXPECT_EQ(buffer.size(), 5 * page + 100);
  for (size_t i = 0; i < buffer.size(); ++i) EXPECT_EQ(buffer.data()[i], 0) << i;  // starts zeroed
  for (size_t i = 0; i < buffer.size(); ++i) buffer.data()[i] = static_cast<uint8_t>(i * 7 + 1);
  // Partial pages are kept: only the first two whole pages go back.
  buffer.ReleaseFront(2 * page + page / 2);
  buffer.ReleaseFront(page);  // going back changes nothing
  size_t wrong = 0;
  for (size_t i = 2 * page; i < buffer.size(); ++i) wrong += buffer.data()[i] != static_cast<uint8_t>(i * 7 + 1);
  EXPECT_EQ(wrong, 0u);
  // Moving the buffer moves the pages.
  TPageBuffer moved(std::move(buffer));
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(moved.data()[moved.size() - 1], static_cast<uint8_t>((moved.size() - 1) * 7 + 1));
  moved.ReleaseFront(moved.size());
  moved.clear();
  EXPECT_TRUE(moved.empty());
}

}  // namespace
}  // namespace qmk::platform
