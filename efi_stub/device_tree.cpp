#include "efi_stub/device_tree.h"

#include <libfdt.h>

#include <cstring>

#include "efi_stub/console.h"
#include "efi_stub/files.h"
#include "efi_stub/firmware.h"
#include "efi_stub/pages.h"
#include "efi_stub/secure_boot.h"
#include "runtime/address.h"
#include "runtime/tree_walk.h"

namespace {

// The memory map's properties are written twice: as all ones, to make room while the tree may still
// change shape, and then in place.
struct memory_map_values {
  uint64_t start = UINT64_MAX;
  uint32_t size = UINT32_MAX;
  uint32_t descriptor_size = UINT32_MAX;
  uint32_t descriptor_version = UINT32_MAX;
};

struct node_writer {
  void* tree;
  int offset;
  bool in_place;
};

// Writes a big-endian number of `size` bytes, 4 or 8.
bool set_number(const node_writer& node, const char* name, uint64_t value, int size) {
  const fdt64_t cells = cpu_to_fdt64(value);
  const char* bytes = reinterpret_cast<const char*>(&cells + 1) - size;
  return (node.in_place ? fdt_setprop_inplace(node.tree, node.offset, name, bytes, size)
                        : fdt_setprop(node.tree, node.offset, name, bytes, size)) == 0;
}

bool set_memory_map(const node_writer& chosen, const memory_map_values& map) {
  return set_number(chosen, "kelvo,uefi-mmap-start", map.start, 8) &&
         set_number(chosen, "kelvo,uefi-mmap-size", map.size, 4) &&
         set_number(chosen, "kelvo,uefi-mmap-desc-size", map.descriptor_size, 4) &&
         set_number(chosen, "kelvo,uefi-mmap-desc-ver", map.descriptor_version, 4);
}

bool load_named_file(const EFI_LOADED_IMAGE_PROTOCOL& image, stub_dtb_source& source) {
  static constexpr CHAR16 option[] = u"dtb=";
  uint32_t address = 0;
  const EFI_STATUS status =
      stub_load_files_from_option(image, option, sizeof option - sizeof(CHAR16), UINT32_MAX,
                                  UINT32_MAX, &address, &source.size);
  source.tree = pointer_to(address);
  source.from_file = status == EFI_SUCCESS;
  return status == EFI_SUCCESS || status == EFI_NOT_READY;
}

bool start_empty(void* tree) {
  if (fdt_create_empty_tree(tree, stub_new_dtb_size) != 0) return false;
  const node_writer root{.tree = tree, .offset = fdt_path_offset(tree, "/"), .in_place = false};
  set_number(root, "#address-cells", 2, 4);
  set_number(root, "#size-cells", 2, 4);
  return true;
}

// libfdt loads the list as aligned words, and fdt_open_into takes the error for a list without an
// end as its length.
bool has_sound_reservations(const void* tree) {
  return fdt_off_mem_rsvmap(tree) % sizeof(fdt32_t) == 0 && fdt_num_mem_rsv(tree) >= 0;
}

bool start_from(const stub_dtb_source& source, void* tree) {
  if (source.tree == nullptr) return start_empty(tree);
  if (fdt_check_header(source.tree) != 0) {
    stub_log_print(STUB_ERROR "Device Tree header not valid!\n");
    return false;
  }
  if (source.size != 0 && source.size < fdt_totalsize(source.tree)) {
    stub_log_print(STUB_ERROR "Truncated device tree! foo!\n");
    return false;
  }
  return runtime_tree_is_walkable(source.tree) && has_sound_reservations(source.tree) &&
         fdt_open_into(source.tree, tree, stub_new_dtb_size) == 0;
}

bool fill_chosen(void* tree, const char* command_line) {
  node_writer chosen{
      .tree = tree, .offset = fdt_subnode_offset(tree, 0, "chosen"), .in_place = false};
  if (chosen.offset < 0) chosen.offset = fdt_add_subnode(tree, 0, "chosen");
  if (chosen.offset < 0) return false;

  if (command_line != nullptr && *command_line != '\0') {
    const auto size = static_cast<int>(strlen(command_line) + 1);
    if (fdt_setprop(tree, chosen.offset, "bootargs", command_line, size) != 0) return false;
  }
  return set_number(chosen, "kelvo,uefi-system-table", address_of(stub_system_table), 8) &&
         set_memory_map(chosen, {});
}

bool construct(void* tree, const stub_dtb_source& source, const char* command_line) {
  if (!start_from(source, tree)) return false;
  for (int index = fdt_num_mem_rsv(tree) - 1; index >= 0; --index) fdt_del_mem_rsv(tree, index);
  if (!fill_chosen(tree, command_line)) return false;
  fdt_pack(tree);
  return true;
}

}  // namespace

bool stub_dtb_choose_source(const EFI_LOADED_IMAGE_PROTOCOL& image, const char* command_line,
                            stub_dtb_source* source) {
  // A tree from a file is not signed, and could undo what Secure Boot promises.
  if (stub_secure_boot_mode_get() != stub_secure_boot_disabled) {
    if (strstr(command_line, "dtb=") != nullptr) {
      stub_log_print(STUB_ERROR "Ignoring DTB from command line.\n");
    }
  } else if (!load_named_file(image, *source)) {
    stub_log_print(STUB_ERROR "Failed to load device tree!\n");
    return false;
  }

  if (source->from_file) {
    stub_log_print(STUB_INFO "Using DTB from command line\n");
    return true;
  }
  source->tree = stub_dtb_from_config_table(&source->size);
  stub_log_print(source->tree != nullptr ? STUB_INFO "Using DTB from configuration table\n"
                                         : STUB_INFO "Generating empty DTB\n");
  return true;
}

const void* stub_dtb_from_config_table(uint32_t* size) {
  const void* tree = stub_config_table_find(EFI_DTB_TABLE_GUID);
  if (tree == nullptr) return nullptr;
  if (fdt_check_header(tree) != 0) {
    stub_log_print(STUB_ERROR "Invalid header detected on UEFI supplied FDT, ignoring ...\n");
    return nullptr;
  }
  *size = fdt_totalsize(tree);
  return tree;
}

bool stub_dtb_build(const stub_dtb_source& source, const char* command_line, void** tree) {
  uint32_t address;
  if (stub_alloc_pages_below(stub_new_dtb_size, &address, UINT32_MAX) != EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "Unable to allocate memory for new device tree.\n");
    return false;
  }
  if (!construct(pointer_to(address), source, command_line)) {
    stub_log_print(STUB_ERROR "Unable to construct new device tree.\n");
    stub_free_pages(stub_new_dtb_size, address);
    return false;
  }
  *tree = pointer_to(address);
  return true;
}

bool stub_dtb_record_memory_map(void* tree, stub_memory_map& map) {
  const node_writer chosen{
      .tree = tree, .offset = fdt_path_offset(tree, "/chosen"), .in_place = true};
  return chosen.offset >= 0 &&
         set_memory_map(chosen, {.start = address_of(stub_memory_map_descriptors(map)),
                                 .size = map.map_size,
                                 .descriptor_size = map.descriptor_size,
                                 .descriptor_version = map.descriptor_version});
}
