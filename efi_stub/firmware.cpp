#include "efi_stub/firmware.h"

#include <cstring>

EFI_SYSTEM_TABLE* stub_system_table;

EFI_STATUS stub_pool_alloc(EFI_MEMORY_TYPE type, uint32_t size, stub_out_pointer block) {
  return stub_boot_services().AllocatePool(type, size, block.place);
}

void stub_pool_free(void* block) { stub_boot_services().FreePool(block); }

EFI_STATUS stub_handle_protocol(EFI_HANDLE handle, const EFI_GUID& protocol,
                                stub_out_pointer interface) {
  return stub_boot_services().HandleProtocol(handle, &protocol, interface.place);
}

EFI_STATUS stub_locate_protocol(const EFI_GUID& protocol, stub_out_pointer interface) {
  return stub_boot_services().LocateProtocol(&protocol, nullptr, interface.place);
}

EFI_STATUS stub_device_path_protocol(const EFI_DEVICE_PATH_PROTOCOL** path,
                                     const EFI_GUID& protocol, stub_out_pointer interface) {
  EFI_HANDLE device;
  const EFI_STATUS status = stub_boot_services().LocateDevicePath(&protocol, path, &device);
  return status != EFI_SUCCESS ? status : stub_handle_protocol(device, protocol, interface);
}

EFI_STATUS stub_handles_probe(const EFI_GUID& protocol, uint32_t* bytes) {
  *bytes = 0;
  return stub_boot_services().LocateHandle(ByProtocol, &protocol, nullptr, bytes, nullptr);
}

EFI_STATUS stub_handles_read(const EFI_GUID& protocol, EFI_HANDLE* buffer, uint32_t bytes,
                             std::span<EFI_HANDLE>* handles) {
  const EFI_STATUS status =
      stub_boot_services().LocateHandle(ByProtocol, &protocol, nullptr, &bytes, buffer);
  if (status == EFI_SUCCESS) *handles = {buffer, bytes / sizeof(EFI_HANDLE)};
  return status;
}

void* stub_config_table_find(EFI_GUID guid) {
  for (const EFI_CONFIGURATION_TABLE& entry :
       std::span(stub_system_table->ConfigurationTable, stub_system_table->NumberOfTableEntries)) {
    if (memcmp(&entry.VendorGuid, &guid, sizeof guid) == 0) return entry.VendorTable;
  }
  return nullptr;
}

EFI_STATUS stub_config_table_install(const EFI_GUID& guid, void* table) {
  return stub_boot_services().InstallConfigurationTable(&guid, table);
}

EFI_STATUS stub_config_table_install_or_free(const EFI_GUID& guid, void* table) {
  const EFI_STATUS status = stub_config_table_install(guid, table);
  if (status != EFI_SUCCESS) stub_pool_free(table);
  return status;
}

void stub_config_table_discard(const EFI_GUID& guid, void* table) {
  stub_boot_services().InstallConfigurationTable(&guid, nullptr);
  stub_pool_free(table);
}
