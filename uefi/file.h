// UEFI's two ways of reading files: from a file system, and from a load-file-2 provider.
#pragma once

#include "uefi/base.h"
#include "uefi/device_path.h"

constexpr uint64_t EFI_FILE_MODE_READ = 1;

// Uncalled slots stay as bare pointers because firmware fixes the positions: 8 bytes of Revision
// and three 4-byte slots put Read at 20.
struct EFI_FILE_PROTOCOL {
  uint64_t Revision;
  EFI_STATUS(*Open)
  (EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** NewHandle, const CHAR16* FileName,
   uint64_t OpenMode, uint64_t Attributes);
  EFI_STATUS (*Close)(EFI_FILE_PROTOCOL* This);
  void* Delete;
  // BufferSize holds the capacity going in and the bytes read coming out; zero means the end of
  // the file.
  EFI_STATUS (*Read)(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, void* Buffer);
  void* Write;
  void* GetPosition;
  void* SetPosition;
  // If the buffer is too small, the call returns EFI_BUFFER_TOO_SMALL and stores the size needed
  // in BufferSize.
  EFI_STATUS(*GetInfo)
  (EFI_FILE_PROTOCOL* This, const EFI_GUID* InformationType, UINTN* BufferSize, void* Buffer);
};
UEFI_CHECK_OFFSET(EFI_FILE_PROTOCOL, Read, 20);
UEFI_CHECK_OFFSET(EFI_FILE_PROTOCOL, GetInfo, 36);

constexpr EFI_GUID EFI_FILE_INFO_ID = {
    0x09576E92, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

constexpr uint64_t EFI_FILE_DIRECTORY = 0x10;

// The file's name follows.
struct EFI_FILE_INFO {
  // Covers this record and the name behind it, whereas FileSize counts the file's contents.
  uint64_t Size;
  uint64_t FileSize;
  uint64_t PhysicalSize;
  // The three times are kept as raw bytes; their 48 bytes put Attribute at 72.
  uint8_t CreateTime[16];
  uint8_t LastAccessTime[16];
  uint8_t ModificationTime[16];
  uint64_t Attribute;
};
UEFI_CHECK_OFFSET(EFI_FILE_INFO, FileSize, 8);
UEFI_CHECK_OFFSET(EFI_FILE_INFO, Attribute, 72);
UEFI_CHECK_SIZE(EFI_FILE_INFO, 80);

constexpr EFI_GUID EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID = {
    0x964E5B22, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  uint64_t Revision;
  EFI_STATUS (*OpenVolume)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** Root);
};
UEFI_CHECK_OFFSET(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, OpenVolume, 8);

constexpr EFI_GUID EFI_LOAD_FILE2_PROTOCOL_GUID = {
    0x4006C0C1, 0xFCB3, 0x403E, {0x99, 0x6D, 0x4A, 0x6C, 0x87, 0x24, 0xE0, 0x6D}};

struct EFI_LOAD_FILE2_PROTOCOL {
  // A first call with no buffer reports the size through BufferSize, and a second one loads.
  // BootPolicy must be false for this protocol.
  EFI_STATUS(*LoadFile)
  (EFI_LOAD_FILE2_PROTOCOL* This, const EFI_DEVICE_PATH_PROTOCOL* FilePath, BOOLEAN BootPolicy,
   UINTN* BufferSize, void* Buffer);
};
UEFI_CHECK_SIZE(EFI_LOAD_FILE2_PROTOCOL, 4);
