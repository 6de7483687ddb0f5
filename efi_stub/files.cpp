#include "efi_stub/files.h"

#include <algorithm>
#include <cstring>

#include "efi_stub/command_line.h"
#include "efi_stub/console.h"
#include "efi_stub/firmware.h"
#include "efi_stub/pages.h"
#include "runtime/address.h"
#include "runtime/byte_order.h"
#include "uefi/file.h"

EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL* stub_devpath_from_text;

namespace {

constexpr uint32_t stub_file_name_max = 256;  // With the NUL.
constexpr uint32_t stub_file_info_buffer_size = 0x250;

// The name is built in place; GetInfo overwrites it once it is no longer needed.
struct file_record {
  EFI_FILE_INFO info;
  CHAR16 name[stub_file_name_max];
};
static_assert(offsetof(file_record, name) == 80 &&
              sizeof(file_record) == stub_file_info_buffer_size);

// What is left of the load options. They need not end in a NUL.
struct option_cursor {
  const CHAR16* next;
  const CHAR16* end;
};

struct loaded_files {
  uint32_t soft_limit;
  uint32_t hard_limit;
  uint32_t address = 0;
  uint32_t size = 0;
};

// Moves past the next occurrence of the option that has anything behind it.
bool find_option(option_cursor& cursor, const CHAR16* option, uint32_t option_size) {
  const auto units = static_cast<int32_t>(option_size / sizeof(CHAR16));
  for (; cursor.end - cursor.next > units; ++cursor.next) {
    if (memcmp(cursor.next, option, option_size) == 0) {
      cursor.next += units;
      return true;
    }
  }
  return false;
}

void take_name(option_cursor& cursor, CHAR16* name) {
  while (cursor.next != cursor.end && (*cursor.next == '/' || *cursor.next == '\\')) ++cursor.next;
  uint32_t length = 0;
  while (cursor.next != cursor.end && length < stub_file_name_max - 1) {
    const CHAR16 unit = *cursor.next++;
    if (unit == 0 || unit == ' ' || unit == '\n') break;
    name[length++] = unit;
  }
  name[length] = 0;
}

EFI_STATUS open_volume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* volume, EFI_FILE_PROTOCOL** root) {
  const EFI_STATUS status = volume->OpenVolume(volume, root);
  if (status != EFI_SUCCESS) stub_log_print(STUB_ERROR "Failed to open volume\n");
  return status;
}

EFI_STATUS copy_file_path(const EFI_DEVICE_PATH_PROTOCOL& node, CHAR16* name) {
  const uint32_t node_size = load_le16(node.Length);
  if (node.Type != MEDIA_DEVICE_PATH || node.SubType != MEDIA_FILEPATH_DP ||
      node_size < sizeof node) {
    stub_log_print(STUB_WARNING "Unexpected device path node type: (%x, %x)\n", node.Type,
                   node.SubType);
    return EFI_LOAD_ERROR;
  }
  const size_t length =
      std::min<size_t>((node_size - sizeof node) / sizeof(CHAR16), stub_file_name_max - 1);
  memcpy(name, &node + 1, length * sizeof(CHAR16));
  name[length] = 0;
  return EFI_SUCCESS;
}

// Reads `name` as a device path, opens its volume and leaves the path within it in `name`.
EFI_STATUS open_named_volume(CHAR16* name, EFI_FILE_PROTOCOL** root) {
  if (stub_devpath_from_text == nullptr &&
      stub_locate_protocol(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID, &stub_devpath_from_text) !=
          EFI_SUCCESS) {
    return EFI_UNSUPPORTED;
  }
  EFI_DEVICE_PATH_PROTOCOL* const path = stub_devpath_from_text->ConvertTextToDevicePath(name);
  if (path == nullptr) return EFI_NOT_FOUND;

  const EFI_DEVICE_PATH_PROTOCOL* rest = path;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* volume;
  EFI_STATUS status =
      stub_device_path_protocol(&rest, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &volume);
  status = status == EFI_SUCCESS ? copy_file_path(*rest, name) : EFI_NOT_FOUND;
  stub_pool_free(path);
  return status == EFI_SUCCESS ? open_volume(volume, root) : status;
}

EFI_STATUS open_root_for(CHAR16* name, EFI_HANDLE own_device, EFI_FILE_PROTOCOL** root) {
  EFI_STATUS status = open_named_volume(name, root);
  if (status != EFI_NOT_FOUND && status != EFI_UNSUPPORTED) return status;

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* volume;
  status = stub_handle_protocol(own_device, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &volume);
  if (status == EFI_SUCCESS) return open_volume(volume, root);
  stub_log_print(STUB_ERROR "Failed to handle fs_proto\n");
  return status;
}

// Adds `extra` bytes to the block, moving it when its last page has no room for them.
EFI_STATUS grow(loaded_files& files, uint64_t extra) {
  if (extra > UINT32_MAX - files.size) return EFI_OUT_OF_RESOURCES;
  const uint32_t size = files.size + static_cast<uint32_t>(extra);

  if (stub_page_count(size) > stub_page_count(files.size)) {
    uint32_t address;
    EFI_STATUS status = EFI_OUT_OF_RESOURCES;
    if (files.soft_limit < files.hard_limit) {
      status = stub_alloc_pages_below(size, &address, files.soft_limit);
    }
    if (status == EFI_OUT_OF_RESOURCES) {
      status = stub_alloc_pages_below(size, &address, files.hard_limit);
    }
    if (status != EFI_SUCCESS) return status;

    if (files.size != 0) memcpy(pointer_to(address), pointer_to(files.address), files.size);
    stub_free_pages(files.size, files.address);
    files.address = address;
  }
  files.size = size;
  return EFI_SUCCESS;
}

// Fills the block from `offset` to its end.
EFI_STATUS read_rest(EFI_FILE_PROTOCOL* file, const loaded_files& files, uint32_t offset) {
  while (offset < files.size) {
    UINTN count = files.size - offset;
    const EFI_STATUS status = file->Read(file, &count, pointer_to(files.address + offset));
    if (status != EFI_SUCCESS) return status;
    if (count == 0) return EFI_LOAD_ERROR;
    offset += count;
  }
  return EFI_SUCCESS;
}

EFI_STATUS append_contents(EFI_FILE_PROTOCOL* file, file_record& record, loaded_files& files) {
  UINTN record_size = sizeof record;
  EFI_STATUS status = file->GetInfo(file, &EFI_FILE_INFO_ID, &record_size, &record);
  if (status != EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "Failed to get file info\n");
    return status;
  }

  // A directory opens like a file, but reading it gives its entries, not as many bytes as its size.
  if ((record.info.Attribute & EFI_FILE_DIRECTORY) != 0) {
    stub_log_print(STUB_ERROR "Failed to read file\n");
    return EFI_LOAD_ERROR;
  }

  const uint32_t offset = files.size;
  status = grow(files, record.info.FileSize);
  if (status != EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "Failed to allocate memory for files\n");
    return status;
  }

  status = read_rest(file, files, offset);
  if (status != EFI_SUCCESS) stub_log_print(STUB_ERROR "Failed to read file\n");
  return status;
}

EFI_STATUS append_file(EFI_HANDLE own_device, file_record& record, loaded_files& files) {
  EFI_FILE_PROTOCOL* root;
  EFI_STATUS status = open_root_for(record.name, own_device, &root);
  if (status != EFI_SUCCESS) return status;

  for (CHAR16* unit = record.name; *unit != 0; ++unit) {
    if (*unit == '/') *unit = '\\';
  }
  EFI_FILE_PROTOCOL* file;
  status = root->Open(root, &file, record.name, EFI_FILE_MODE_READ, 0);
  if (status == EFI_SUCCESS) {
    status = append_contents(file, record, files);
    file->Close(file);
  } else {
    stub_log_print(STUB_ERROR "Failed to open file: %ls\n", record.name);
  }
  root->Close(root);
  return status;
}

option_cursor load_options_of(const EFI_LOADED_IMAGE_PROTOCOL& image) {
  const void* options = image.LoadOptions;
  uint32_t size = image.LoadOptionsSize;
  stub_load_options_hook(&options, &size);
  const auto* units = static_cast<const CHAR16*>(options);
  return {units, units != nullptr ? units + size / sizeof(CHAR16) : nullptr};
}

}  // namespace

EFI_STATUS stub_load_files_from_option(const EFI_LOADED_IMAGE_PROTOCOL& image, const CHAR16* option,
                                       uint32_t option_size, uint32_t soft_limit,
                                       uint32_t hard_limit, uint32_t* address, uint32_t* size) {
  if (address == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;

  loaded_files files{.soft_limit = soft_limit, .hard_limit = hard_limit};
  option_cursor cursor = load_options_of(image);
  while (find_option(cursor, option, option_size)) {
    file_record record;
    take_name(cursor, record.name);
    const EFI_STATUS status = append_file(image.DeviceHandle, record, files);
    if (status != EFI_SUCCESS) {
      stub_free_pages(files.size, files.address);
      return status;
    }
  }
  *address = files.address;
  *size = files.size;
  return files.size != 0 ? EFI_SUCCESS : EFI_NOT_READY;
}
