// Tells the kernel in what state the firmware ran the image, before and after boot services.
#pragma once

#include <cstdint>

#include "uefi/base.h"

constexpr EFI_GUID stub_cpu_state_table_guid = {
    0xEF79E4AA, 0x3C3D, 0x4989, {0xB9, 0x02, 0x07, 0xA9, 0x43, 0xE5, 0x50, 0xD2}};

struct stub_cpu_state {
  uint32_t cpsr;
  uint32_t control;  // HSCTLR in HYP mode, SCTLR in any other.
};

struct stub_cpu_state_table {
  stub_cpu_state at_entry;
  stub_cpu_state after_exit;
};
static_assert(offsetof(stub_cpu_state_table, after_exit) == 8 &&
              sizeof(stub_cpu_state_table) == 16);

// Reports the state and installs the table. Refuses a processor without LPAE, which the kernel
// needs, with EFI_UNSUPPORTED. A failure has printed its message and leaves nothing behind.
[[nodiscard]] EFI_STATUS stub_cpu_entry_state_check();

// Completes the table that the check installed. Calls no firmware service.
void stub_cpu_exit_state_record();
