// UEFI's PCI I/O protocol.
#pragma once

#include "uefi/base.h"

constexpr EFI_GUID EFI_PCI_IO_PROTOCOL_GUID = {
    0x4CF5B200, 0x68B8, 0x4CA5, {0x9E, 0xEC, 0xB2, 0x3E, 0x3F, 0x50, 0x02, 0x9A}};

// Also sets the unit of Count: with this width, a Count of 2 moves four bytes.
enum EFI_PCI_IO_PROTOCOL_WIDTH : uint32_t { EfiPciIoWidthUint16 = 1 };

// Declared ahead because the function type below names the protocol that contains it.
struct EFI_PCI_IO_PROTOCOL;
using EFI_PCI_IO_PROTOCOL_CONFIG = EFI_STATUS (*)(EFI_PCI_IO_PROTOCOL* This,
                                                  EFI_PCI_IO_PROTOCOL_WIDTH Width, uint32_t Offset,
                                                  UINTN Count, void* Buffer);

struct EFI_PCI_IO_PROTOCOL {
  void* PollMem;
  void* PollIo;
  // A read and a write slot, as in Io; the two pairs bring Pci to offset 24.
  void* Mem[2];
  void* Io[2];
  struct {
    EFI_PCI_IO_PROTOCOL_CONFIG Read;
    EFI_PCI_IO_PROTOCOL_CONFIG Write;
  } Pci;
  void* CopyMem;
  void* Map;
  void* Unmap;
  void* AllocateBuffer;
  void* FreeBuffer;
  void* Flush;
  // Reports where the device sits on the bus through four separate outputs.
  EFI_STATUS(*GetLocation)
  (EFI_PCI_IO_PROTOCOL* This, UINTN* SegmentNumber, UINTN* BusNumber, UINTN* DeviceNumber,
   UINTN* FunctionNumber);
};
UEFI_CHECK_OFFSET(EFI_PCI_IO_PROTOCOL, Pci, 24);
UEFI_CHECK_OFFSET(EFI_PCI_IO_PROTOCOL, GetLocation, 56);
