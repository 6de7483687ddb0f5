// Whole boots, traced: what is cleaned and when, and what is said on the way to a halt.
#include <gmock/gmock.h>

#include "tests/support/device_tree.h"
#include "tests/support/traced_cpu.h"
#include "tests/support/xz_command.h"

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr uint32_t kernel = 0x40008000;
const std::string halted = "\n\n -- System halted";

// Nothing runs it, so it need not be a program.
const ImageFile& tiny_image() {
  static const ImageFile image = pack_image(code_like(1000));
  return image;
}

// What the ARMv7 sync of a range looks like, with 64-byte lines.
std::string sync_of(uint32_t start, uint32_t end) {
  std::string operations = " read";
  // The start is rounded down to its line and the end is exclusive, so 0x81 bytes from 0x50000000
  // touch three lines, the last for a single byte. An empty range at a line boundary flushes none
  // but still shows the barriers.
  for (uint32_t line = start & ~63U; line < end; line += 64) {
    operations += " flush-line=" + hex(line);
  }
  return operations + " drain inv-I drain cp15isb";
}

// A boot from the top of the image runs through the header as if it were code, so its words must
// be instructions without effect.
TEST(StartUp, TheHeaderWordsChangeNoRegister) {
  TracedCpu cpu;
  EXPECT_TRUE(cpu.run(cpu.address("boot_image_header"), cpu.address("boot_entry")));
  EXPECT_EQ(cpu.changed_registers(), "");
}

TEST(StartUp, RelocatesAndClearsExactlyItsOwnData) {
  for (const uint32_t base : {0U, 0x40100000U}) {
    TracedCpu cpu(base, tiny_image());
    cpu.set_reg(4, kernel);
    EXPECT_TRUE(cpu.run(cpu.address("boot_fixup_point"), cpu.address("boot_unpack_kernel")));
    for (uint32_t slot = 0; slot < 40; slot += 4) {
      EXPECT_EQ(cpu.word(cpu.address("boot_offset_table") + slot),
                load(tiny_image().file, tiny_image()["boot_offset_table"] + slot) + base);
    }
    // The junk word right after the 1048 bytes shows that the clearing stops where it should.
    EXPECT_EQ(cpu.read(cpu.address("boot_zero_init_area"), 1048 + 4),
              Bytes(1048) + le32(TracedCpu::junk));
    // Ten table words and 262 cleared words; a store anywhere else would raise the count.
    EXPECT_EQ(cpu.stores.size(), 10 + 1048 / 4);
  }
}

TEST(StartUp, CachesWaitOnlyWhenTheTableCouldLandOnTheImage) {
  constexpr uint32_t high_kernel = 0x40408000;
  // Loaded here, the image's end plus 0x103FF8 is exactly the kernel address, and the caches still
  // come on at once. Four bytes higher they have to wait. The waiting ends again for images that
  // start 0x1000 or less below the kernel.
  const uint32_t at_the_bound = high_kernel - (tiny_image()["boot_zero_init_end"] + 0x103FF8);
  const Bytes tree =
      compile_tree(R"(memory { device_type = "memory"; reg = <0x40400000 0x4000000>; };)");
  const std::pair<uint32_t, bool> cases[] = {{at_the_bound, false},
                                             {at_the_bound + 4, true},
                                             {high_kernel - 0x1004, true},
                                             {high_kernel - 0x1000, false}};
  for (const auto& [base, waits] : cases) {
    SCOPED_TRACE(hex(base));
    TracedCpu cpu(base, tiny_image());
    cpu.write(0x50000000, tree);
    cpu.set_reg(2, 0x50000000);
    EXPECT_TRUE(cpu.run(base, cpu.address("boot_reentry_point")));
    // Bit 0 of r4, which is free in an aligned kernel address, notes that the caches are still
    // off.
    EXPECT_EQ(cpu.reg(4), high_kernel + (waits ? 1 : 0));
    EXPECT_EQ(cpu.trace.empty(), waits);

    // Cleared so that the search below sees the second stage alone. The table, 16 KiB below the
    // kernel at 0x40404000, is set there only if the first stage put it off.
    cpu.trace.clear();
    EXPECT_TRUE(cpu.run(cpu.reg(TracedCpu::pc), high_kernel));
    EXPECT_EQ(cpu.trace.find(" c2=40404000") != std::string::npos, waits);
  }
}

TEST(StartUp, CleansTheCopyTheKernelAndItsOwnDataBeforeTurningTheCachesOff) {
  const ImageFile& image = tiny_image();
  // The image starts just below the kernel's address, so unpacking would overwrite it and it must
  // first copy itself out of the way.
  TracedCpu cpu(kernel - 0x1000 + 32, image);
  cpu.set_reg(2, 0);
  EXPECT_TRUE(cpu.run(cpu.address("boot_entry"), kernel));
  EXPECT_EQ(cpu.read(kernel, 1000), image.kernel);

  // The kernel ends at 0x400083E8; 0x900 more, rounded down to 256 bytes, puts the copy at
  // 0x40008C00.
  const uint32_t copy = (kernel + 1000 + 0x900) & ~0xFFU;
  const auto moved = [&](const char* symbol) {
    return copy + image[symbol] - (image["boot_reentry_point"] & ~31U);
  };
  // The flushes must come before the write of SCTLR, whose value lacks bits 0 and 2, the MMU and
  // the data cache. Lines still dirty by then would be missing from the memory that the kernel
  // reads.
  EXPECT_THAT(cpu.trace,
              EndsWith(sync_of(copy, moved("boot_stack_top")) + sync_of(kernel, kernel + 1000) +
                       sync_of(moved("boot_offset_table"), moved("boot_heap_end")) +
                       " read SCTLR=c55078 inv-TLB inv-BP drain cp15isb"));
}

constexpr uint32_t handed_tree = 0x50000000;

bool hand_over(TracedCpu& cpu, uint32_t tree_size, uint32_t until) {
  cpu.set_reg(0, kernel);
  cpu.set_reg(1, handed_tree);
  cpu.set_reg(2, tree_size);
  return cpu.run(cpu.address("boot_uefi_handover"), until);
}

// The code that runs while the caches are being switched must itself be in memory, so its own
// range is flushed first.
std::string self_clean(const TracedCpu& cpu) {
  return sync_of(cpu.address("boot_fixup_point"), cpu.address("boot_uefi_handover_end"));
}

TEST(StartUp, TheHandOverCleansItselfAndTheTreeWhileTheFirmwaresCachesAreOn) {
  for (const uint32_t tree_size : {0U, 0x81U}) {
    TracedCpu cpu(0x48000000, tiny_image());
    cpu.cp15["SCTLR"] |= 5;
    EXPECT_TRUE(hand_over(cpu, tree_size, kernel));
    EXPECT_THAT(cpu.trace, StartsWith(self_clean(cpu) + " read" +
                                      sync_of(handed_tree, handed_tree + tree_size) +
                                      sync_of(kernel, kernel + 1000)));
    EXPECT_EQ(cpu.console, "Uncompressing Kelvo... done, booting the kernel.\n");
  }
}

TEST(StartUp, TheHandOverTurnsCachesOnWhenTheFirmwareLeftThemOff) {
  for (const bool hyp_mode : {false, true}) {
    TracedCpu cpu(0x48000000, tiny_image());
    cpu.hyp_mode = hyp_mode;
    EXPECT_TRUE(hand_over(cpu, 0x80, cpu.address("boot_unpack_kernel")));
    // In hyp mode, bit 5 of HSCTLR, which enables the CP15 barriers, has to be set before the
    // flush uses them.
    EXPECT_THAT(cpu.trace, StartsWith((hyp_mode ? " HSCTLR=20 isb" : "") + self_clean(cpu)));
    EXPECT_THAT(cpu.trace, Not(HasSubstr("flush-line=" + hex(handed_tree))));
    EXPECT_THAT(cpu.trace, EndsWith(" SCTLR=c5507d read cp15isb"));
    EXPECT_FALSE(cpu.hyp_mode);
  }
}

TEST(StartUp, AHandOverThatStaysInHypModeWaitsForEachChangeOfHsctlr) {
  TracedCpu cpu(0x48000000, tiny_image());
  cpu.hyp_mode = true;
  cpu.cp15["HSCTLR"] = 0x70C5181D;  // Thumb exceptions, MMU and caches; no CP15 barriers.
  EXPECT_TRUE(hand_over(cpu, 0x80, kernel));
  // First bit 5 is set, turning 1d into 3d. Then bit 30 is cleared, turning 70 into 30, so that
  // exceptions enter the vector table's ARM code in ARM state. The last write clears bits 0 and 2,
  // turning 3d into 38. An isb must follow before later code relies on the new value.
  EXPECT_THAT(cpu.trace,
              StartsWith(" HSCTLR=70c5183d isb" + self_clean(cpu) +
                         " HSCTLR=30c5183d HVBAR=" + hex(cpu.address("boot_hyp_vector_table")) +
                         " isb" + sync_of(handed_tree, handed_tree + 0x80)));
  EXPECT_THAT(cpu.trace, EndsWith(" cp15isb HSCTLR=30c51838 isb"));
  EXPECT_TRUE(cpu.hyp_mode);
}

TEST(Fatal, ADamagedPayloadHaltsWithItsMessageAndNeverEntersTheKernel) {
  const Bytes& data = tiny_image().kernel;
  const Bytes good = xz_compress(data, {"--arm", "--lzma2"});
  Bytes flipped = good;
  flipped[good.size() / 2] ^= 0x10;
  // One flipped bit, a stream that is one byte short, data that is no stream at all, and a check
  // type that the decoder lacks.
  const std::pair<Bytes, const char*> cases[] = {
      {flipped, "XZ-compressed data is corrupt"},
      {slice(good, 0, good.size() - 1), "XZ-compressed data is corrupt"},
      {data, "Input is not in the XZ format (wrong magic bytes)"},
      {xz_compress(data, {"--check=sha256"}),
       "Input was encoded with settings that are not supported by this XZ decoder"},
  };
  for (const auto& [stream, message] : cases) {
    const ImageFile image = link_image(data, stream);
    TracedCpu cpu(0x40100000, image);
    cpu.set_reg(1, 0x1234);
    cpu.set_reg(2, 0);
    EXPECT_FALSE(cpu.run(0x40100000, kernel));
    EXPECT_EQ(cpu.reg(TracedCpu::pc), cpu.address("boot_halt"));
    // The parentheses are needed: joined from the left, the first two operands would both be
    // character pointers, which cannot be added.
    EXPECT_EQ(cpu.console, "Uncompressing Kelvo...\n\n" + (message + halted));

    const uint32_t heap = cpu.address("boot_heap");
    // Four neighbouring words: the heap's end, its start, the kernel address and the r1 given at
    // entry.
    EXPECT_EQ(cpu.read(cpu.address("boot_heap_limit"), 16),
              le32(heap + 0x10000) + le32(heap) + le32(kernel) + le32(0x1234));
  }
}

TEST(Fatal, TheRunTimeHooksHaltWithTheirMessagesEvenBeforeTheFixUp) {
  const std::pair<const char*, const char*> cases[] = {
      {"__aeabi_uidiv", "Attempting division by 0!"},
      {"__aeabi_uidivmod", "Attempting division by 0!"},
      {"__stack_chk_fail", "detected buffer overflow"}};
  for (const auto& [routine, message] : cases) {
    // No fix-up has run on this processor, so the messages must be reached without relocated
    // addresses.
    TracedCpu cpu;
    EXPECT_FALSE(cpu.call(routine, {7, 0}));
    EXPECT_EQ(cpu.console, "\n\n" + (message + halted));
  }
}

}  // namespace
