// The device tree that the kernel receives.
#pragma once

#include <cstdint>

#include "efi_stub/memory_map.h"
#include "uefi/loaded_image.h"

constexpr uint32_t stub_new_dtb_size = 0x200000;

struct stub_dtb_source {
  const void* tree = nullptr;  // Null for none: the new tree then starts empty.
  uint32_t size = 0;
  bool from_file = false;  // Then it lies in pages of the stub's own.
};

// Chooses a "dtb=" file if Secure Boot is known to be off, or else the firmware's tree, and says
// which. Returns false, after a message, when a file was named and cannot be loaded.
[[nodiscard]] bool stub_dtb_choose_source(const EFI_LOADED_IMAGE_PROTOCOL& image,
                                          const char* command_line, stub_dtb_source* source);

// The firmware's tree and its size, or null when it has none or a damaged one.
const void* stub_dtb_from_config_table(uint32_t* size);

// Copies the source into stub_new_dtb_size bytes of new pages, without its memory reservations
// (the UEFI memory map replaces them) and with /chosen filled in but for the memory map. Returns
// false after a message, and then keeps nothing.
[[nodiscard]] bool stub_dtb_build(const stub_dtb_source& source, const char* command_line,
                                  void** tree);

// Writes the memory map's place and sizes into /chosen, in place. Calls no firmware service.
[[nodiscard]] bool stub_dtb_record_memory_map(void* tree, stub_memory_map& map);
