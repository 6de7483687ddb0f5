#include "efi_stub/initrd.h"

#include "efi_stub/console.h"
#include "efi_stub/files.h"
#include "efi_stub/firmware.h"
#include "efi_stub/measure.h"
#include "efi_stub/options.h"
#include "efi_stub/pages.h"
#include "runtime/address.h"
#include "uefi/file.h"

namespace {

struct vendor_device_path {
  EFI_DEVICE_PATH_PROTOCOL vendor;
  EFI_GUID guid;
  EFI_DEVICE_PATH_PROTOCOL end;
};
static_assert(offsetof(vendor_device_path, end) == 20 && sizeof(vendor_device_path) == 24);

constexpr vendor_device_path stub_initrd_media_device_path = {
    .vendor = {MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, {20, 0}},
    .guid = KELVO_EFI_INITRD_MEDIA_GUID,
    .end = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}}};

struct ram_disk {
  stub_initrd_table contents;
  uint32_t allocated;  // A provider may deliver less than it asked room for.
};

EFI_STATUS load_from_provider(EFI_LOAD_FILE2_PROTOCOL* provider,
                              const EFI_DEVICE_PATH_PROTOCOL* path, uint32_t limit,
                              ram_disk& disk) {
  auto& [address, size] = disk.contents;
  size = 0;
  if (provider->LoadFile(provider, path, false, &size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return EFI_LOAD_ERROR;
  }
  disk.allocated = size;
  const EFI_STATUS status = stub_alloc_pages_below(size, &address, limit);
  if (status != EFI_SUCCESS) return status;
  if (provider->LoadFile(provider, path, false, &size, pointer_to(address)) != EFI_SUCCESS) {
    stub_free_pages(disk.allocated, address);
    return EFI_LOAD_ERROR;
  }

  stub_log_print(STUB_INFO "Loaded initrd from KELVO_EFI_INITRD_MEDIA_GUID device path\n");
  if (size != 0 &&
      stub_tpm_measure_event(address, size, stub_measure_event_initrd) == EFI_SUCCESS) {
    stub_log_print(STUB_INFO "Measured initrd data into PCR 9\n");
  }
  return EFI_SUCCESS;
}

EFI_STATUS load_from_files(const EFI_LOADED_IMAGE_PROTOCOL* image, uint32_t soft_limit,
                           uint32_t hard_limit, ram_disk& disk) {
  if (image == nullptr) return EFI_NOT_READY;
  static constexpr CHAR16 option[] = u"initrd=";
  const EFI_STATUS status =
      stub_load_files_from_option(*image, option, sizeof option - sizeof(CHAR16), soft_limit,
                                  hard_limit, &disk.contents.address, &disk.contents.size);
  if (status != EFI_SUCCESS) return status;
  disk.allocated = disk.contents.size;
  stub_log_print(STUB_INFO "Loaded initrd from command line option\n");
  return EFI_SUCCESS;
}

EFI_STATUS install_table(const ram_disk& disk, stub_initrd_table** installed) {
  stub_initrd_table* table;
  EFI_STATUS status = stub_pool_alloc(EfiLoaderData, sizeof *table, &table);
  if (status == EFI_SUCCESS) {
    *table = disk.contents;
    status = stub_config_table_install_or_free(KELVO_EFI_INITRD_MEDIA_GUID, table);
  }
  if (status != EFI_SUCCESS) {
    stub_free_pages(disk.allocated, disk.contents.address);
  } else if (installed != nullptr) {
    *installed = table;
  }
  return status;
}

EFI_STATUS load_and_install(const EFI_LOADED_IMAGE_PROTOCOL* image, uint32_t soft_limit,
                            uint32_t hard_limit, stub_initrd_table** table) {
  const EFI_DEVICE_PATH_PROTOCOL* path = &stub_initrd_media_device_path.vendor;
  EFI_LOAD_FILE2_PROTOCOL* provider;
  EFI_STATUS status = stub_device_path_protocol(&path, EFI_LOAD_FILE2_PROTOCOL_GUID, &provider);
  const bool has_provider = status == EFI_SUCCESS;

  ram_disk disk{};
  if (has_provider) status = load_from_provider(provider, path, hard_limit, disk);
  // Firmware also says "not found" when it has no pages for the provider's data.
  if (status == EFI_NOT_FOUND) {
    status = load_from_files(image, soft_limit, hard_limit, disk);
    if (status == EFI_NOT_READY || status == EFI_UNSUPPORTED) {
      return has_provider ? EFI_NOT_FOUND : EFI_SUCCESS;
    }
  }
  return status == EFI_SUCCESS ? install_table(disk, table) : status;
}

}  // namespace

EFI_STATUS stub_initrd_load(const EFI_LOADED_IMAGE_PROTOCOL* image, uint32_t soft_limit,
                            uint32_t hard_limit, stub_initrd_table** table) {
  if (stub_flag_noinitrd) return EFI_SUCCESS;
  const EFI_STATUS status = load_and_install(image, soft_limit, hard_limit, table);
  if (status != EFI_SUCCESS) stub_log_print(STUB_ERROR "Failed to load initrd: 0x%lx\n", status);
  return status;
}
