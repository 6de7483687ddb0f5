/*
 * Compiles small device trees from source text and checks which start of memory is found in them.
 * The helpers produce fragments of tree source, and a case joins such fragments into one tree. The
 * second test damages single words of a compiled tree and expects the guess back, which shows that
 * nothing in the damaged tree was believed.
 */
#include "boot/memory_start.h"

#include <gtest/gtest.h>
#include <libfdt.h>

#include "tests/support/device_tree.h"

namespace {

constexpr uint32_t guess = 0x88000000;

// The counter gives the nodes different names, since one tree may hold several banks.
std::string bank(const std::string& cells, const std::string& more = "") {
  static int count = 0;
  return "bank" + std::to_string(++count) + R"( { device_type = "memory"; reg = <)" + cells +
         ">; " + more + " };";
}

std::string counts(const std::string& address, const std::string& size) {
  return "#address-cells = " + address + "; #size-cells = " + size + ";";
}

std::string usable(const std::string& cells) {
  return "chosen { kelvo,usable-memory-range = <" + cells + ">; };";
}

TEST(MemoryStart, FollowsTheTree) {
  const std::string wide = counts("<2>", "<2>");
  const std::string low = bank("0x80000000 0x1000");
  const std::string large = bank("0x80000000 0x40000000");
  // A bank that holds the guess keeps it, but the end is exclusive: 0x80000000 + 0x8000000 is the
  // guess itself, so it lies outside. Otherwise the start is rounded up to 2 MiB: 0x80100000 gives
  // 0x80200000, while 0xffe00001 would give 4 GiB, which does not fit, so the guess stands. A
  // usable range clips the banks: 0x70000000 to 0x90000000 leaves 0x80000000 to 0x90000000, whose
  // start is returned although the guess lies inside.
  const struct {
    const char* name;
    std::string tree;
    uint32_t start;
  } cases[] = {
      {"no memory", "", guess},
      {"guess inside a later bank", low + bank("0x10000000 4 0x88000000 1"), guess},
      {"guess at a bank's end", bank("0x80000000 0x8000000"), 0x80000000},
      {"lowest bank, nested", bank("0x90000000 4") + "bus { " + low + " };", 0x80000000},
      {"rounded up", bank("0x80100000 0x400000"), 0x80200000},
      {"address 0", bank("0 0x400000"), 0},
      {"highest start", bank("0xffe00000 0x200000"), 0xFFE00000},
      {"rounded past 4 GiB", bank("0xffe00001 0x1000"), guess},
      {"empty bank", bank("0x10000000 0") + low, 0x80000000},
      {"partial entry", bank("0x80000000 4 0x10000000") + bank("0x20000000"), 0x80000000},
      {"another device type", R"(m { device_type = "Memory"; reg = <0 4>; };)", guess},
      {"usable memory before reg", bank("0 4", "kelvo,usable-memory = <0x20000000 4>;"),
       0x20000000},
      {"empty usable memory", bank("0 4", "kelvo,usable-memory;"), guess},

      {"two cells", wide + bank("1 0x10000000 0 4  0 0x90000000 1 0"), 0x90000000},
      {"end above 4 GiB", wide + bank("0 0x80000000 1 0"), guess},
      {"mixed cells", counts("<2>", "<1>") + bank("0 0x90000000 4"), 0x90000000},
      {"three cells", counts("<3>", "<1>") + bank("0 0 0x90000000 4"), guess},
      {"no size cells", counts("<1>", "<0>") + low, guess},
      {"short cell count", counts("[00 02]", "<1>") + low, 0x80000000},

      {"range above the guess", usable("0x90000000 0x10000000") + large, 0x90000000},
      {"range below a bank", usable("0x70000000 0x20000000") + large, 0x80000000},
      {"range ends at a bank", usable("0x70000000 0x10000000") + large, guess},
      {"empty range", usable("0x80000000 0") + low, guess},
      {"short range", usable("0x90000000") + low, 0x80000000},
      {"range above 4 GiB", wide + usable("1 0x80000000 0 4") + bank("0 0x80000000 0 4"), guess},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dtprep_find_memory_start(guess, compile_tree(c.tree).data()), c.start) << c.name;
  }
}

TEST(MemoryStart, AnythingButASoundTreeGivesTheGuess) {
  // The bank does not hold the guess, so the sound tree's answer, 0x80000000, can be told from it.
  const Bytes tree = compile_tree(bank("0x80000000 0x1000"));
  const auto with_word = [&](size_t offset, uint32_t value) {
    return slice(tree, 0, offset) + le32(cpu_to_fdt32(value)) +
           slice(tree, offset + 4, tree.size() - offset - 4);
  };
  const auto* reg =
      fdt_get_property(tree.data(), fdt_first_subnode(tree.data(), 0), "reg", nullptr);
  const size_t reg_length = reinterpret_cast<const uint8_t*>(&reg->len) - tree.data();

  // A total size of 40 covers the header alone. Of the property lengths, 0x10000 runs past the
  // tree, 0xFFFFFFFC wraps to 0 when rounded up to a word, and 0xFFFFFFF4 is -12, which cancels
  // the 12 bytes of tag, length and name offset in front of the data.
  const Bytes damaged[] = {
      le32(5),  // A tag list: nothing but its first word may be read.
      with_word(offsetof(fdt_header, totalsize), 40),
      with_word(offsetof(fdt_header, off_dt_struct), 0x7FFFFFF0),
      with_word(offsetof(fdt_header, off_dt_strings), 0x7FFFFFF0),
      with_word(offsetof(fdt_header, last_comp_version), 18),
      with_word(fdt_off_dt_struct(tree.data()), 0x77),
      with_word(reg_length, 0x10000),
      with_word(reg_length, 0xFFFFFFFC),
      with_word(reg_length, 0xFFFFFFF4),  // Leads back to the same property.
  };
  for (const Bytes& blob : damaged) {
    EXPECT_EQ(dtprep_find_memory_start(guess, blob.data()), guess) << &blob - damaged;
  }
  EXPECT_EQ(dtprep_find_memory_start(guess, nullptr), guess);
  // The same sound tree, but starting 4 bytes off the buffer's alignment.
  EXPECT_EQ(dtprep_find_memory_start(guess, (Bytes(4) + tree).data() + 4), guess);
  EXPECT_EQ(dtprep_find_memory_start(guess, tree.data()), 0x80000000);
}

}  // namespace
