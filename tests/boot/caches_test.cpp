// The cache methods, operation by operation. QEMU models no caches, so no boot can test these.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/support/traced_cpu.h"

namespace {

constexpr uint32_t kernel = 0x40008000;
constexpr uint32_t table = 0x40004000;
// Goes into bit 0 of r4 beside the kernel's address. With it set, a sync method must produce its
// shorter list of operations.
constexpr uint32_t pending = 1;

// Bit 5 is clear and bits 1 and 28 are set, to show the methods that change them.
constexpr uint32_t control_before_enable = 0x10000042;

// What one cache method must do. The operations are compared as text with the whole trace, so
// their order and the space before each one count. A descriptor of 0 stands for a method that must
// not store anything.
struct Method {
  std::string operations;
  std::string destroys;                 // Besides the dispatcher's registers.
  std::string operations_when_pending;  // For sync methods.
  uint32_t descriptor;                  // For methods that build a table: of a cacheable section.
};

const Method none = {};

// The control values in the enable methods follow from control_before_enable. Here 0x10000042
// gains the protection unit, data cache, write buffer, bit 5 and instruction cache, 0x102D in all,
// and becomes 0x1000106F.
const Method enable_split = {
    " region7=3f region7.i=3f c2=80 c2.i=80 c3=80 c5.i=c000 c5=c000 drain inv-I inv-D"
    " read SCTLR=1000106f inv-I inv-D",
    "r0"};
const Method enable_unified = {" region7=3f c2=80 c3=80 c5=c000 inv-U read SCTLR=1000004f inv-U",
                               "r0"};
const Method enable_v4 = {" drain inv-TLB read c2=40004000 c3=ffffffff SCTLR=1000507f read inv-TLB",
                          "r0 r6 r10", "", 0xC1E};
// The first write clears the alignment check and allows unaligned access, turning 0x10000042 into
// 0x10400040. Only the second turns on the MMU and the caches.
const Method enable_v6 = {
    " read SCTLR=10400040 drain inv-TLB read c2=40004000 c3=ffffffff SCTLR=1040507d read inv-TLB",
    "r0 r6 r10", "", 0xC1E};
const Method enable_fa526 = {
    " inv-ID drain inv-TLB read c2=40004000 c3=ffffffff SCTLR=1000104f read inv-TLB", "r0 r6 r10",
    "", 0xC1E};
// Bit 5 is set first, since it enables the cp15 barriers used further on. TTBCR starts as all
// ones, so 0x7FFFFFE8 shows that the long descriptors, the bar on TTBR0 walks and the split were
// cleared. The last write also clears bits 1 and 28.
const Method enable_v7 = {
    " read SCTLR=10000062 isb drain inv-TLB read c2=40004000 c3=fffffffd TTBCR=7fffffe8"
    " cp15isb SCTLR=40507d read cp15isb",
    "r0 r6 r10 r11", "", 0xC0E};

// Starting from all ones, 0xFFFFFFF2 shows that the MMU or protection unit, the data cache and the
// write buffer went off. The ARMv7 method leaves bit 3 alone, which gives 0xFFFFFFFA.
const Method disable_split = {" read SCTLR=fffffff2 drain inv-D inv-I", "r0"};
const Method disable_unified = {" read SCTLR=fffffff2 inv-U", "r0"};
const Method disable_v4 = {" read SCTLR=fffffff2 inv-ID inv-TLB", "r0"};
const Method disable_v7 = {" read SCTLR=fffffffa inv-TLB inv-BP drain cp15isb", "r0"};

const Method sync_split = {" inv-I drain", "", " inv-I drain"};  // With no data cache.
const Method sync_unified = {" inv-U"};
const Method sync_fa526 = {" flush-D inv-I drain", "", " inv-I drain"};
// The instruction is repeated until it reports that no dirty line is left.
const Method sync_v5tej = {" test-flush test-flush test-flush inv-I drain", "", " inv-I drain"};
// Loads push the dirty lines out here, and they are not in this trace. The eviction test below
// checks them.
const Method sync_v4wb = {" inv-I inv-D drain", "", " inv-I drain"};
const Method sync_v6 = {" flush-D inv-I flush-U drain", "", " inv-I drain"};
// The range is 0x1010 to 0x1050, which touches the 64-byte lines at 0x1000 and 0x1040.
const Method sync_v7 = {" read flush-line=1000 flush-line=1040 drain inv-I drain cp15isb", "r0 r10",
                        " read drain inv-I drain cp15isb"};

// One processor for each row of the table, in its order, and the near misses that matter.
const struct Processor {
  uint32_t midr;
  const Method& enable;
  const Method& disable;
  const Method& sync;
} processors[] = {
    {0x41020610, none, none, none},
    {0x41047100, none, none, none},
    {0x41807202, enable_v4, disable_v4, none},
    {0x41807400, enable_unified, disable_unified, sync_unified},
    {0x41059461, enable_split, disable_split, sync_split},
    {0x41069265, enable_v4, disable_v4, sync_v5tej},
    {0x41027800, none, none, none},
    {0x4401A11B, enable_v4, disable_v4, sync_v4wb},
    {0x6901B119, enable_v4, disable_v4, sync_v4wb},
    {0x56056935, enable_v4, disable_v4, sync_v4wb},
    {0x56158400, enable_v4, disable_v4, sync_v5tej},
    {0x56251311, enable_v4, disable_v4, sync_v5tej},
    {0x66055263, enable_fa526, disable_v4, sync_fa526},
    {0x54029252, enable_v4, disable_v4, sync_v4wb},
    {0x69052100, enable_v4, disable_v4, sync_v4wb},
    {0x4106A262, enable_v4, disable_v4, sync_v5tej},
    {0x4117B363, enable_v6, disable_v4, sync_v6},
    {0x412FC0F1, enable_v7, disable_v7, sync_v7},
    {0x00000000, none, none, none},
    {0x4117C363, none, none, none},
    {0x410FB767, enable_v7, disable_v7, sync_v7},
};

// Calls one entry and checks the exact trace, and that only registers it may destroy have changed.
// The two arguments are the range that the ARMv7 sync method cleans. Register state set by the
// caller, such as r4, is left as it is.
void expect_call(TracedCpu& cpu, const std::string& entry, const std::string& operations,
                 const std::string& destroys) {
  SCOPED_TRACE(entry);
  cpu.trace.clear();
  EXPECT_TRUE(cpu.call(entry, {0x1010, 0x1050}));
  EXPECT_EQ(cpu.trace, operations);

  // The spaces around each name keep "r1" from matching inside "r10" or "r12".
  const std::string allowed = " r1 r2 r3 r9 r12 " + destroys + " ";
  std::istringstream changed(cpu.changed_registers());
  for (std::string name; changed >> name;) {
    EXPECT_NE(allowed.find(" " + name + " "), std::string::npos) << name << " was not kept";
  }
}

// Checks that a flat table, and nothing else, was written, with `cacheable` for the chosen
// sections.
void expect_table(TracedCpu& cpu, uint32_t at, uint32_t cacheable, uint32_t first, uint32_t count,
                  const std::set<uint32_t>& code = {}) {
  Bytes expected;
  for (uint32_t section = 0; section < 4096; ++section) {
    // The unsigned difference also rules out sections below `first`. Each entry maps a 1 MiB
    // section to itself, and 4096 of them fill the 0x4000 bytes of the table.
    const bool chosen = section - first < count || code.contains(section);
    expected = std::move(expected) + le32(section << 20 | (chosen ? cacheable : 0xC12));
  }
  EXPECT_TRUE(cpu.read(at, 0x4000) == expected);
  for (const uint32_t address : cpu.stores) ASSERT_LT(address - at, 0x4000U);
}

TEST(Caches, EveryProcessorGetsItsMethods) {
  for (const Processor& processor : processors) {
    SCOPED_TRACE(hex(processor.midr));
    TracedCpu cpu;
    cpu.cp15["MIDR"] = processor.midr;
    // With all ones to start from, each bit that a method clears shows in the value it writes.
    cpu.cp15["SCTLR"] = cpu.cp15["TTBCR"] = UINT32_MAX;

    cpu.set_reg(4, kernel | pending);
    const Method& sync = processor.sync;
    expect_call(cpu, "boot_caches_sync", sync.operations_when_pending, sync.destroys + " r11");
    cpu.set_reg(4, kernel);
    expect_call(cpu, "boot_caches_sync", sync.operations, sync.destroys + " r11");
    expect_call(cpu, "boot_caches_disable", processor.disable.operations,
                processor.disable.destroys);

    // Enabling needs a start of its own, because bits that are already set would hide what it
    // sets.
    cpu.cp15["SCTLR"] = control_before_enable;
    expect_call(cpu, "boot_caches_enable", processor.enable.operations, processor.enable.destroys);
    if (processor.enable.descriptor != 0) {
      // The window starts at section 0x400, which holds the kernel at 0x40008000, and covers 256
      // MiB.
      expect_table(cpu, table, processor.enable.descriptor, 0x400, 256);
    } else {
      EXPECT_TRUE(cpu.stores.empty());
    }
  }
}

// Checks which sections become cacheable: a window by the kernel, and the sections that hold the
// running code. In the second row, 0x4000 below the kernel is 0x40046000, which rounds down to the
// table's 16 KiB alignment as 0x40044000. In the fourth, 128 sections from 0xF80 reach 4 GiB and
// the window stops there. In the last, no section follows 0xFFF.
TEST(Caches, TheWindowAndTheCodeAreCacheable) {
  const struct {
    uint32_t kernel, image, table, first_section, sections;
    std::set<uint32_t> code;
  } cases[] = {
      {0x40008000, 0x80010000, 0x40004000, 0x400, 256, {0x800, 0x801}},
      {0x4004A000, 0x80010000, 0x40044000, 0x401, 256, {0x800, 0x801}},
      // The entry lies in one section and the cache methods in the next.
      {0x40008000, 0x800FEF00, 0x40004000, 0x400, 256, {0x800, 0x801}},
      {0xF8008000, 0x80010000, 0xF8004000, 0xF80, 128, {0x800, 0x801}},
      {0x40008000, 0xFFF10000, 0x40004000, 0x400, 256, {0xFFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    TracedCpu cpu(c.image);
    cpu.set_reg(4, c.kernel);
    EXPECT_TRUE(cpu.call("boot_caches_enable"));
    expect_table(cpu, c.table, 0xC0E, c.first_section, c.sections, c.code);
  }
}

TEST(Caches, Armv7WithoutAnMmuGetsOnlyItsCaches) {
  TracedCpu cpu;
  // The lowest four bits are zero, which says that there is no MMU. So no table may be written,
  // and bit 0 stays clear in the control value.
  cpu.cp15["MMFR0"] = 0x00210030;
  cpu.cp15["SCTLR"] = 0x10000022;
  cpu.set_reg(4, kernel);
  expect_call(cpu, "boot_caches_enable", " read drain read cp15isb SCTLR=40503c read cp15isb",
              enable_v7.destroys);
  EXPECT_TRUE(cpu.stores.empty());
  // Continues from the 0x40503C that enabling left behind, and clears just the data cache bit.
  expect_call(cpu, "boot_caches_disable", " read SCTLR=405038 inv-BP drain cp15isb",
              disable_v7.destroys);
}

// The start is rounded down to a line and the end is exclusive: with 32-byte lines, 0x103F to
// 0x1041 takes in 0x1020 and 0x1040. An empty range flushes nothing, and an end of 0 means the top
// of memory. The row with an MMFR1 value flushes the whole cache instead of going by line.
TEST(Caches, Armv7CleansJustTheLinesOfTheRange) {
  const struct {
    uint32_t start, end, ctr, mmfr1, control;
    const char* operations;
  } cases[] = {
      {0x1000, 0x1040, 0x40000, 0, 0x20, " read flush-line=1000"},
      {0x103F, 0x1041, 0x30000, 0, 0x20, " read flush-line=1020 flush-line=1040"},
      {0x1010, 0x1010, 0x40000, 0, 0x20, " read"},
      {0x1000, 0x1000, 0x40000, 0, 0x00, " read SCTLR=20 isb"},
      {0xFFFFFF80, 0, 0x40000, 0, 0x20, " read flush-line=ffffff80 flush-line=ffffffc0"},
      {0x1000, 0x9000, 0x40000, 0x10000, 0x20, " read flush-D"},
  };
  for (const auto& c : cases) {
    TracedCpu cpu;
    cpu.cp15["CTR"] = c.ctr;
    cpu.cp15["MMFR1"] = c.mmfr1;
    cpu.cp15["SCTLR"] = c.control;
    EXPECT_TRUE(cpu.call("boot_caches_sync", {c.start, c.end}));
    EXPECT_EQ(cpu.trace, std::string(c.operations) + " drain inv-I drain cp15isb");
  }
}

// Works out each expected operand from the geometry in the row. Where the type register equals the
// main ID, the processor has no such register, and the ARM940T's fixed geometry must be used.
TEST(Caches, TheIndexWalkNamesEveryLineOfAnArm94xOnce) {
  constexpr uint32_t arm940t = 0x41029401;
  constexpr uint32_t arm946 = 0x41059461;
  const struct {
    uint32_t midr, ctr, ways, sets, line;
  } cases[] = {{arm940t, arm940t, 64, 4, 16},    {arm940t, 0x0F0F10F1, 64, 4, 16},
               {arm946, 0x0F0D2112, 4, 32, 32},  {arm946, 0x0F2D20D2, 4, 8192, 32},
               {arm946, 0x0F0C20D2, 1, 128, 32}, {arm946, 0x0F004112, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.ctr));
    TracedCpu cpu;
    cpu.cp15["MIDR"] = c.midr;
    cpu.cp15["CTR"] = c.ctr;

    // The way goes in the operand's top bits, and the set where it is in an address.
    std::string operations;
    // Way 1 of 64 gives 0x04000000 and way 1 of 4 gives 0x40000000, and the shift needs 64 bits.
    // With no ways the loop does not run, so there is no division by zero.
    for (uint64_t way = 0; way < c.ways; ++way) {
      for (uint32_t set = c.sets; set-- > 0;) {
        const uint64_t operand = (way << 32) / c.ways + set * c.line;
        // The trace leaves out an operand of zero.
        operations += " flush-index" + (operand != 0 ? "=" + hex(operand) : "");
      }
    }
    expect_call(cpu, "boot_caches_sync", operations + " inv-I drain", "r11");
  }
}

// The second row describes 16 KiB with 16-byte lines, so 0x8000 bytes are read. The third adds
// half to 8 KiB, and twice 12 KiB is 0x6000. The first has no cache type to go by and must fall
// back on 0x10000 and 32.
TEST(Caches, EvictionReadsTwiceTheCacheALineAtATime) {
  constexpr uint32_t midr = 0x4401A11B;
  const struct {
    uint32_t ctr, area, stride;
  } cases[] = {{midr, 0x10000, 32},
               {5 << 18 | 1 << 12, 0x8000, 16},
               {4 << 18 | 1 << 14 | 3 << 12, 0x6000, 64}};
  for (const auto& c : cases) {
    TracedCpu cpu;
    cpu.cp15["MIDR"] = midr;
    cpu.cp15["CTR"] = c.ctr;
    EXPECT_TRUE(cpu.call("boot_caches_sync"));

    // The dispatcher reads two words of each row up to the eighth.
    const std::vector<uint32_t> loads(cpu.loads.begin() + 16, cpu.loads.end());
    ASSERT_EQ(loads.size(), c.area / c.stride);
    // The reads must start on a boundary of the longest line used here, so that each one falls in
    // a new line.
    EXPECT_EQ(loads[0] % 64, 0U);
    for (size_t i = 0; i < loads.size(); ++i) ASSERT_EQ(loads[i], loads[0] + i * c.stride);
  }
}

}  // namespace
