// The stub's way to the firmware, and the services that most of its files need.
#pragma once

#include <cstdint>
#include <span>

#include "uefi/system_table.h"

// As stub_uefi_entry received it.
extern EFI_SYSTEM_TABLE* stub_system_table;

inline EFI_BOOT_SERVICES& stub_boot_services() { return *stub_system_table->BootServices; }
inline EFI_RUNTIME_SERVICES& stub_runtime_services() { return *stub_system_table->RuntimeServices; }

// A place in which firmware stores a pointer: the address of any pointer variable will do.
struct stub_out_pointer {
  template <typename T>
  stub_out_pointer(T** variable) : place(reinterpret_cast<void**>(variable)) {}
  void** place;
};

[[nodiscard]] EFI_STATUS stub_pool_alloc(EFI_MEMORY_TYPE type, uint32_t size,
                                         stub_out_pointer block);
void stub_pool_free(void* block);

[[nodiscard]] EFI_STATUS stub_handle_protocol(EFI_HANDLE handle, const EFI_GUID& protocol,
                                              stub_out_pointer interface);
EFI_STATUS stub_locate_protocol(const EFI_GUID& protocol, stub_out_pointer interface);

// Finds the protocol on the device that `*path` leads to, and advances `*path` past that device.
[[nodiscard]] EFI_STATUS stub_device_path_protocol(const EFI_DEVICE_PATH_PROTOCOL** path,
                                                   const EFI_GUID& protocol,
                                                   stub_out_pointer interface);

// Asks how many bytes the list of handles with `protocol` takes. Returns EFI_BUFFER_TOO_SMALL when
// there are any.
[[nodiscard]] EFI_STATUS stub_handles_probe(const EFI_GUID& protocol, uint32_t* bytes);

// Fills `buffer`, of the probed size, and sets `handles` to the part of it that is used.
[[nodiscard]] EFI_STATUS stub_handles_read(const EFI_GUID& protocol, EFI_HANDLE* buffer,
                                           uint32_t bytes, std::span<EFI_HANDLE>* handles);

// The first configuration table with this GUID, or null.
void* stub_config_table_find(EFI_GUID guid);

// Replaces any earlier table with this GUID.
[[nodiscard]] EFI_STATUS stub_config_table_install(const EFI_GUID& guid, void* table);

// Installs a pool record, or frees it when that fails.
EFI_STATUS stub_config_table_install_or_free(const EFI_GUID& guid, void* table);

// Takes an installed pool record out of the system table, then frees it.
void stub_config_table_discard(const EFI_GUID& guid, void* table);
