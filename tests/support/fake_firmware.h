// UEFI firmware for host tests of the stub, together with the processor and the start-up code as
// the stub sees them. Tests set its public fields up, call the stub, and look at what is left.
//
// Misuse throws: freeing what is not allocated or is still installed, or calling a boot service
// after the exit. The address sanitizer guards everything that it hands out.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/guid.h"
#include "tests/support/low_memory.h"
#include "uefi/file.h"
#include "uefi/graphics.h"
#include "uefi/loaded_image.h"
#include "uefi/pci.h"

// What boot_uefi_handover throws.
struct HandOver {
  uint32_t kernel_address;
  const void* tree;
  uint32_t tree_size;
};

struct FakeDisplay {
  std::vector<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION> modes;
  bool is_console = false;
  uint64_t frame_buffer = 0x90000000;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode;
  EFI_GRAPHICS_OUTPUT_PROTOCOL protocol;
};

struct FakePciDevice {
  uint32_t bus;
  uint16_t device_class;
  uint16_t command;
  bool connected = true;
  EFI_PCI_IO_PROTOCOL protocol;
};

struct FakeFile {
  Bytes contents;
  std::optional<uint64_t> claimed_size;
  bool is_directory = false;
};

struct FakeVariable {
  EFI_GUID vendor;
  Bytes value;
  uint32_t attributes = 0;
  std::optional<uint32_t> claimed_size;
};

struct FakeEventLog {
  uint64_t start;
  uint64_t last_event;
};

struct Measurement {
  Bytes data;
  Bytes event;
};

struct PoolBlock {
  uint32_t size;
  EFI_MEMORY_TYPE type;
};

class FakeFirmware {
 public:
  // Pool blocks come from the memory below; pages from [free_start, free_end).
  static constexpr uint32_t free_start = LowMemory::base + 0x400000;
  static constexpr uint32_t free_end = LowMemory::base + 0x4000000;
  static constexpr uint32_t descriptor_size = 48;

  // Also puts the stub's variables back to how the file has them. One at a time.
  FakeFirmware();
  ~FakeFirmware();

  // ---- What the firmware has ----
  EFI_SYSTEM_TABLE* system_table;
  EFI_LOADED_IMAGE_PROTOCOL image{};
  uint32_t cpsr = 0x60000153;  // The exit masks IRQ.
  uint32_t sctlr = 0x00C5187D;
  uint32_t hsctlr = 0x30C50818;
  uint32_t id_mmfr0 = 0x10201105;
  std::vector<EFI_MEMORY_DESCRIPTOR> other_memory;  // Listed first, and never handed out.
  uint32_t reported_descriptor_size = descriptor_size;
  int stale_keys = 0;  // How often `late_memory` joins the map just before ExitBootServices.
  std::vector<EFI_MEMORY_DESCRIPTOR> late_memory;
  std::map<std::u16string, FakeVariable> variables;
  std::deque<FakeDisplay> displays;
  std::deque<FakePciDevice> pci_devices;
  bool key_pressed = false;
  bool has_generator = false;  // It gives bytes of 'R' for the raw algorithm, else of 'D'.
  bool has_tpm = false;
  std::map<uint32_t, FakeEventLog> event_logs;  // By format.
  std::optional<uint64_t> memory_attributes;    // Of any range; none without the protocol.
  std::optional<FakeFile> initrd_provider;      // It asks for room for the claimed size.
  // Files on the image's own volume go by their names, those on a second one by "disk:" and theirs.
  std::map<std::u16string, FakeFile> files;
  // Text converts to a device path that ends in this node, or else in a file path. It leads to the
  // second volume if the text began with "disk:".
  std::optional<Bytes> device_path_node;

  // Sets load options of exactly these units, without a terminator.
  void set_load_options(std::u16string_view options);
  // Puts data of the firmware's own into memory, and returns where.
  uint32_t place(const Bytes& bytes, uint32_t misalignment = 0);
  void* allocate_pool(EFI_MEMORY_TYPE type, uint32_t size);
  void install(const EFI_GUID& guid, void* table);
  // Takes pages out of the free memory.
  void occupy(uint32_t address, uint32_t size);

  // ---- Failures ----
  // Makes the call of this name fail after `skip` good ones. Several can be arranged.
  void fail(const std::string& name, EFI_STATUS status, int skip = 0);
  [[nodiscard]] int count(const std::string& name) const;

  // ---- What the stub has done ----
  std::vector<std::string> calls;      // By name.
  std::string details;                 // A line for each call whose arguments tests look at.
  std::vector<std::u16string> chunks;  // Of console output.
  std::map<uint32_t, PoolBlock> pool;  // Still allocated.
  std::vector<Bytes> freed_seeds;      // The last contents of freed ACPI-reclaim blocks.
  std::vector<Measurement> measurements;
  std::optional<Bytes> virtual_map;
  int open_handles = 0;  // Files and events.
  bool exited = false;
  bool stack_guard_ready = false;  // Counts only if set up before the first call of a service.

  // The console's text, narrowed and without carriage returns. Taking it clears it.
  std::string take_console();
  // The stub's pages, as sizes by address.
  [[nodiscard]] std::map<uint32_t, uint32_t> pages() const;
  // An installed pool record, whole. Empty when there is none.
  [[nodiscard]] Bytes table(const EFI_GUID& guid) const;
  [[nodiscard]] EFI_MEMORY_TYPE table_type(const EFI_GUID& guid) const;
  [[nodiscard]] const std::vector<EFI_CONFIGURATION_TABLE>& tables() const { return tables_; }

 private:
  friend struct FakeServices;
  enum class Page : uint8_t { free, occupied, allocated };

  LowMemory memory_{free_end - LowMemory::base};
  uint32_t pool_cursor_ = LowMemory::base;
  std::vector<Page> pages_ = std::vector<Page>((free_end - free_start) / EFI_PAGE_SIZE);
  std::vector<EFI_CONFIGURATION_TABLE> tables_;
  std::map<std::pair<std::string, int>, EFI_STATUS> failures_;
  uint32_t map_key_ = 1;
};

Bytes bytes_at(uint32_t address, size_t size);

// For tables of cases: something that is done to the firmware before the stub runs.
using Arrange = std::function<void(FakeFirmware&)>;
void as_it_is(FakeFirmware& firmware);
Arrange failing(const char* call, EFI_STATUS status = EFI_DEVICE_ERROR, int skip = 0);
