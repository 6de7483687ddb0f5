#include "efi_stub/memory_protect.h"

#include "efi_stub/console.h"
#include "efi_stub/firmware.h"

void stub_image_memory_protect(uint32_t base, uint32_t size, uint32_t code_size) {
  EFI_MEMORY_ATTRIBUTE_PROTOCOL* memory;
  if (stub_locate_protocol(EFI_MEMORY_ATTRIBUTE_PROTOCOL_GUID, &memory) != EFI_SUCCESS) return;

  uint64_t attributes;
  const EFI_STATUS status = memory->GetMemoryAttributes(memory, base, size, &attributes);
  if (status != EFI_SUCCESS) {
    stub_log_print(STUB_WARNING "Failed to retrieve memory attributes for image region: 0x%lx\n",
                   status);
    return;
  }
  if (memory->SetMemoryAttributes(memory, base, code_size, EFI_MEMORY_RO) != EFI_SUCCESS) {
    stub_log_print(STUB_WARNING "Failed to remap code region read-only\n");
    return;
  }

  // Whichever way the region started, one of its two parts is right already.
  if ((attributes & EFI_MEMORY_XP) != 0) {
    if (memory->ClearMemoryAttributes(memory, base, code_size, EFI_MEMORY_XP) != EFI_SUCCESS) {
      stub_log_print(STUB_WARNING "Failed to remap code region executable\n");
    }
  } else if (memory->SetMemoryAttributes(memory, base + code_size, size - code_size,
                                         EFI_MEMORY_XP) != EFI_SUCCESS) {
    stub_log_print(STUB_WARNING "Failed to remap data region non-executable\n");
  }
}
