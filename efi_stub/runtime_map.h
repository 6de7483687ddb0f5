// The virtual addresses at which the kernel will call the firmware's runtime services.
#pragma once

#include <cstdint>

#include "efi_stub/memory_map.h"

// Copies of the memory map's runtime descriptors, for SetVirtualAddressMap.
struct stub_runtime_map {
  uint8_t* buffer;
  uint32_t buffer_size;
  uint32_t descriptor_size;
  uint32_t descriptor_version;
  uint32_t count;
};

// Allocates a pool buffer as large as the whole memory map is now. The caller owns it.
[[nodiscard]] EFI_STATUS stub_alloc_runtime_map_buffer(stub_runtime_map& runtime);

// Gives each runtime region of `map` its virtual address and copies it to `runtime`, starting over
// at every call. Returns false when they do not all fit. Under "novamap" each region's virtual
// address is its physical one and nothing is copied. Calls no firmware service.
[[nodiscard]] bool stub_assign_runtime_virtual_addresses(stub_memory_map& map,
                                                         stub_runtime_map& runtime);

// Switches the firmware over, once boot services are gone. If it refuses, the regions' virtual
// addresses in `map` become all ones, which tells the kernel not to use them.
void stub_set_runtime_map(const stub_runtime_map& runtime, stub_memory_map& map);
