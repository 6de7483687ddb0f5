#include "efi_stub/exit_boot.h"

#include <libfdt.h>

#include "boot/handover.h"
#include "efi_stub/console.h"
#include "efi_stub/cpu_state.h"
#include "efi_stub/device_tree.h"
#include "efi_stub/firmware.h"
#include "efi_stub/memory_map.h"
#include "efi_stub/options.h"
#include "efi_stub/pages.h"
#include "efi_stub/pci.h"
#include "efi_stub/runtime_map.h"
#include "runtime/address.h"

namespace {

struct stub_exit_context {
  stub_memory_map* memory_map;
  stub_runtime_map runtime_map;  // Without a buffer under "novamap".
  void* new_tree;
};

// Sees the map that is about to become final. May call no firmware service, or the map would not
// be final. A failure calls the exit off.
using stub_memmap_callback = EFI_STATUS (*)(stub_memory_map& map, stub_exit_context& context);

EFI_STATUS stub_final_memmap_callback(stub_memory_map& map, stub_exit_context& context) {
  context.memory_map = &map;
  const bool done = stub_assign_runtime_virtual_addresses(map, context.runtime_map) &&
                    stub_dtb_record_memory_map(context.new_tree, map);
  return done ? EFI_SUCCESS : EFI_LOAD_ERROR;
}

EFI_STATUS stub_exit_boot_services(EFI_HANDLE image_handle, stub_exit_context& context,
                                   stub_memmap_callback callback) {
  if (stub_flag_disable_pci_dma) stub_pci_bus_master_disable();

  stub_memory_map* map;
  EFI_STATUS status = stub_read_memory_map(&map, true);
  if (status != EFI_SUCCESS) return status;
  status = callback(*map, context);
  if (status != EFI_SUCCESS) {
    stub_config_table_discard(stub_memory_map_table_guid, map);
    return status;
  }
  status = stub_boot_services().ExitBootServices(image_handle, map->map_key);
  if (status != EFI_INVALID_PARAMETER) return status;

  // A firmware event changed the map in between. The failed call has stopped such events, so one
  // more try is enough; but it has also ruled out allocating, hence the slack in the record.
  status = stub_refresh_memory_map(*map);
  if (status == EFI_SUCCESS) status = callback(*map, context);
  if (status != EFI_SUCCESS) return status;
  return stub_boot_services().ExitBootServices(image_handle, map->map_key);
}

// Returns only on failure.
void boot_with_tree_from(const stub_dtb_source& source, EFI_HANDLE image_handle,
                         uint32_t kernel_address, const char* command_line,
                         stub_exit_context& context) {
  stub_log_print(STUB_INFO "Exiting boot services...\n");
  if (!stub_dtb_build(source, command_line, &context.new_tree)) return;
  if (stub_exit_boot_services(image_handle, context, stub_final_memmap_callback) != EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "Exit boot services failed.\n");
    stub_free_pages(stub_new_dtb_size, address_of(context.new_tree));
    return;
  }

  if (!stub_flag_novamap) stub_set_runtime_map(context.runtime_map, *context.memory_map);
  stub_cpu_exit_state_record();
  boot_uefi_handover(kernel_address, context.new_tree, fdt_totalsize(context.new_tree));
}

EFI_STATUS give_up(EFI_STATUS status) {
  stub_log_print(STUB_ERROR "Failed to update FDT and exit boot services\n");
  return status;
}

}  // namespace

EFI_STATUS stub_build_dtb_and_boot(EFI_HANDLE image_handle, const EFI_LOADED_IMAGE_PROTOCOL& image,
                                   uint32_t kernel_address, const char* command_line) {
  stub_exit_context context{};
  if (!stub_flag_novamap) {
    const EFI_STATUS status = stub_alloc_runtime_map_buffer(context.runtime_map);
    if (status != EFI_SUCCESS) {
      stub_log_print(STUB_ERROR "Unable to retrieve UEFI memory map.\n");
      return give_up(status);
    }
  }

  stub_dtb_source source;
  if (stub_dtb_choose_source(image, command_line, &source)) {
    boot_with_tree_from(source, image_handle, kernel_address, command_line, context);
  }

  if (source.from_file) stub_free_pages(source.size, address_of(source.tree));
  if (!stub_flag_novamap) stub_pool_free(context.runtime_map.buffer);
  return give_up(EFI_LOAD_ERROR);
}
