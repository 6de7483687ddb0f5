// The packed file in QEMU, entered by the test loader or by U-Boot.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "runtime/arm.h"
#include "tests/support/device_tree.h"
#include "tests/support/emulator.h"
#include "tests/support/xz_command.h"

namespace {

constexpr uint32_t machine_number = 0x1234;
constexpr uint32_t handed_over_at = 0x00100000;  // The tag list or device tree.

// The start of RAM that the device tree gives. No guess would find it, and there is memory below.
constexpr uint32_t tree_ram = 0x40400000;
// The kernel belongs 0x8000 above the start of RAM, which is boot_kernel_text_offset.
constexpr uint32_t tree_kernel = tree_ram + 0x8000;

Bytes tree_with_ram_at(uint32_t start) {
  return compile_tree(R"(memory { device_type = "memory"; reg = <0x)" + hex(start) +
                      " 0x4000000>; };");
}

// A core tag with nothing but its two-word header, then the empty tag that ends the list. It
// describes no memory, so the tests that pass it expect a kernel address near the load address
// instead of tree_kernel.
const Bytes tag_list = le32(2) + le32(0x54410001) + le32(0) + le32(0);

// What one boot starts from, and where its kernel must end up. The defaults describe a plain boot
// with a device tree, and a test names just the fields that it varies, in the order of
// declaration.
struct Start {
  std::string cpu = "cortex-a15";
  uint32_t mode = MODE_SVC;  // With no interrupt masked.
  uint32_t load_address = tree_ram + 0x200000;
  Bytes handed_over = tree_with_ram_at(tree_ram);
  uint32_t kernel_address = tree_kernel;
  bool from_uefi = false;
  bool mmu_on = false;
};

// A processor with 4 GiB of RAM, junk around the kernel's place, and the test loader at address 0.
class BareBoot {
 public:
  // Runs the whole boot, so the checks afterwards only look at the report and at memory. The image
  // is held by reference and must outlive this object.
  BareBoot(const ImageFile& image, const Start& start)
      : image_(image), start_(start), board_(image, 0, uint64_t{1} << 32) {
    // The junk goes in first, because the image may lie inside it and must not be overwritten.
    board_.write(junk_start_, noise(junk_size_));
    // Noise follows the file as far as the heap's end, so the image cannot count on finding zeros
    // in the areas that it has to set up for itself.
    board_.write(start.load_address,
                 image.file + noise(image["boot_heap_end"] - image.file.size()));
    board_.write(handed_over_at, start.handed_over);
    board_.write(0, read_file(arm_build / "test_loader"));
    // Four words for the entry and its arguments come first, which puts the mode at 0x30 and the
    // MMU flag at 0x34.
    board_.write(0x20, entry_and_arguments() + le32(start.mode) + le32(start.mmu_on ? 1 : 0));
    // Taken after the image is in place and before the processor runs, so every later difference
    // was made by the boot.
    before_ = board_.read(junk_start_, junk_size_);

    // Without the security extensions, a processor that has HYP mode starts in it.
    board_.start(
        {"-machine", "none", "-cpu", start.cpu + (start.mode == MODE_HYP ? ",has_el3=off" : "")});
    report_ = board_.finish();
  }

  // Checks all that the kernel is promised, and that no memory was written but what may be.
  void expect_kernel_entry(const std::string& masks, bool moved = false) {
    SCOPED_TRACE(report_.transcript);
    EXPECT_EQ(report_.number("address"), start_.kernel_address);
    EXPECT_EQ(report_.number("r1"), start_.from_uefi ? UINT32_MAX : machine_number);
    EXPECT_EQ(report_.number("r2"), handed_over_at);
    EXPECT_EQ(report_["mode"], start_.mode == MODE_HYP ? "HYP" : "SVC");
    EXPECT_EQ(report_["masks"], masks);
    EXPECT_EQ(board_.read(handed_over_at, uint32_t(start_.handed_over.size())), start_.handed_over);

    const uint32_t kernel_end = start_.kernel_address + uint32_t(image_.kernel.size());
    // The image offset from which a self-move copies. It is that of boot_reentry_point, lowered
    // until its address is a multiple of 32: if the address ends in 0x14, the offset drops by
    // 0x14.
    const uint32_t first_moved =
        image_["boot_reentry_point"] - (start_.load_address + image_["boot_reentry_point"]) % 32;
    // Where offset 0 of the running image lies, even though a copy starts only at `first_moved`.
    // With a kernel end of 0x40431234, adding 0x900 and rounding down to 0x100 puts the copy's
    // first byte at 0x40431B00. The numbers must match boot_move_margin and boot_move_alignment.
    const uint32_t ran_at =
        moved ? ((kernel_end + 0x900) & ~0xFFU) - first_moved : start_.load_address;
    // The image that ran has the kernel's address in this variable, which tells the copy from the
    // original.
    EXPECT_EQ(board_.word(ran_at + image_["boot_out_base"]), start_.kernel_address)
        << "it ran elsewhere";

    Bytes after = board_.read(junk_start_, junk_size_);
    // Forgives changes in a range by putting the old bytes back into `after`. Offsets are
    // unsigned, so a range that starts outside the junk, such as an image at 0xFFF00000, forgives
    // nothing and is not indexed.
    const auto may_change = [&](uint32_t from, uint32_t to) {
      for (uint32_t at = from - junk_start_; at < junk_size_ && at < to - junk_start_; ++at) {
        after[at] = before_[at];
      }
    };
    // The translation table takes the 0x4000 bytes below the kernel.
    may_change(start_.kernel_address - 0x4000, kernel_end);
    may_change(start_.load_address + image_["boot_offset_table"],
               start_.load_address + image_["boot_heap_end"]);
    // The original's own data stays forgiven as well, since the image may write there before it
    // moves.
    if (moved) may_change(ran_at + first_moved, ran_at + image_["boot_heap_end"]);
    EXPECT_TRUE(after == before_) << "memory was written that is not the image's to write";
  }

  // The stack grows down, so the lowest byte that changed marks its deepest use. If the first
  // 0xD00 of its 0x1000 bytes are as before, 0x300 were used. This holds only for an image that
  // did not move and whose stack lies within the junk.
  [[nodiscard]] uint32_t stack_used() const {
    const uint32_t stack = start_.load_address + image_["boot_stack"];
    const Bytes now = board_.read(stack, 0x1000);
    return uint32_t(now.end() -
                    std::mismatch(now.begin(), now.end(), &before_[stack - junk_start_]).first);
  }

 private:
  // The first word is the address to enter and the other three are arguments. The hand-over from
  // UEFI has an entry of its own, which takes the kernel's address and the tree's address and
  // size.
  [[nodiscard]] Bytes entry_and_arguments() const {
    if (!start_.from_uefi) {
      return le32(start_.load_address) + le32(0xDEADBEEF) + le32(machine_number) +
             le32(handed_over_at);
    }
    return le32(start_.load_address + image_["boot_uefi_handover"]) + le32(start_.kernel_address) +
           le32(handed_over_at) + le32(uint32_t(start_.handed_over.size()));
  }

  const ImageFile& image_;
  Start start_;
  Emulator board_;
  // These two are initialised from `image_` and `start_`, so they must be declared after them. For
  // tree_kernel the junk starts at 0x40200000, which is 2 MiB below the RAM that the tree gives.
  uint32_t junk_start_ = start_.kernel_address - 0x208000;
  uint32_t junk_size_ = 0x500000 + uint32_t(image_.kernel.size() + image_.file.size());
  Bytes before_;
  Report report_;
};

class EveryProcessor : public testing::TestWithParam<const char*> {};

TEST_P(EveryProcessor, BootsTheSameFileWithATagListAndWithATree) {
  BareBoot(test_image(), {.cpu = GetParam(),
                          .load_address = 0x40010000,
                          .handed_over = tag_list,
                          .kernel_address = 0x40008000})
      .expect_kernel_entry("-IF");
  // Loaded exactly where the kernel belongs, the image has to move out of the way first.
  BareBoot(test_image(), {.cpu = GetParam(), .load_address = tree_kernel})
      .expect_kernel_entry("-IF", true);
}

INSTANTIATE_TEST_SUITE_P(Boot, EveryProcessor,
                         testing::Values("sa1100", "sa1110", "ti925t", "pxa250", "pxa270", "arm926",
                                         "arm946", "arm1026", "arm1136", "arm1176", "cortex-r5",
                                         "cortex-a7", "cortex-a8", "cortex-a9", "cortex-a15"),
                         [](const auto& test) {
                           std::string name = test.param;
                           // GoogleTest accepts no dash in a test name, so "cortex-a7" becomes
                           // "cortexa7".
                           std::erase(name, '-');
                           return name;
                         });

TEST(Boot, FromUserMode) {
  for (const char* cpu : {"sa1100", "cortex-a15"}) {
    // The kernel is still expected in SVC mode, so the image has to leave user mode by itself.
    BareBoot(test_image(), {.cpu = cpu, .mode = MODE_USER}).expect_kernel_entry("-IF");
  }
}

TEST(Boot, AnArmv4ProcessorSurvivesATreeThatLibfdtRefuses) {
  Bytes tree = tree_with_ram_at(tree_ram);
  // This is the low byte of the big-endian last_comp_version field. The tree still gives tree_ram,
  // but the kernel is expected at 0x40008000, as with a tag list.
  tree[27] = 18;  // The oldest version that could read it.
  BareBoot(test_image(), {.cpu = "sa1100",
                          .load_address = 0x40010000,
                          .handed_over = tree,
                          .kernel_address = 0x40008000})
      .expect_kernel_entry("-IF");
}

class EitherMode : public testing::TestWithParam<uint32_t> {
 protected:
  static bool hyp() { return GetParam() == MODE_HYP; }
  // Leaving HYP mode masks aborts, and so does the trap back into it.
  static std::string masks() { return hyp() ? "AIF" : "-IF"; }
};

// Loads a kernel of exactly 0x30000 bytes from addresses on either side of each boundary, and
// checks whether the image moved as well as how the kernel was entered.
TEST_P(EitherMode, OnBothSidesOfEveryPlacementBoundary) {
  const ImageFile image =
      pack_image(test_kernel_with(code_like(0x30000 - test_image().kernel.size())));
  // The first address of each pair is the boundary or the nearest to it at which the image may lie.
  const uint32_t step = hyp() ? 32 : 4;
  // Negating the unsigned step gives a mask that rounds down to a multiple of it: for 32,
  // 0xFFFFFFE0. The image stays in place on both sides of this boundary.
  const uint32_t caches_wait = (tree_kernel - image["boot_zero_init_end"] - 0x103FF8) & -step;
  // The highest place at which the heap still ends at or below the translation table. One step
  // further up the two overlap, and the image must move.
  const uint32_t heap_in_the_way = (tree_kernel - 0x4000 - image["boot_heap_end"]) & -step;
  // The code starts 0x1000 into the image, so here boot_entry falls on the kernel's first byte.
  const uint32_t entry_at_kernel = tree_kernel - 0x1000;
  // Here boot_fixup_point falls exactly on the kernel's end, so nothing from there on is
  // overwritten. One step lower it would be, and the image must move.
  const uint32_t code_clear = tree_kernel + 0x30000 - image["boot_fixup_point"];
  const std::pair<uint32_t, bool> cases[] = {
      {caches_wait, false},
      {caches_wait + step, false},
      {heap_in_the_way, false},
      {heap_in_the_way + step, true},
      {entry_at_kernel, true},
      {entry_at_kernel - step, true},
      {code_clear, false},
      {code_clear - step, true},
      // Outside the cacheable window: in the last megabyte, and with the entry's code across two.
      {0xFFF00000, false},
      {0x600FEF00, false}};
  for (const auto& [address, moved] : cases) {
    SCOPED_TRACE(hex(address));
    BareBoot(image, {.mode = GetParam(), .load_address = address})
        .expect_kernel_entry(masks(), moved);
  }
}

TEST_P(EitherMode, FromTheUefiHandOverWithTheMmuOnOrOff) {
  const Start start = {.mode = GetParam(), .from_uefi = true};
  Start with_mmu = start;
  with_mmu.mmu_on = true;
  // On this path SVC mode keeps the interrupts as the loader left them, unmasked, where the
  // ordinary entry masks IRQ and FIQ.
  BareBoot(test_image(), start).expect_kernel_entry(hyp() ? "AIF" : "---");
  BareBoot(test_image(), with_mmu).expect_kernel_entry(hyp() ? "AIF" : "---");
}

TEST_P(EitherMode, FromUBootAsARawImage) {
  Emulator board(test_image(), virt_ram_base, virt_ram_size);
  // The dash tells bootz that there is no initial RAM disk, and the last argument is U-Boot's own
  // device tree. The arguments set at the prompt have to reach the kernel through that tree.
  start_u_boot(board, hyp(),
               {"setenv bootargs from the prompt",
                "bootz " + hex(u_boot_load_address) + " - $fdtcontroladdr"});
  const Report report = board.finish();
  EXPECT_EQ(report.number("address"), virt_ram_base + 0x8000);
  EXPECT_EQ(report["mode"], hyp() ? "HYP" : "SVC");
  EXPECT_EQ(report["bootargs"], "from the prompt");
}

INSTANTIATE_TEST_SUITE_P(Boot, EitherMode, testing::Values(MODE_SVC, MODE_HYP),
                         [](const auto& test) { return test.param == MODE_HYP ? "Hyp" : "Svc"; });

TEST(Boot, ACopyFarFromTheOriginalRunsWithRamInTheTop256MiB) {
  // With over 0x300001 bytes of kernel from 0xF8008000 on, the copy starts no lower than
  // 0xF8308900, almost 3 MiB above the original.
  const ImageFile image = pack_image(test_kernel_with(Bytes(0x300001)));
  BareBoot(image,
           {.load_address = 0xF8010000, .handed_over = tag_list, .kernel_address = 0xF8008000})
      .expect_kernel_entry("-IF", true);
}

// The decoder's A32 steps run only here. The extra byte leaves the size word unaligned.
TEST(Boot, DecodesStreamsOfOtherProperties) {
  // Noise hardly compresses, so between the two compressible parts the stream has to carry data
  // that xz stores as it is.
  const Bytes kernel = test_kernel_with(code_like(150'000) + noise(70'000) + code_like(50'001, 2));
  for (const char* properties :
       {"lc=0,lp=0,pb=0", "lc=4,lp=0,pb=4", "lc=0,lp=4,pb=1", "lc=2,lp=2,pb=3"}) {
    SCOPED_TRACE(properties);
    // The kernel is longer than 200,001 bytes, so it takes at least two blocks, and the odd size
    // starts the second at an odd offset of the output.
    const Bytes stream =
        xz_compress(kernel, {"--block-size=200001", "--arm", std::string("--lzma2=") + properties});
    BareBoot(link_image(kernel, stream + Bytes(1)), {.cpu = "sa1100"}).expect_kernel_entry("-IF");
  }
}

TEST(Boot, LeavesMostOfItsStackUnused) {
  const uint32_t used = BareBoot(test_image(), {}).stack_used();
  std::cout << "stack used: " << used << " bytes\n";
  EXPECT_GT(used, 0U);
  // Half of boot_stack_size. The lower bound catches a measurement that saw no change at all.
  EXPECT_LT(used, 0x800U);
}

TEST(Boot, AFullSizeKernelAcrossASelfMoveAndUnderEdk2) {
  const ImageFile image =
      pack_image(test_kernel_with(code_like(25'799'252 - test_image().kernel.size())), "0x38e7c");
  BareBoot(image, {.load_address = tree_kernel}).expect_kernel_entry("-IF", true);

  Emulator board(image, virt_ram_base, virt_ram_size);
  start_edk2(board, "");
  // Here the kernel reports on its own bytes, which shows that they came through unchanged.
  EXPECT_EQ(board.finish()["bytes"], "as packed");
}

}  // namespace
