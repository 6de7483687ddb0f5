// The system table and the services behind it. Slots that are not called keep only their names,
// and a table ends after the last slot that is.
#pragma once

#include "uefi/base.h"
#include "uefi/console.h"
#include "uefi/device_path.h"
#include "uefi/memory.h"

// Begins both service tables and the system table, so their own members start at offset 24.
struct EFI_TABLE_HEADER {
  uint64_t Signature;
  uint32_t Revision;
  uint32_t HeaderSize;
  uint32_t CRC32;
  uint32_t Reserved;
};
UEFI_CHECK_SIZE(EFI_TABLE_HEADER, 24);

constexpr uint32_t EVT_TIMER = 0x80000000;
enum EFI_TIMER_DELAY : uint32_t { TimerRelative = 2 };
enum EFI_LOCATE_SEARCH_TYPE : uint32_t { ByProtocol = 2 };

// Firmware fills this table, so the order and number of slots are fixed. Removing an unused one
// would make every later call jump to the wrong service.
struct EFI_BOOT_SERVICES {
  EFI_TABLE_HEADER Hdr;
  void* RaiseTPL;
  void* RestoreTPL;
  // Memory is read as well as written: the highest acceptable address for AllocateMaxAddress, or
  // the exact one for AllocateAddress. The result replaces it.
  EFI_STATUS(*AllocatePages)
  (EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages, EFI_PHYSICAL_ADDRESS* Memory);
  EFI_STATUS (*FreePages)(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
  // Entries must be stepped by the returned DescriptorSize rather than by sizeof. MapKey
  // identifies this state of the map for ExitBootServices.
  EFI_STATUS(*GetMemoryMap)
  (UINTN* MemoryMapSize, void* MemoryMap, UINTN* MapKey, UINTN* DescriptorSize,
   uint32_t* DescriptorVersion);
  EFI_STATUS (*AllocatePool)(EFI_MEMORY_TYPE PoolType, UINTN Size, void** Buffer);
  EFI_STATUS (*FreePool)(void* Buffer);
  EFI_STATUS(*CreateEvent)
  (uint32_t Type, UINTN NotifyTpl, void* NotifyFunction, void* NotifyContext, EFI_EVENT* Event);
  // TriggerTime counts units of 100 ns, so 10 ms is 100,000.
  EFI_STATUS (*SetTimer)(EFI_EVENT Event, EFI_TIMER_DELAY Type, uint64_t TriggerTime);
  // Index receives the position in the array of the event that was signaled.
  EFI_STATUS (*WaitForEvent)(UINTN NumberOfEvents, EFI_EVENT* Event, UINTN* Index);
  void* SignalEvent;
  EFI_STATUS (*CloseEvent)(EFI_EVENT Event);
  void* CheckEvent;
  void* InstallProtocolInterface;
  void* ReinstallProtocolInterface;
  void* UninstallProtocolInterface;
  EFI_STATUS (*HandleProtocol)(EFI_HANDLE Handle, const EFI_GUID* Protocol, void** Interface);
  void* Reserved;
  void* RegisterProtocolNotify;
  // BufferSize is in bytes, not handles: 8 has room for two on the board.
  EFI_STATUS(*LocateHandle)
  (EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID* Protocol, void* SearchKey, UINTN* BufferSize,
   EFI_HANDLE* Buffer);
  // DevicePath is advanced past the part that matched, so pass a copy if the start is still
  // needed.
  EFI_STATUS(*LocateDevicePath)
  (const EFI_GUID* Protocol, const EFI_DEVICE_PATH_PROTOCOL** DevicePath, EFI_HANDLE* Device);
  // A null Table removes the entry for Guid.
  EFI_STATUS (*InstallConfigurationTable)(const EFI_GUID* Guid, void* Table);
  void* LoadImage;
  void* StartImage;
  void* Exit;
  void* UnloadImage;
  // Fails with EFI_INVALID_PARAMETER if the map changed after MapKey was obtained; the caller then
  // has to fetch the map again and retry.
  EFI_STATUS (*ExitBootServices)(EFI_HANDLE ImageHandle, UINTN MapKey);
  void* GetNextMonotonicCount;
  // Takes microseconds, unlike SetTimer.
  EFI_STATUS (*Stall)(UINTN Microseconds);
  void* SetWatchdogTimer;
  void* ConnectController;
  // A null DriverImageHandle disconnects all drivers from the controller, and a null ChildHandle
  // all its children.
  EFI_STATUS(*DisconnectController)
  (EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle, EFI_HANDLE ChildHandle);
  void* OpenProtocol;
  void* CloseProtocol;
  void* OpenProtocolInformation;
  void* ProtocolsPerHandle;
  void* LocateHandleBuffer;
  // Returns the first instance found, with no say in which handle it comes from.
  EFI_STATUS (*LocateProtocol)(const EFI_GUID* Protocol, void* Registration, void** Interface);
};
// The checks sit at points along the table, so a lost or extra slot shows up in the next one.
UEFI_CHECK_OFFSET(EFI_BOOT_SERVICES, AllocatePages, 32);
UEFI_CHECK_OFFSET(EFI_BOOT_SERVICES, CloseEvent, 68);
UEFI_CHECK_OFFSET(EFI_BOOT_SERVICES, HandleProtocol, 88);
UEFI_CHECK_OFFSET(EFI_BOOT_SERVICES, LocateHandle, 100);
UEFI_CHECK_OFFSET(EFI_BOOT_SERVICES, ExitBootServices, 128);
UEFI_CHECK_OFFSET(EFI_BOOT_SERVICES, DisconnectController, 148);
UEFI_CHECK_OFFSET(EFI_BOOT_SERVICES, LocateProtocol, 172);

constexpr EFI_GUID EFI_GLOBAL_VARIABLE = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
constexpr uint32_t EFI_VARIABLE_NON_VOLATILE = 1;

struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;
  void* GetTime;
  void* SetTime;
  void* GetWakeupTime;
  void* SetWakeupTime;
  // Works once, after ExitBootServices, and takes the runtime entries with VirtualStart filled in.
  EFI_STATUS(*SetVirtualAddressMap)
  (UINTN MemoryMapSize, UINTN DescriptorSize, uint32_t DescriptorVersion, void* VirtualMap);
  void* ConvertPointer;
  // DataSize is the capacity going in and the variable's size coming out.
  EFI_STATUS(*GetVariable)
  (const CHAR16* VariableName, const EFI_GUID* VendorGuid, uint32_t* Attributes, UINTN* DataSize,
   void* Data);
  void* GetNextVariableName;
  // A DataSize of zero deletes the variable.
  EFI_STATUS(*SetVariable)
  (const CHAR16* VariableName, const EFI_GUID* VendorGuid, uint32_t Attributes, UINTN DataSize,
   const void* Data);
};
UEFI_CHECK_OFFSET(EFI_RUNTIME_SERVICES, SetVirtualAddressMap, 40);
UEFI_CHECK_OFFSET(EFI_RUNTIME_SERVICES, GetVariable, 48);
UEFI_CHECK_OFFSET(EFI_RUNTIME_SERVICES, SetVariable, 56);

// Entries are told apart by VendorGuid alone, so a table is found by comparing each one in turn.
struct EFI_CONFIGURATION_TABLE {
  EFI_GUID VendorGuid;
  void* VendorTable;
};
UEFI_CHECK_SIZE(EFI_CONFIGURATION_TABLE, 20);

// Stored little-endian, so the lowest byte, 0x49, is the first letter.
constexpr uint64_t EFI_SYSTEM_TABLE_SIGNATURE = 0x5453595320494249;  // "IBI SYST"

struct EFI_SYSTEM_TABLE {
  EFI_TABLE_HEADER Hdr;
  CHAR16* FirmwareVendor;
  uint32_t FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn;
  EFI_HANDLE ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
  EFI_HANDLE StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
  EFI_RUNTIME_SERVICES* RuntimeServices;
  EFI_BOOT_SERVICES* BootServices;
  // Counts records, not bytes; it is the sole bound on ConfigurationTable, which has no end
  // marker.
  UINTN NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE* ConfigurationTable;
};
UEFI_CHECK_OFFSET(EFI_SYSTEM_TABLE, ConIn, 36);
UEFI_CHECK_OFFSET(EFI_SYSTEM_TABLE, ConOut, 44);
UEFI_CHECK_OFFSET(EFI_SYSTEM_TABLE, RuntimeServices, 56);
UEFI_CHECK_OFFSET(EFI_SYSTEM_TABLE, ConfigurationTable, 68);
UEFI_CHECK_SIZE(EFI_SYSTEM_TABLE, 72);

constexpr EFI_GUID EFI_DTB_TABLE_GUID = {
    0xB1B621D5, 0xF19C, 0x41A5, {0x83, 0x0B, 0xD9, 0x15, 0x2C, 0x69, 0xAA, 0xE0}};

constexpr EFI_GUID EFI_RT_PROPERTIES_TABLE_GUID = {
    0xEB66918A, 0x7EEF, 0x402A, {0x84, 0x2E, 0x93, 0x1D, 0x21, 0xC3, 0x8A, 0xE9}};
// A bit in RuntimeServicesSupported; when clear, the call is not available after ExitBootServices.
constexpr uint32_t EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP = 0x80;

struct EFI_RT_PROPERTIES_TABLE {
  uint16_t Version;
  uint16_t Length;
  uint32_t RuntimeServicesSupported;
};
UEFI_CHECK_OFFSET(EFI_RT_PROPERTIES_TABLE, RuntimeServicesSupported, 4);
