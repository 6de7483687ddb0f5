// Damaged device trees against the image's own code and libfdt, on both roads. The host's libfdt
// would not do: it has wider sizes, and doesn't mind an unaligned word.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/device_tree.h"
#include "tests/support/traced_cpu.h"

namespace {

constexpr uint32_t tree_at = 0x50000000;
constexpr uint32_t firmware_at = 0x58000000;
constexpr uint32_t new_tree_at = 0x60000000;

const Bytes& sound_tree() {
  static const Bytes tree =
      compile_tree(R"(m { device_type = "memory"; reg = <0x20000000 4>; }; chosen { bootargs; };)",
                   "/memreserve/ 0x1000 1;");
  return tree;
}

// Runs `road` on each tree that is one bit away from the sound one. It must come to its end, and
// touch only the tree, the image and the firmware's memory.
void flip_every_bit(TracedCpu& cpu, const std::function<bool()>& road) {
  const uint32_t image = cpu.address("boot_image_header");
  const uint32_t image_end = cpu.address("boot_stack_top");
  const auto is_its_own = [&](uint32_t at) {
    return (at >= image && at < image_end) || at - firmware_at < 0x100 ||
           at - new_tree_at < 0x200000;
  };
  for (size_t bit = 0; bit < 8 * sound_tree().size(); ++bit) {
    SCOPED_TRACE("byte " + std::to_string(bit / 8) + ", bit " + std::to_string(bit % 8));
    const Bytes tree = with_bit_flipped(sound_tree(), bit);
    cpu.write(tree_at, tree);
    cpu.loads.clear();
    cpu.stores.clear();
    ASSERT_TRUE(road());
    for (const uint32_t at : cpu.loads) {
      ASSERT_TRUE(is_its_own(at) || at - tree_at < tree.size()) << "read " << hex(at);
    }
    for (const uint32_t at : cpu.stores) ASSERT_TRUE(is_its_own(at)) << "wrote " << hex(at);
  }
}

TEST(DamagedTree, NeverDerailsTheSearchForRam) {
  TracedCpu cpu;
  cpu.cp15["MIDR"] = 0;  // No translation table to build each time.
  const auto search = [&] {
    cpu.set_reg(2, tree_at);
    return cpu.run(cpu.address("boot_entry"), cpu.address("boot_reentry_point"));
  };
  cpu.write(tree_at, sound_tree());
  ASSERT_TRUE(search());
  EXPECT_EQ(cpu.reg(4), 0x20008000U);
  flip_every_bit(cpu, search);
}

// Just enough firmware: one record that serves as the system table, the boot services and the
// console. AllocatePages gives new_tree_at, and every other service merely succeeds.
void install_firmware(TracedCpu& cpu) {
  // In a page of its own: Unicorn leaks memory when a page that holds code is written.
  constexpr uint32_t allocate_pages = firmware_at + 0x1000;
  constexpr uint32_t succeed = allocate_pages + 8;
  cpu.write(allocate_pages, le32(0xE3A00206) +                        // mov r0, #0x60000000
                                le32(0xE5830000) +                    // str r0, [r3]
                                le32(0xE3A00000) +                    // mov r0, #0
                                le32(0xE12FFF1E));                    // bx lr
  cpu.write(firmware_at + 4, le32(succeed));                          // OutputString
  cpu.write(firmware_at + 32, le32(allocate_pages) + le32(succeed));  // And FreePages
  cpu.write(firmware_at + 44, le32(firmware_at));                     // ConOut
  cpu.write(firmware_at + 60, le32(firmware_at));                     // BootServices
  cpu.write(cpu.address("stub_system_table"), le32(firmware_at));
}

TEST(DamagedTree, NeverDerailsTheStubsCopy) {
  constexpr uint32_t source = firmware_at + 0xA0;
  constexpr uint32_t command_line = firmware_at + 0xB0;
  constexpr uint32_t result = firmware_at + 0xC0;
  TracedCpu cpu;
  install_firmware(cpu);
  cpu.write(source, le32(tree_at) + le32(uint32_t(sound_tree().size())));
  cpu.write(command_line, bytes_of("line") + Bytes(1));
  ASSERT_TRUE(cpu.call("runtime_stack_guard_init"));
  const auto copy = [&] {
    return cpu.call("_Z14stub_dtb_buildRK15stub_dtb_sourcePKcPPv", {source, command_line, result});
  };
  cpu.write(tree_at, sound_tree());
  ASSERT_TRUE(copy());
  EXPECT_EQ(text_property(cpu.read(cpu.word(result), 0x1000).data(), "/chosen", "bootargs"),
            "line");
  flip_every_bit(cpu, copy);
}

}  // namespace
