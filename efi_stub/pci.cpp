#include "efi_stub/pci.h"

#include "efi_stub/console.h"
#include "efi_stub/firmware.h"
#include "uefi/pci.h"

namespace {

// Configuration space.
constexpr uint32_t command_register = 0x04;
constexpr uint16_t command_bus_master = 0x0004;
constexpr uint32_t class_register = 0x0A;
constexpr uint16_t class_vga_display = 0x0300;
constexpr uint16_t class_pci_bridge = 0x0604;

EFI_PCI_IO_PROTOCOL* device_of(EFI_HANDLE handle) {
  EFI_PCI_IO_PROTOCOL* device;
  return stub_handle_protocol(handle, EFI_PCI_IO_PROTOCOL_GUID, &device) == EFI_SUCCESS ? device
                                                                                        : nullptr;
}

bool read_register(EFI_PCI_IO_PROTOCOL* device, uint32_t offset, uint16_t& value) {
  return device->Pci.Read(device, EfiPciIoWidthUint16, offset, 1, &value) == EFI_SUCCESS;
}

// A VGA-compatible display keeps its driver, so that its frame buffer stays alive.
void disconnect_if_behind_bridge(EFI_HANDLE handle) {
  EFI_PCI_IO_PROTOCOL* device = device_of(handle);
  if (device == nullptr) return;
  UINTN segment, bus, slot, function;
  if (device->GetLocation(device, &segment, &bus, &slot, &function) != EFI_SUCCESS || bus == 0) {
    return;
  }
  uint16_t device_class;
  if (!read_register(device, class_register, device_class) || device_class == class_vga_display) {
    return;
  }
  stub_boot_services().DisconnectController(handle, nullptr, nullptr);
}

void stop_mastering_if_bridge(EFI_HANDLE handle) {
  EFI_PCI_IO_PROTOCOL* device = device_of(handle);
  if (device == nullptr) return;
  uint16_t device_class;
  if (!read_register(device, class_register, device_class) || device_class != class_pci_bridge) {
    return;
  }
  uint16_t command;
  if (!read_register(device, command_register, command) || (command & command_bus_master) == 0) {
    return;
  }

  command ^= command_bus_master;
  if (device->Pci.Write(device, EfiPciIoWidthUint16, command_register, 1, &command) !=
      EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "Failed to disable PCI busmastering\n");
  }
}

void report_no_handles() { stub_log_print(STUB_ERROR "Failed to locate PCI I/O handles'\n"); }

}  // namespace

void stub_pci_bus_master_disable() {
  uint32_t bytes;
  const EFI_STATUS probe = stub_handles_probe(EFI_PCI_IO_PROTOCOL_GUID, &bytes);
  if (probe == EFI_SUCCESS || probe == EFI_NOT_FOUND) return;
  if (probe != EFI_BUFFER_TOO_SMALL) return report_no_handles();

  EFI_HANDLE* buffer;
  if (stub_pool_alloc(EfiLoaderData, bytes, &buffer) != EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "Failed to allocate memory for 'pci_handle'\n");
    return;
  }
  std::span<EFI_HANDLE> handles;
  if (stub_handles_read(EFI_PCI_IO_PROTOCOL_GUID, buffer, bytes, &handles) != EFI_SUCCESS) {
    report_no_handles();
  }
  // Drivers first: they may need DMA to shut their devices down.
  for (EFI_HANDLE handle : handles) disconnect_if_behind_bridge(handle);
  for (EFI_HANDLE handle : handles) stop_mastering_if_bridge(handle);
  stub_pool_free(buffer);
}
