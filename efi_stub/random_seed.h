// Random bytes for the kernel.
#pragma once

#include <cstdint>

#include "uefi/base.h"

// Names both the table and the vendor of the variable "RandomSeed".
constexpr EFI_GUID stub_random_seed_table_guid = {
    0x1CE1E5BC, 0x7CEB, 0x42F2, {0x81, 0xE5, 0x8A, 0xAD, 0xF1, 0x80, 0xF5, 0x7B}};

// `size` bytes of seed follow.
struct stub_random_seed_table {
  uint32_t size;
};
static_assert(sizeof(stub_random_seed_table) == 4);

// Installs a table with bytes from the firmware's generator, then from the variable, then from a
// table that an earlier boot stage left. The variable counts only if it can be deleted, so that it
// never seeds two boots. With nothing new to add, an earlier table stays as it is. Memory that
// held seed bytes is wiped before it is freed.
EFI_STATUS stub_random_seed_install();

// Fills `buffer` from the firmware's generator.
[[nodiscard]] EFI_STATUS stub_rng_get_bytes(uint32_t size, uint8_t* buffer);
