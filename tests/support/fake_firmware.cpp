/*
 * Plays the UEFI firmware for the stub when it runs as host code. The stub calls through service
 * tables whose static functions work on the one live FakeFirmware, found through self. Services
 * record their calls and can return a failure that a test arranged beforehand; misuse by the stub
 * throws instead. Page states and pool blocks decide which low memory may be touched, and changes
 * to them raise the memory map's key. The object must exist before stub code runs, because its
 * constructor publishes the system table and resets the stub's globals. A completed boot ends when
 * the handover throws HandOver back to the test.
 */
#include "tests/support/fake_firmware.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "boot/handover.h"
#include "efi_stub/console.h"
#include "efi_stub/files.h"
#include "efi_stub/firmware.h"
#include "efi_stub/options.h"
#include "efi_stub/video_option.h"
#include "runtime/address.h"
#include "runtime/stack_guard.h"
#include "runtime/system_registers.h"
#include "uefi/rng.h"
#include "uefi/tcg2.h"

namespace {

// Services have the plain signatures of UEFI and get no object, so they find it here. The
// constructor sets it and the destructor clears it, which allows one firmware at a time.
FakeFirmware* self;

constexpr uint32_t irq_masked = 0x80;
// Files of the second volume are stored under names with this prefix; those of the image's own
// volume have none.
constexpr std::u16string_view second_volume = u"disk:";

// Spelled out again, since no boot under real firmware would show a slip in the stub's own.
const EFI_GUID console_out_device = guid_of("d3b36f2c-d551-11d4-9a46-0090273fc14d");
const EFI_GUID device_path_from_text = guid_of("05c99a21-c70f-4ad2-8a5f-35df3343f51e");
const EFI_GUID memory_attribute_protocol = guid_of("f4560cf6-40ec-4b4a-a192-bf1d57d0b189");
const EFI_GUID raw_algorithm = guid_of("e43176d7-b6e8-4827-b784-7ffdc4b68561");

// Misuse is thrown rather than returned as a status, because the stub might handle a status and
// hide its mistake.
void require(bool condition, const char* misuse) {
  if (!condition) throw std::logic_error(std::string("the stub ") + misuse);
}

// Adds one line with the arguments in hexadecimal: a Stall of 1000000 becomes "Stall f4240".
void note(const char* name, std::initializer_list<uint64_t> arguments) {
  self->details += name;
  for (const uint64_t argument : arguments) self->details += " " + hex(argument);
  self->details += "\n";
}

// The size protocol of many services: the data if it fits, and its size in any case.
EFI_STATUS deliver(const void* data, size_t size, UINTN* room, void* buffer, uint64_t needed = 0) {
  // A caller can claim more than there really is, to imitate a size that changes between two
  // calls. The claim never lowers the size below that of the data.
  needed = std::max<uint64_t>(needed, size);
  // A null buffer counts as too small whatever the room, so a pure size query works.
  const bool fits = *room >= needed && buffer != nullptr;
  *room = static_cast<UINTN>(fits ? size : needed);
  if (fits && size > 0) memcpy(buffer, data, size);
  return fits ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL;
}

// The owner of a protocol interface.
template <typename Device, typename Protocol>
Device& owner(std::deque<Device>& devices, Protocol* protocol) {
  // Compares the address of the protocol inside each device. There is no answer for a foreign
  // pointer, so it must be one that HandleProtocol gave out for a device in this list.
  return *std::find_if(devices.begin(), devices.end(),
                       [&](Device& it) { return &it.protocol == protocol; });
}

// Derives from the protocol, so the pointer that the stub holds can be cast back to the open file.
struct OpenFile : EFI_FILE_PROTOCOL {
  std::u16string path;  // Of a root directory: the volume's prefix.
  size_t position = 0;
};

}  // namespace

// Every service begins with this: it counts the call, and returns if a failure was arranged.
#define ENTER() \
  if (const EFI_STATUS failure = enter(__func__)) return failure

// The names of these functions matter: ENTER passes __func__ on, and tests arrange failures and
// count calls under the same names.
struct FakeServices {
  using Page = FakeFirmware::Page;

  static EFI_STATUS enter(const std::string& name) {
    // Once boot services have ended, setting the virtual map is the one call still accepted.
    require(!self->exited || name == "SetVirtualAddressMap", "called a service after the exit");
    // The key holds the number of earlier calls of that name, so the search comes before the call
    // is added. The first call looks for 0.
    const auto failure = self->failures_.find({name, self->count(name)});
    self->calls.push_back(name);
    return failure != self->failures_.end() ? failure->second : EFI_SUCCESS;
  }

  // ---- Memory ----

  static bool all_pages_are(Page state, uint64_t address, uint64_t count) {
    // The bounds are checked before the iterator below is formed, so that it stays within the
    // vector. An empty range is refused, which makes a request for zero pages fail.
    if (count == 0 || address % EFI_PAGE_SIZE != 0 || address < FakeFirmware::free_start ||
        address + count * EFI_PAGE_SIZE > FakeFirmware::free_end) {
      return false;
    }
    const auto first = self->pages_.begin() + (address - FakeFirmware::free_start) / EFI_PAGE_SIZE;
    return std::all_of(first, first + count, [&](Page page) { return page == state; });
  }

  // Callers have checked the range with all_pages_are, or know it to be valid. Only allocated
  // pages are open to access, so the stub may not touch free or occupied ones.
  static void set_pages(Page state, uint64_t address, uint64_t count) {
    std::fill_n(&self->pages_.at((address - FakeFirmware::free_start) / EFI_PAGE_SIZE), count,
                state);
    (state == Page::allocated ? LowMemory::allow : LowMemory::forbid)(
        uint32_t(address), uint32_t(count * EFI_PAGE_SIZE));
    // A map that the stub fetched earlier is now out of date, and its key no longer ends boot
    // services.
    ++self->map_key_;
  }

  // Joins neighbouring pages in the same state into one range. Two allocations side by side
  // therefore appear as one.
  static std::vector<EFI_MEMORY_DESCRIPTOR> page_ranges() {
    // The state's number is the index, so the types must keep the order of Page's enumerators.
    constexpr EFI_MEMORY_TYPE types[] = {EfiConventionalMemory, EfiACPIReclaimMemory,
                                         EfiLoaderData};
    std::vector<EFI_MEMORY_DESCRIPTOR> ranges;
    uint64_t address = FakeFirmware::free_start;
    for (const Page page : self->pages_) {
      const EFI_MEMORY_TYPE type = types[static_cast<int>(page)];
      if (ranges.empty() || ranges.back().Type != type) ranges.push_back({type, address});
      ++ranges.back().NumberOfPages;
      address += EFI_PAGE_SIZE;
    }
    return ranges;
  }

  static EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, UINTN count,
                                  uint64_t* memory) {
    // Noted before ENTER, so the details show attempts that were made to fail as well.
    note(how == AllocateAddress ? "AllocateAddress" : "AllocateMaxAddress", {*memory, count});
    ENTER();
    require(type == EfiLoaderData, "allocated pages of another type");
    uint64_t address = how == AllocateAddress ? *memory : 0;
    // Ranges come in ascending order and a later fit replaces an earlier one, so the highest
    // possible address wins, as far up as the limit allows.
    for (const EFI_MEMORY_DESCRIPTOR& range : page_ranges()) {
      const uint64_t end =
          std::min(range.PhysicalStart + range.NumberOfPages * EFI_PAGE_SIZE, *memory + 1);
      // The limit is the last usable byte. For two pages below 0x4FFFFF, in a range that reaches
      // beyond it, the end is 0x500000 and the result 0x4FE000.
      const uint64_t highest = end - uint64_t{count} * EFI_PAGE_SIZE;
      // The comparison with end rejects a count so large that the subtraction wrapped.
      if (how == AllocateMaxAddress && highest < end && all_pages_are(Page::free, highest, count)) {
        address = highest;
      }
    }
    // If nothing fitted, the address is still 0. That lies below the free area, so this check
    // turns it into an error.
    if (!all_pages_are(Page::free, address, count)) {
      return how == AllocateAddress ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
    }
    set_pages(Page::allocated, address, count);
    *memory = address;
    return EFI_SUCCESS;
  }

  // Like the other services that give something back, it does so even when it reports a failure.
  static EFI_STATUS FreePages(uint64_t address, UINTN count) {
    // The release comes before enter, so an arranged failure changes only the status and the pages
    // are gone all the same.
    require(all_pages_are(Page::allocated, address, count), "freed pages that it does not own");
    set_pages(Page::free, address, count);
    return enter(__func__);
  }

  static EFI_STATUS AllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** block) {
    note(__func__, {size});
    ENTER();
    // Requests above 1 MiB fail here, which keeps a wild size from using up the small pool and
    // ending the test with an exception.
    if (size > 0x100000) return EFI_OUT_OF_RESOURCES;
    *block = self->allocate_pool(type, size);
    return EFI_SUCCESS;
  }

  static EFI_STATUS FreePool(void* block) {
    const uint32_t address = address_of(block);
    require(self->pool.contains(address), "freed a pool block that is not allocated");
    // Firmware would go on pointing at the block, so a table has to be removed or replaced before
    // its memory is freed.
    for (const EFI_CONFIGURATION_TABLE& entry : self->tables_) {
      require(entry.VendorTable != block, "freed an installed table");
    }
    // Taking the entry out of the pool makes a second release of the same block fail the check
    // above.
    const PoolBlock freed = self->pool.extract(address).mapped();
    // The contents are copied while the memory is still accessible, so a test can examine what the
    // block held at the moment of its release.
    if (freed.type == EfiACPIReclaimMemory) {
      self->freed_seeds.push_back(bytes_at(address, freed.size));
    }
    LowMemory::forbid(address, freed.size);
    ++self->map_key_;
    return enter(__func__);
  }

  // The map joins memory that a test described with the ranges of the page area. The key is
  // written even if the buffer is too small.
  static EFI_STATUS GetMemoryMap(UINTN* size, void* buffer, UINTN* key, UINTN* descriptor_size,
                                 uint32_t* version) {
    ENTER();
    Bytes map;
    for (const auto& ranges : {self->other_memory, page_ranges()}) {
      for (const EFI_MEMORY_DESCRIPTOR& range : ranges) {
        // Entries lie descriptor_size bytes apart, whatever the size of the structure. A reader
        // has to step by the reported size, not by sizeof.
        map.resize(map.size() + FakeFirmware::descriptor_size);
        memcpy(&map[map.size() - FakeFirmware::descriptor_size], &range, sizeof range);
      }
    }
    *key = self->map_key_;
    *descriptor_size = self->reported_descriptor_size;
    *version = 1;
    return deliver(map.data(), map.size(), size, buffer);
  }

  static EFI_STATUS InstallConfigurationTable(const EFI_GUID* guid, void* table) {
    ENTER();
    self->install(*guid, table);
    return EFI_SUCCESS;
  }

  static EFI_STATUS ExitBootServices(EFI_HANDLE handle, UINTN key) {
    ENTER();
    require(handle == &self->image, "exited with another handle");
    // While stale_keys is positive, the map changes just before the comparison. With 1, the first
    // attempt fails and a second one with a freshly fetched key succeeds. The late memory shows
    // whether the stub really read the map again.
    if (self->stale_keys-- > 0) {
      self->other_memory.insert(self->other_memory.end(), self->late_memory.begin(),
                                self->late_memory.end());
      ++self->map_key_;
    }
    self->exited = key == self->map_key_;
    // The stub reads this value through runtime_read_cpsr, and so finds interrupts masked after a
    // successful exit.
    if (self->exited) self->cpsr |= irq_masked;
    return self->exited ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  }

  // ---- Runtime services ----

  static EFI_STATUS SetVirtualAddressMap(UINTN size, UINTN descriptor_size, uint32_t version,
                                         void* map) {
    ENTER();
    require(self->exited && descriptor_size == FakeFirmware::descriptor_size && version == 1,
            "set a bad virtual map");
    // The map is copied, so a test can examine it after the stub has gone on.
    self->virtual_map = bytes_at(address_of(map), size);
    return EFI_SUCCESS;
  }

  static EFI_STATUS GetVariable(const CHAR16* name, const EFI_GUID* vendor, uint32_t* attributes,
                                UINTN* size, void* data) {
    ENTER();
    const auto found = self->variables.find(name);
    // A variable of the right name but another vendor counts as missing.
    if (found == self->variables.end() || found->second.vendor != *vendor) return EFI_NOT_FOUND;
    const FakeVariable& variable = found->second;
    if (attributes != nullptr) *attributes = variable.attributes;
    // The attributes above are written even when the value does not fit.
    return deliver(variable.value.data(), variable.value.size(), size, data,
                   variable.claimed_size.value_or(0));
  }

  static EFI_STATUS SetVariable(const CHAR16* name, const EFI_GUID* vendor, uint32_t attributes,
                                UINTN size, const void* /*data*/) {
    ENTER();
    // With no attributes and no data, SetVariable deletes. That is the one use accepted here, and
    // a name that does not exist throws.
    require(self->variables.at(name).vendor == *vendor && attributes == 0 && size == 0,
            "wrote a variable");
    self->variables.erase(name);
    return EFI_SUCCESS;
  }

  // ---- Console ----

  static EFI_STATUS OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* /*console*/, const CHAR16* text) {
    ENTER();
    // Each call stays a chunk of its own, so tests can see how the text was divided as well as
    // what it said.
    self->chunks.emplace_back(text);
    return EFI_SUCCESS;
  }

  // Counts the call and leaves the key untouched, since pressing is decided in WaitForEvent.
  static EFI_STATUS ReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* /*console*/,
                                  EFI_INPUT_KEY* /*key*/) {
    return enter(__func__);
  }

  static EFI_STATUS CreateEvent(uint32_t type, UINTN /*tpl*/, void* /*notify*/, void* /*context*/,
                                EFI_EVENT* event) {
    ENTER();
    // The event is the address of the handle counter, which WaitForEvent recognises as the timer.
    // The counter goes up here and down in CloseEvent, so it is back at its old value once
    // everything is closed.
    require(type == 0x80000000, "made an event that is no timer");
    *event = &++self->open_handles;
    return EFI_SUCCESS;
  }

  static EFI_STATUS SetTimer(EFI_EVENT /*event*/, EFI_TIMER_DELAY type, uint64_t time) {
    note(__func__, {type, time});
    return enter(__func__);
  }

  static EFI_STATUS WaitForEvent(UINTN count, EFI_EVENT* events, UINTN* index) {
    ENTER();
    // Either the key or the timer has fired, depending on key_pressed. The index is its place in
    // the stub's list, or count if the stub did not wait for it.
    EFI_EVENT signalled = self->key_pressed ? input.WaitForKey : &self->open_handles;
    *index = UINTN(std::find(events, events + count, signalled) - events);
    return EFI_SUCCESS;
  }

  static EFI_STATUS CloseEvent(EFI_EVENT /*event*/) {
    --self->open_handles;
    return enter(__func__);
  }

  static EFI_STATUS Stall(UINTN microseconds) {
    note(__func__, {microseconds});
    return enter(__func__);
  }

  // ---- Files ----

  static EFI_FILE_PROTOCOL* open(const std::u16string& path) {
    // Counts open files together with events. Close deletes the object and lowers the count, even
    // when it reports a failure.
    ++self->open_handles;
    return new OpenFile{{.Open = Open, .Close = Close, .Read = Read, .GetInfo = GetInfo}, path};
  }

  // The root of the second volume gets the prefix as its path, and the other an empty one. Open
  // puts the file name behind it, so "a" on the second volume is looked up as "disk:a".
  static EFI_STATUS OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* volume, EFI_FILE_PROTOCOL** root) {
    ENTER();
    *root = open(std::u16string(volume == &volumes[1] ? second_volume : u""));
    return EFI_SUCCESS;
  }

  static EFI_STATUS Open(EFI_FILE_PROTOCOL* root, EFI_FILE_PROTOCOL** file, const CHAR16* name,
                         uint64_t mode, uint64_t /*attributes*/) {
    ENTER();
    require(mode == 1, "opened a file for more than reading");
    const std::u16string path = static_cast<OpenFile*>(root)->path + name;
    if (!self->files.contains(path)) return EFI_NOT_FOUND;
    *file = open(path);
    return EFI_SUCCESS;
  }

  static EFI_STATUS Close(EFI_FILE_PROTOCOL* file) {
    delete static_cast<OpenFile*>(file);
    --self->open_handles;
    return enter(__func__);
  }

  // Never gives more than 3000 bytes at once.
  static EFI_STATUS Read(EFI_FILE_PROTOCOL* handle, UINTN* size, void* buffer) {
    ENTER();
    auto* file = static_cast<OpenFile*>(handle);
    const Bytes& contents = self->files.at(file->path).contents;
    *size = UINTN(std::min<size_t>({*size, 3000, contents.size() - file->position}));
    std::copy_n(contents.begin() + file->position, *size, static_cast<uint8_t*>(buffer));
    file->position += *size;
    return EFI_SUCCESS;
  }

  static EFI_STATUS GetInfo(EFI_FILE_PROTOCOL* handle, const EFI_GUID* /*type*/, UINTN* size,
                            void* buffer) {
    ENTER();
    const FakeFile& file = self->files.at(static_cast<OpenFile*>(handle)->path);
    // Fills the whole buffer with a pattern, so that fields not set below do not pass for zero,
    // and a buffer smaller than its stated size is noticed.
    memset(buffer, 0xEE, *size);
    auto* info = static_cast<EFI_FILE_INFO*>(buffer);
    // A test can announce a size that differs from the contents, as when a file shrinks after it
    // was examined.
    info->FileSize = file.claimed_size.value_or(file.contents.size());
    info->Attribute = file.is_directory ? 0x10 : 0x27;  // A file has every other attribute.
    return EFI_SUCCESS;
  }

  // A first node says which volume is meant. It is five bytes long, to misalign the second.
  static EFI_DEVICE_PATH_PROTOCOL* ConvertTextToDevicePath(const CHAR16* text) {
    // This service returns a pointer and no status, so an arranged failure becomes null.
    if (enter(__func__) != EFI_SUCCESS) return nullptr;
    std::u16string_view name = text;
    const bool on_second = name.starts_with(second_volume);
    if (on_second) name.remove_prefix(second_volume.size());
    // A header of four bytes, two for each character and two for the NUL: "ab" takes 4 + 2 * 3 =
    // 10.
    const size_t size = 4 + 2 * (name.size() + 1);
    const Bytes file_node =
        Bytes{4, 4, uint8_t(size), uint8_t(size >> 8)} + utf16_bytes(name) + Bytes(2);
    // The fifth byte of the first node is 1 for the second volume, and LocateDevicePath reads it
    // there. A test can replace the second node with one of its own, such as a malformed one.
    const Bytes path = Bytes{1, 1, 5, 0, on_second} + self->device_path_node.value_or(file_node);
    // The path is an ordinary pool block, so it stays in the pool until the stub frees it.
    void* block = self->allocate_pool(EfiLoaderData, uint32_t(path.size()));
    return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(memcpy(block, path.data(), path.size()));
  }

  static EFI_STATUS LoadFile(EFI_LOAD_FILE2_PROTOCOL* /*provider*/,
                             const EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN boot_policy, UINTN* size,
                             void* buffer) {
    ENTER();
    // The path must be at its end node, which is what remains after LocateDevicePath has moved
    // past the provider's own node.
    require(path->Type == 0x7F && boot_policy == 0, "asked the provider for something else");
    const FakeFile& file = *self->initrd_provider;
    // The stub asks twice, first for the size and then for the data. A claimed size above the real
    // one makes the second call fail unless the buffer is large enough for it.
    return deliver(file.contents.data(), file.contents.size(), size, buffer,
                   file.claimed_size.value_or(0));
  }

  // ---- Devices ----

  static EFI_STATUS QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* display, uint32_t number, UINTN* size,
                              EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info) {
    // The answer is a copy in the pool that the stub has to free. A mode number that the display
    // lacks throws.
    ENTER();
    *size = sizeof **info;
    *info = new (self->allocate_pool(EfiLoaderData, *size)) auto(
        owner(self->displays, display).modes.at(number));
    return EFI_SUCCESS;
  }

  static EFI_STATUS SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* display, uint32_t number) {
    ENTER();
    // Both fields change together, so the stub sees the new mode through the same structure that
    // it already holds.
    display->Mode->Mode = number;
    display->Mode->Info = &owner(self->displays, display).modes.at(number);
    return EFI_SUCCESS;
  }

  // Gives a reference, so PciRead and PciWrite share one set of checks. Accepted are single 16-bit
  // accesses to the command word at 4 and the class at 10.
  static uint16_t& config_word(EFI_PCI_IO_PROTOCOL* device, uint32_t width, uint32_t offset,
                               UINTN count) {
    require(width == 1 && count == 1 && (offset == 4 || offset == 10),
            "touched other PCI registers");
    FakePciDevice& fake = owner(self->pci_devices, device);
    return offset == 4 ? fake.command : fake.device_class;
  }

  static EFI_STATUS PciRead(EFI_PCI_IO_PROTOCOL* device, EFI_PCI_IO_PROTOCOL_WIDTH width,
                            uint32_t offset, UINTN count, void* value) {
    ENTER();
    *static_cast<uint16_t*>(value) = config_word(device, width, offset, count);
    return EFI_SUCCESS;
  }

  static EFI_STATUS PciWrite(EFI_PCI_IO_PROTOCOL* device, EFI_PCI_IO_PROTOCOL_WIDTH width,
                             uint32_t offset, UINTN count, void* value) {
    ENTER();
    config_word(device, width, offset, count) = *static_cast<uint16_t*>(value);
    return EFI_SUCCESS;
  }

  static EFI_STATUS GetLocation(EFI_PCI_IO_PROTOCOL* device, UINTN* segment, UINTN* bus,
                                UINTN* slot, UINTN* function) {
    // Only the bus comes from the test. The other parts get a fixed value that is not zero, so a
    // mix-up with the bus can show.
    ENTER();
    *segment = *slot = *function = 7;
    *bus = owner(self->pci_devices, device).bus;
    return EFI_SUCCESS;
  }

  static EFI_STATUS DisconnectController(EFI_HANDLE device, EFI_HANDLE /*driver*/,
                                         EFI_HANDLE /*child*/) {
    ENTER();
    // Drivers must be stopped before the first write to a command register; a driver whose bridge
    // is already cut off could no longer reach its device.
    require(self->count("PciWrite") == 0, "stopped a driver after its bridge");
    static_cast<FakePciDevice*>(device)->connected = false;
    return EFI_SUCCESS;
  }

  static EFI_STATUS GetRNG(EFI_RNG_PROTOCOL* /*generator*/, const EFI_GUID* algorithm, UINTN size,
                           uint8_t* buffer) {
    ENTER();
    // The fill tells a test which algorithm was asked for: R for the raw one, D for any other or
    // none.
    memset(buffer, algorithm != nullptr && *algorithm == raw_algorithm ? 'R' : 'D', size);
    return EFI_SUCCESS;
  }

  static EFI_STATUS GetEventLog(EFI_TCG2_PROTOCOL* /*tpm*/, uint32_t format, uint64_t* start,
                                uint64_t* last_event, BOOLEAN* truncated) {
    ENTER();
    // A format that the test did not provide is refused, so the stub can go on to ask for another.
    if (!self->event_logs.contains(format)) return EFI_INVALID_PARAMETER;
    *start = self->event_logs[format].start;
    *last_event = self->event_logs[format].last_event;
    *truncated = 1;
    return EFI_SUCCESS;
  }

  static EFI_STATUS HashLogExtendEvent(EFI_TCG2_PROTOCOL* /*tpm*/, uint64_t flags, uint64_t data,
                                       uint64_t size, EFI_TCG2_EVENT* event) {
    ENTER();
    require(flags == 0, "measured with flags");
    // Data and event are copied now, because the stub may free or reuse that memory right after
    // the call.
    self->measurements.push_back(
        {bytes_at(uint32_t(data), size), bytes_at(address_of(event), event->Size)});
    return EFI_SUCCESS;
  }

  static EFI_STATUS GetAttributes(EFI_MEMORY_ATTRIBUTE_PROTOCOL* /*memory*/, uint64_t base,
                                  uint64_t size, uint64_t* attributes) {
    // The answer does not depend on the range. It is written even when a failure is reported, so
    // the stub has to go by the status.
    note(__func__, {base, size});
    *attributes = *self->memory_attributes;
    return enter(__func__);
  }

  // Setting and clearing are merely noted. They do not change what GetAttributes reports, so tests
  // check the noted ranges instead.
  static EFI_STATUS SetAttributes(EFI_MEMORY_ATTRIBUTE_PROTOCOL* /*memory*/, uint64_t base,
                                  uint64_t size, uint64_t attributes) {
    note(__func__, {base, size, attributes});
    return enter(__func__);
  }

  static EFI_STATUS ClearAttributes(EFI_MEMORY_ATTRIBUTE_PROTOCOL* /*memory*/, uint64_t base,
                                    uint64_t size, uint64_t attributes) {
    note(__func__, {base, size, attributes});
    return enter(__func__);
  }

  // ---- Handles. Each is the address of the fake behind it. ----

  static void* connect(FakeDisplay& display) {
    // Built afresh at each request, so changes a test made to the modes show up. The current mode
    // number is carried over and must name an existing mode.
    display.mode = {.MaxMode = uint32_t(display.modes.size()),
                    .Mode = display.mode.Mode,
                    .Info = &display.modes.at(display.mode.Mode),
                    .FrameBufferBase = display.frame_buffer};
    return &(
        display.protocol = {.QueryMode = QueryMode, .SetMode = SetMode, .Mode = &display.mode});
  }

  static EFI_STATUS HandleProtocol(EFI_HANDLE handle, const EFI_GUID* guid, void** interface) {
    ENTER();
    // The stub asks this just to learn whether a display belongs to the console, so no interface
    // is stored.
    if (*guid == console_out_device) {
      return static_cast<FakeDisplay*>(handle)->is_console ? EFI_SUCCESS : EFI_UNSUPPORTED;
    }
    if (*guid == EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID) {
      *interface = connect(*static_cast<FakeDisplay*>(handle));
    } else if (*guid == EFI_PCI_IO_PROTOCOL_GUID) {
      *interface = &(static_cast<FakePciDevice*>(handle)->protocol = {.Pci = {PciRead, PciWrite},
                                                                      .GetLocation = GetLocation});
    } else {
      *interface = handle;
    }
    // For other protocols the handle itself serves as the interface, as with volumes and the
    // loaded image. A null handle therefore has none.
    return *interface != nullptr ? EFI_SUCCESS : EFI_UNSUPPORTED;
  }

  static EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE /*type*/, const EFI_GUID* guid,
                                 void* /*key*/, UINTN* size, EFI_HANDLE* buffer) {
    ENTER();
    std::vector<EFI_HANDLE> handles;
    // The addresses go out in the order in which the test added the devices, so the first one
    // listed is the first one the stub meets.
    const auto list = [&](auto& devices) {
      for (auto& device : devices) handles.push_back(&device);
    };
    if (*guid == EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID) list(self->displays);
    if (*guid == EFI_PCI_IO_PROTOCOL_GUID) list(self->pci_devices);
    if (handles.empty()) return EFI_NOT_FOUND;
    // The size is in bytes, not in handles, and the first call may pass no buffer to learn it.
    return deliver(handles.data(), handles.size() * sizeof(EFI_HANDLE), size, buffer);
  }

  static EFI_STATUS LocateDevicePath(const EFI_GUID* guid, const EFI_DEVICE_PATH_PROTOCOL** path,
                                     EFI_HANDLE* device) {
    ENTER();
    const auto* bytes = reinterpret_cast<const uint8_t*>(*path);
    const bool wants_initrd = *guid == EFI_LOAD_FILE2_PROTOCOL_GUID;
    // Without a provider there is no initrd device. Any other path finds a device only if its
    // first node names the second volume.
    if (wants_initrd ? !self->initrd_provider : bytes[4] == 0) return EFI_NOT_FOUND;
    *device = wants_initrd ? static_cast<void*>(&provider) : &volumes[1];
    *path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes + (*path)->Length[0]);
    return EFI_SUCCESS;
  }

  static EFI_STATUS LocateProtocol(const EFI_GUID* guid, void* /*registration*/, void** interface) {
    *interface = nullptr;
    // The pointer is cleared ahead of this, so a stub that ignores an arranged failure meets null
    // and no leftover value.
    ENTER();
    // Optional protocols exist only if the test equipped the machine with them. The converter for
    // device paths is found regardless.
    if (*guid == EFI_RNG_PROTOCOL_GUID && self->has_generator) *interface = &generator;
    if (*guid == EFI_TCG2_PROTOCOL_GUID && self->has_tpm) *interface = &tpm;
    if (*guid == memory_attribute_protocol && self->memory_attributes) {
      *interface = &protection;
    }
    if (*guid == device_path_from_text) *interface = &converter;
    return *interface != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
  }

  static inline EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL output{.OutputString = OutputString};
  // The key event merely needs an address that differs from the timer's. That of the output
  // protocol will do.
  static inline EFI_SIMPLE_TEXT_INPUT_PROTOCOL input{.ReadKeyStroke = ReadKeyStroke,
                                                     .WaitForKey = &output};
  // The first is the volume the image was loaded from, set as its DeviceHandle in the constructor.
  // The second is reached through a device path.
  static inline EFI_SIMPLE_FILE_SYSTEM_PROTOCOL volumes[2]{{.OpenVolume = OpenVolume},
                                                           {.OpenVolume = OpenVolume}};
  static inline EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL converter{.ConvertTextToDevicePath =
                                                                 ConvertTextToDevicePath};
  static inline EFI_LOAD_FILE2_PROTOCOL provider{LoadFile};
  static inline EFI_RNG_PROTOCOL generator{.GetRNG = GetRNG};
  static inline EFI_TCG2_PROTOCOL tpm{.GetEventLog = GetEventLog,
                                      .HashLogExtendEvent = HashLogExtendEvent};
  static inline EFI_MEMORY_ATTRIBUTE_PROTOCOL protection{GetAttributes, SetAttributes,
                                                         ClearAttributes};
  // The function pointers that the stub calls. A service that the stub starts to use has to be
  // entered here or in the table below, besides being written above.
  static inline EFI_RUNTIME_SERVICES runtime{.SetVirtualAddressMap = SetVirtualAddressMap,
                                             .GetVariable = GetVariable,
                                             .SetVariable = SetVariable};
  static inline EFI_BOOT_SERVICES boot{.AllocatePages = AllocatePages,
                                       .FreePages = FreePages,
                                       .GetMemoryMap = GetMemoryMap,
                                       .AllocatePool = AllocatePool,
                                       .FreePool = FreePool,
                                       .CreateEvent = CreateEvent,
                                       .SetTimer = SetTimer,
                                       .WaitForEvent = WaitForEvent,
                                       .CloseEvent = CloseEvent,
                                       .HandleProtocol = HandleProtocol,
                                       .LocateHandle = LocateHandle,
                                       .LocateDevicePath = LocateDevicePath,
                                       .InstallConfigurationTable = InstallConfigurationTable,
                                       .ExitBootServices = ExitBootServices,
                                       .Stall = Stall,
                                       .DisconnectController = DisconnectController,
                                       .LocateProtocol = LocateProtocol};
};

// Comes before any call to the stub. self has to be set first, because place already allocates
// from the pool.
FakeFirmware::FakeFirmware() {
  self = this;
  // The system table lies in low memory, where its address fits in 32 bits.
  system_table = new (pointer_to(place(Bytes(sizeof *system_table))))
      EFI_SYSTEM_TABLE{.Hdr = {.Signature = load<uint64_t>(bytes_of("IBI SYST"), 0)},
                       .ConIn = &FakeServices::input,
                       .ConOut = &FakeServices::output,
                       .RuntimeServices = &FakeServices::runtime,
                       .BootServices = &FakeServices::boot};
  image.DeviceHandle = &FakeServices::volumes[0];

  // The stub's globals outlive a test, so options parsed in an earlier one would otherwise carry
  // over.
  stub_system_table = system_table;
  stub_console_level = stub_console_level_default;
  stub_flag_noinitrd = stub_flag_novamap = stub_flag_disable_pci_dma = stub_flag_nochunk = false;
  stub_requested_video = {};
  stub_devpath_from_text = nullptr;
}

FakeFirmware::~FakeFirmware() { self = nullptr; }

// The size counts bytes, so "ab" gives 4. No NUL is added, and the stub must not read on beyond
// the size.
void FakeFirmware::set_load_options(std::u16string_view options) {
  image.LoadOptions = pointer_to(place(utf16_bytes(options)));
  image.LoadOptionsSize = uint32_t(2 * options.size());
}

// Memory that belongs to the test. Taking it out of the pool keeps it accessible, but the stub
// cannot free it and it does not look like a leak. The misalignment shifts the data within a block
// that is larger by as much.
uint32_t FakeFirmware::place(const Bytes& bytes, uint32_t misalignment) {
  void* block = allocate_pool(EfiLoaderData, uint32_t(bytes.size()) + misalignment);
  pool.erase(address_of(block));
  std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(block) + misalignment);
  return address_of(block) + misalignment;
}

void* FakeFirmware::allocate_pool(EFI_MEMORY_TYPE type, uint32_t size) {
  constexpr uint32_t guard = 64;
  // From a cursor of 0x1000, ten bytes move it to 0x1050: 0x1000 + 10 + 64 = 0x104A, rounded up to
  // 8. The gap is not opened to access, and freed addresses are not handed out again, so a stale
  // pointer cannot hit a newer block.
  const uint32_t address =
      std::exchange(pool_cursor_, uint32_t(align_up(pool_cursor_ + size + guard, 8)));
  require(pool_cursor_ < free_start, "used up the pool");
  LowMemory::allow(address, size);
  pool[address] = {size, type};
  ++map_key_;
  return pointer_to(address);
}

void FakeFirmware::install(const EFI_GUID& guid, void* table) {
  // At most one entry per GUID remains. A null table only removes the old one.
  std::erase_if(tables_,
                [&](const EFI_CONFIGURATION_TABLE& entry) { return entry.VendorGuid == guid; });
  if (table != nullptr) tables_.push_back({guid, table});
  // Adding an entry may move the vector's storage, so the address is published again with the new
  // count.
  system_table->ConfigurationTable = tables_.data();
  system_table->NumberOfTableEntries = UINTN(tables_.size());
  ++map_key_;
}

void FakeFirmware::occupy(uint32_t address, uint32_t size) {
  // The size should be a multiple of the page size, since the division drops a remainder.
  FakeServices::set_pages(Page::occupied, address, size / EFI_PAGE_SIZE);
}

// Counts from now on: after two calls, a skip of 1 lets the third succeed and fails the fourth.
// Each arrangement affects a single call.
void FakeFirmware::fail(const std::string& name, EFI_STATUS status, int skip) {
  failures_[{name, count(name) + skip}] = status;
}

int FakeFirmware::count(const std::string& name) const {
  return int(std::count(calls.begin(), calls.end(), name));
}

std::string FakeFirmware::take_console() {
  std::string text;
  // Empties the chunks while reading them, so the next call returns just what was printed since.
  // Carriage returns are dropped, and the text is expected to be ASCII.
  for (const std::u16string& chunk : std::exchange(chunks, {})) {
    for (const char16_t unit : chunk) {
      if (unit != '\r') text += static_cast<char>(unit);
    }
  }
  return text;
}

// Maps the start of each allocated range to its size in bytes. Allocations that touch are merged
// into one entry.
std::map<uint32_t, uint32_t> FakeFirmware::pages() const {
  std::map<uint32_t, uint32_t> sizes;
  for (const EFI_MEMORY_DESCRIPTOR& range : FakeServices::page_ranges()) {
    if (range.Type == EfiLoaderData) {
      sizes[uint32_t(range.PhysicalStart)] = uint32_t(range.NumberOfPages * EFI_PAGE_SIZE);
    }
  }
  return sizes;
}

Bytes FakeFirmware::table(const EFI_GUID& guid) const {
  for (const EFI_CONFIGURATION_TABLE& entry : tables_) {
    // The size is known from the pool alone, so installed tables have to be live pool blocks;
    // others throw. An absent table gives an empty result.
    const uint32_t address = address_of(entry.VendorTable);
    if (entry.VendorGuid == guid) return bytes_at(address, pool.at(address).size);
  }
  return {};
}

EFI_MEMORY_TYPE FakeFirmware::table_type(const EFI_GUID& guid) const {
  return pool.at(address_of(stub_config_table_find(guid))).type;
}

Bytes bytes_at(uint32_t address, size_t size) {
  return {pointer_to<uint8_t>(address), pointer_to<uint8_t>(address) + size};
}

void as_it_is(FakeFirmware& /*firmware*/) {}

// Stores the failure for later, as the firmware does not exist yet when a test lists its cases.
// The name is kept as a pointer, so it should be a literal.
Arrange failing(const char* call, EFI_STATUS status, int skip) {
  return [=](FakeFirmware& firmware) { firmware.fail(call, status, skip); };
}

// These take the place of the register reads, so a test sets the processor's state through fields
// of the firmware.
uint32_t runtime_read_cpsr() { return self->cpsr; }
uint32_t runtime_read_sctlr() { return self->sctlr; }
uint32_t runtime_read_hsctlr() { return self->hsctlr; }
uint32_t runtime_read_id_mmfr0() { return self->id_mmfr0; }
// Becomes true only if the guard is set up before the first service call.
void runtime_stack_guard_init() { self->stack_guard_ready = self->calls.empty(); }

void boot_uefi_handover(uint32_t kernel_address, const void* device_tree,
                        uint32_t device_tree_size) {
  // The kernel may not be entered before ExitBootServices has accepted a key.
  require(self->exited, "handed over with boot services running");
  // The real handover does not return. The exception leaves the stub in the same way and carries
  // the arguments to the test.
  throw HandOver{kernel_address, device_tree, device_tree_size};
}
