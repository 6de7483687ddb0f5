/*
 * Checks the heap's address arithmetic and its count of live blocks by setting heap_words, calling
 * the heap and reading the words back. The first two tests use made-up address ranges; the last
 * creates a decoder on real heaps that are too small for it.
 */
#include "xz/heap.h"

#include <gtest/gtest.h>

#include "runtime/address.h"
#include "tests/xz/boot_heap.h"
#include "xz/container.h"

namespace {

// A zero cursor starts at base, and starts round up to eight: 0x1001 becomes 0x1008. A block must
// end below the limit, so 15 bytes fit under 0x1010 and 16 do not, yet the refused request still
// moves the cursor. A zero limit lifts that check, but not the one for wrapping.
TEST(Heap, AlignsBlocksAndRefusesThoseThatReachTheLimit) {
  const struct {
    HeapWords before;
    int32_t size;
    uint32_t block;
    uint32_t cursor_after;
  } cases[] = {
      {{0x1001, 0x2000, 0}, 3, 0x1008, 0x100B},
      {{0x1000, 0x2000, 0x1011}, 0, 0x1018, 0x1018},
      {{0x1000, 0x1010, 0}, 15, 0x1000, 0x100F},
      {{0x1000, 0x1010, 0}, 16, 0, 0x1010},
      {{0x1000, 0x1010, 0x1010}, 1, 0, 0x1011},
      {{0x1000, 0x2000, 0x1004}, -1, 0, 0x1004},
      {{0x1000, 0, 0}, INT32_MAX, 0x1000, 0x80000FFF},
      // Ends, and a start, that would wrap past the top of the address space.
      {{0xC0000000, 0xC0010000, 0xC0000000}, 0x60000000, 0, 0xFFFFFFFF},
      {{0xC0000000, 0, 0}, 0x40000000, 0, 0xFFFFFFFF},
      {{0xC0000000, 0xC0010000, 0xFFFFFFFF}, 1, 0, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    heap_words = c.before;
    EXPECT_EQ(address_of(xzd_heap_alloc(c.size)), c.block);
    EXPECT_EQ(heap_words.cursor, c.cursor_after);
    EXPECT_EQ(heap_words.live_blocks, c.block != 0 ? 1 : 0);
  }
}

TEST(Heap, IsFreeAgainOnlyWhenTheLastBlockIsReleased) {
  heap_words = {.base = 0x1000, .limit = 0x2000};
  void* first = xzd_heap_alloc(8);
  // The second block spans 0x1008 to 0x1010. Releasing it does not move the cursor back while the
  // first is live.
  xzd_heap_release(xzd_heap_alloc(8));
  EXPECT_EQ(heap_words.cursor, 0x1010U);
  xzd_heap_release(first);
  EXPECT_EQ(heap_words.cursor, 0x1000U);
}

TEST(Heap, CreationKeepsNothingWhenAnyRequestIsRefused) {
  constexpr uint32_t container = sizeof(xzd_stream_state);
  // The smallest heap refuses even the container, which would end on the limit.
  for (const uint32_t size : {container, container + 8, container + 1024, 0x10000U}) {
    const BootHeap heap(size);
    EXPECT_EQ(xzd_create(xzd_mode::fixed_window, 0x10000), nullptr) << size;
    EXPECT_EQ(heap_words.live_blocks, 0) << size;
  }
}

}  // namespace
