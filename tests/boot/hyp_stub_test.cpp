/*
 * Runs the hyp-mode stub's machine code on a simulated processor and checks its effect on the
 * system registers. A test presets registers on its own TracedCpu, runs code between two
 * addresses, and compares the traced register accesses and the list of changed registers. The last
 * test only reads the words of the vector tables.
 */
#include <gtest/gtest.h>

#include <utility>

#include "tests/support/traced_cpu.h"

namespace {

TEST(HypStub, InstallsOnlyInHypMode) {
  TracedCpu cpu;
  EXPECT_TRUE(cpu.call("hypmode_install"));
  EXPECT_EQ(cpu.trace, "");
  EXPECT_EQ(cpu.changed_registers(), "r4");
}

TEST(HypStub, InstallationMakesHypModeTransparent) {
  // A top nibble of 0 in PFR1 leaves the interrupt controller registers alone. With 1, ICC_HSRE
  // goes from 6 to f; if bit 0 then reads back as zero, as a stuck mask of 1 makes it, ICH_HCR is
  // not written.
  const struct {
    uint32_t pfr1, stuck;
    const char* interrupt_controller;
  } cases[] = {{0x0FFFFFFF, 0, ""},
               {0x10000000, 0, " ICC_HSRE=f isb ICH_HCR"},
               {0x10000000, 1, " ICC_HSRE=f isb"}};
  for (const auto& c : cases) {
    TracedCpu cpu;
    cpu.hyp_mode = true;
    cpu.cp15.insert({{"PFR1", c.pfr1}, {"HDCR", 0xFFF}, {"MPIDR", 0x80000002}, {"ICC_HSRE", 6}});
    cpu.cp15["SCTLR"] = 0xFFFFFFDF;
    cpu.cp15_stuck_at_zero["ICC_HSRE"] = c.stuck;
    EXPECT_TRUE(cpu.call("hypmode_install"));
    EXPECT_EQ(cpu.trace, " HVBAR=" + hex(cpu.address("hypmode_vector_table")) +
                             " HCR HCPTR HSTR HSCTLR HDCR=1f read SCTLR=ffe7fe7f"
                             " VPIDR=412fc0f1 VMPIDR=80000002" +
                             c.interrupt_controller);
    EXPECT_EQ(cpu.changed_registers(), "r4 r7");
  }
}

TEST(HypStub, ServesItsTwoRequestsAndRefusesOthers) {
  TracedCpu cpu;
  cpu.cp15["HVBAR"] = cpu.address("hypmode_vector_table");

  // Skips the routine's first two instructions, so that the 2 in r0 reaches the stub as an unknown
  // request.
  const uint32_t hypervisor_call = cpu.address("hypmode_set_vector_base") + 8;
  cpu.set_reg(0, 2);
  EXPECT_TRUE(cpu.run(hypervisor_call, hypervisor_call + 4));
  EXPECT_EQ(cpu.reg(0), 0x0BADCA11U);
  EXPECT_EQ(cpu.changed_registers(), "r0");
  EXPECT_EQ(cpu.trace, "");

  cpu.set_reg(0, 0x50000000);
  EXPECT_TRUE(cpu.run(cpu.address("hypmode_jump"), 0x50000000));
  // The jump must arrive still in hyp mode. The exchange checks that and then drops the mode, so
  // the next call has to go through the stub.
  EXPECT_TRUE(std::exchange(cpu.hyp_mode, false));

  EXPECT_TRUE(cpu.call("hypmode_set_vector_base", {0x60000000}));
  EXPECT_EQ(cpu.reg(0), 0U);
  EXPECT_EQ(cpu.changed_registers(), "r0 r1");
  EXPECT_EQ(cpu.trace, " HVBAR=60000000");
  EXPECT_FALSE(cpu.hyp_mode);
}

TEST(HypStub, EveryOtherExceptionHangs) {
  TracedCpu cpu;
  // 0xEAFFFFFE is an ARM branch to itself. Slot 5, the hyp trap entry, is left out because it
  // takes the requests.
  for (const uint32_t slot : {0, 1, 2, 3, 4, 6, 7}) {
    EXPECT_EQ(cpu.word(cpu.address("hypmode_vector_table") + 4 * slot), 0xEAFFFFFE) << slot;
    if (slot != 2) {
      EXPECT_EQ(cpu.word(cpu.address("boot_hyp_vector_table") + 4 * slot), 0xEAFFFFFE) << slot;
    }
  }
}

}  // namespace
