/*
 * Drives UniqueHandle through a fake traits type whose Close appends each handle to a
 * namespace-level list, so the tests see which handles were closed and in what order. Each test
 * clears that shared list first.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "platform/UniqueHandle.h"

namespace tavrel::platform {
namespace {

std::vector<int> closed;

struct FakeTraits {
  using Type = int;
  static int Invalid() noexcept { return -1; }
  static void Close(int handle) noexcept { closed.push_back(handle); }
};
using FakeHandle = UniqueHandle<FakeTraits>;

// These asserts pin down move-only ownership, since a copy would give two owners that each close
// the same handle.
static_assert(!std::is_copy_constructible_v<FakeHandle>);
static_assert(!std::is_copy_assignable_v<FakeHandle>);
static_assert(std::is_nothrow_move_constructible_v<FakeHandle>);

TEST(UniqueHandle, ClosesExactlyOnceAcrossMovesAndFreesWhatMoveAssignmentOverwrites) {
  closed.clear();
  {
    FakeHandle a(7);
    FakeHandle b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), 7);

    FakeHandle c(9);
    c = std::move(b);  // 9 is overwritten: closed now
    EXPECT_EQ(closed, std::vector<int>{9});
    EXPECT_EQ(c.get(), 7);

    c = std::move(c);  // self-move keeps the handle
    EXPECT_EQ(c.get(), 7);

    FakeHandle d(11);
    EXPECT_EQ(d.release(), 11);  // released: never closed by us
  }
  // At scope end only c closes 7; a and b were emptied by moves and d was released.
  EXPECT_EQ(closed, (std::vector<int>{9, 7}));
}

TEST(UniqueHandle, ResetClosesTheOldHandle) {
  closed.clear();
  FakeHandle h(3);
  h.reset(4);
  h.reset();
  EXPECT_EQ(closed, (std::vector<int>{3, 4}));
  EXPECT_FALSE(h);
}

}  // namespace
}  // namespace tavrel::platform
