#include "efi_stub/entry.h"

#include "efi_stub/command_line.h"
#include "efi_stub/console.h"
#include "efi_stub/cpu_state.h"
#include "efi_stub/event_log.h"
#include "efi_stub/exit_boot.h"
#include "efi_stub/firmware.h"
#include "efi_stub/graphics.h"
#include "efi_stub/initrd.h"
#include "efi_stub/kernel_region.h"
#include "efi_stub/options.h"
#include "efi_stub/pages.h"
#include "efi_stub/random_seed.h"
#include "runtime/address.h"
#include "runtime/stack_guard.h"

namespace {

// Options for the stub when the firmware gives none.
constexpr char default_command_line[] = "";

EFI_STATUS stub_load_command_line(const EFI_LOADED_IMAGE_PROTOCOL& image,
                                  const char** command_line) {
  int32_t size = 0;
  char* line = stub_load_options_to_cmdline(image, &size);
  if (line == nullptr) {
    stub_log_print(STUB_ERROR "getting command line via LOADED_IMAGE_PROTOCOL\n");
    return EFI_OUT_OF_RESOURCES;
  }

  EFI_STATUS status = *line == '\0' ? stub_options_parse(default_command_line) : EFI_SUCCESS;
  if (status == EFI_SUCCESS && size > 0) status = stub_options_parse(line);
  if (status != EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "Failed to parse options\n");
    stub_pool_free(line);
    return status;
  }
  *command_line = line;
  return EFI_SUCCESS;
}

// Returns the installed record, or null when there is no frame buffer to tell of.
stub_screen_info* set_up_graphics() {
  const EFI_GUID& protocol = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
  uint32_t handle_bytes;
  if (stub_handles_probe(protocol, &handle_bytes) != EFI_BUFFER_TOO_SMALL) return nullptr;
  stub_screen_info* screen = stub_screen_info_forwarder();
  if (screen == nullptr) return nullptr;
  if (stub_graphics_setup(*screen, protocol, handle_bytes) == EFI_SUCCESS) return screen;
  stub_screen_info_free(screen);
  return nullptr;
}

void honour_runtime_properties() {
  const auto* properties = static_cast<const EFI_RT_PROPERTIES_TABLE*>(
      stub_config_table_find(EFI_RT_PROPERTIES_TABLE_GUID));
  if (properties != nullptr &&
      (properties->RuntimeServicesSupported & EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP) == 0) {
    stub_flag_novamap = true;
  }
}

void install_memreserve_table() {
  stub_memreserve_table* table;
  if (stub_pool_alloc(EfiLoaderData, sizeof *table, &table) != EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "Failed to allocate memreserve entry!\n");
    return;
  }
  *table = {};
  if (stub_config_table_install(stub_memreserve_table_guid, table) != EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "Failed to install memreserve config table!\n");
  }
}

// Returns only on failure. The steps between the first and the last are best effort.
EFI_STATUS stub_boot_sequence(EFI_HANDLE image_handle, const EFI_LOADED_IMAGE_PROTOCOL& image,
                              uint32_t kernel_address, const char* command_line) {
  EFI_STATUS status = stub_cpu_entry_state_check();
  if (status != EFI_SUCCESS) return status;

  stub_screen_info* screen = set_up_graphics();
  stub_tpm_event_log_install();
  stub_initrd_load(&image, UINT32_MAX, stub_initrd_hard_limit(kernel_address), nullptr);
  stub_random_seed_install();
  honour_runtime_properties();
  install_memreserve_table();

  status = stub_build_dtb_and_boot(image_handle, image, kernel_address, command_line);
  stub_screen_info_free(screen);
  return status;
}

}  // namespace

EFI_STATUS stub_uefi_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table) {
  stub_system_table = system_table;
  if (system_table->Hdr.Signature != EFI_SYSTEM_TABLE_SIGNATURE) return EFI_INVALID_PARAMETER;
  runtime_stack_guard_init();

  EFI_LOADED_IMAGE_PROTOCOL* image;
  EFI_STATUS status = stub_handle_protocol(image_handle, EFI_LOADED_IMAGE_PROTOCOL_GUID, &image);
  if (status != EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "Failed to get loaded image protocol\n");
    return status;
  }
  const char* command_line;
  status = stub_load_command_line(*image, &command_line);
  if (status != EFI_SUCCESS) return status;
  stub_log_print(STUB_INFO "Booting Kelvo Kernel...\n");

  stub_kernel_region kernel;
  status = stub_kernel_region_reserve(&kernel);
  if (status != EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "Failed to relocate kernel\n");
    return status;
  }

  status = stub_boot_sequence(image_handle, *image, kernel.image_address, command_line);
  stub_free_pages(kernel.image_size, kernel.image_address);
  stub_free_pages(kernel.reserve_size, kernel.reserve_address);
  return status;
}

uint32_t stub_initrd_hard_limit(uint32_t kernel_address) {
  constexpr uint32_t base_alignment = 0x400000;
  constexpr uint64_t reach = 0x20000000;
  return saturate32(align_down(kernel_address, base_alignment) + reach);
}
