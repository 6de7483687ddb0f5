// Asks the firmware's variables if it is verifying what it boots.
#pragma once

#include "uefi/base.h"

constexpr EFI_GUID stub_mok_vendor_guid = {
    0x605DAB50, 0xE046, 0x4300, {0xAB, 0xB6, 0x3D, 0xD8, 0x10, 0xDD, 0x8B, 0x23}};

enum stub_secure_boot_mode {
  stub_secure_boot_undetermined = 1,  // To be treated with the same care as enabled.
  stub_secure_boot_disabled = 2,
  stub_secure_boot_enabled = 3,
};

// Prints a message for any answer but "disabled".
[[nodiscard]] stub_secure_boot_mode stub_secure_boot_mode_get();
