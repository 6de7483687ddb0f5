// The string routines as they are in the image, against the host's.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/traced_cpu.h"

namespace {

// The two operands lie 0x1000 bytes apart, far more than the tests write at either place.
constexpr uint32_t first = 0x50000000;
constexpr uint32_t second = 0x50001000;

// Reduces a result to -1, 0 or 1, because C fixes only the sign of what the comparison functions
// return.
int sign(int value) { return (value > 0 ? 1 : 0) - (value < 0 ? 1 : 0); }

// Calls the routine in the emulated processor and takes its result from r0. A failed call is
// reported, but the test goes on with whatever r0 holds.
uint32_t result_of(TracedCpu& cpu, const char* routine, const std::vector<uint32_t>& arguments) {
  EXPECT_TRUE(cpu.call(routine, arguments)) << routine;
  return cpu.reg(0);
}

TEST(Strings, MovesAndFillsAtEveryAlignmentAndOverlap) {
  TracedCpu cpu;
  // Offsets 0 to 8 and at most 13 bytes keep the three areas apart: memmove stays below 21, memcpy
  // writes from 24 to below 45, and memset from 48 to below 62.
  for (const uint32_t size : {0, 3, 4, 13}) {
    for (uint32_t to = 0; to < 9; ++to) {
      for (uint32_t from = 0; from < 9; ++from) {
        Bytes expected = noise(64);
        cpu.write(first, expected);
        // The host works in the same order as the calls below, since memcpy reads bytes that
        // memmove may just have changed.
        std::memmove(&expected[to], &expected[from], size);
        std::memcpy(&expected[24 + to], &expected[from], size);
        std::memset(&expected[48 + to % 2], 0xFE, size);
        EXPECT_EQ(result_of(cpu, "memmove", {first + to, first + from, size}), first + to);
        EXPECT_EQ(result_of(cpu, "memcpy", {first + 24 + to, first + from, size}), first + 24 + to);
        // The fill value has a bit above the low byte. Only 0xFE may be stored.
        EXPECT_EQ(result_of(cpu, "memset", {first + 48 + to % 2, 0x1FE, size}),
                  first + 48 + to % 2);
        // Comparing the whole buffer also catches bytes written beside the target.
        ASSERT_EQ(cpu.read(first, 64), expected) << size << " from " << from << " to " << to;
      }
    }
  }
}

TEST(Strings, ComparesAndSearchesLikeTheHost) {
  TracedCpu cpu;
  // The texts with 0xE9 tell a signed comparison from an unsigned one. Eight bytes per text leave
  // zeros after the end, so memcmp and memchr may look past a short one.
  const char texts[][8] = {"", "a", "ab", "aab", "abab", "b", "ab\xE9", "\xE9"};
  for (const char* a : texts) {
    for (const char* b : texts) {
      SCOPED_TRACE(std::string(a) + " and " + b);
      cpu.write(first, bytes_of({a, 8}));
      cpu.write(second, bytes_of({b, 8}));
      // Turns the host's pointer into the address where the emulated routine should find the same
      // character, and null into 0.
      const auto found = [&](const void* at) {
        return at != nullptr ? first + uint32_t(static_cast<const char*>(at) - a) : 0;
      };
      // For an empty b this is the NUL, which strchr and strrchr must find at the end: in "ab"
      // that is first + 2.
      const uint32_t character = static_cast<uint8_t>(*b);
      EXPECT_EQ(sign(result_of(cpu, "strcmp", {first, second})), sign(strcmp(a, b)));
      EXPECT_EQ(sign(result_of(cpu, "strncmp", {first, second, 2})), sign(strncmp(a, b, 2)));
      EXPECT_EQ(sign(result_of(cpu, "memcmp", {first, second, 3})), sign(memcmp(a, b, 3)));
      EXPECT_EQ(result_of(cpu, "strlen", {first}), strlen(a));
      EXPECT_EQ(result_of(cpu, "strnlen", {first, 2}), strnlen(a, 2));
      EXPECT_EQ(result_of(cpu, "memchr", {first, character, 2}), found(memchr(a, *b, 2)));
      EXPECT_EQ(result_of(cpu, "strchr", {first, character}), found(strchr(a, *b)));
      EXPECT_EQ(result_of(cpu, "strrchr", {first, character}), found(strrchr(a, *b)));
      EXPECT_EQ(result_of(cpu, "strstr", {first, second}), found(strstr(a, b)));
    }
  }
}

}  // namespace
