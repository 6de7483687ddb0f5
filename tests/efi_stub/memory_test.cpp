// Pages, the kernel's region, the runtime map and memory protection.
#include <gmock/gmock.h>

#include "efi_stub/console.h"
#include "efi_stub/entry.h"
#include "efi_stub/kernel_region.h"
#include "efi_stub/memory_protect.h"
#include "efi_stub/pages.h"
#include "efi_stub/runtime_map.h"
#include "runtime/address.h"
#include "tests/support/fake_firmware.h"

namespace {

using Pages = std::map<uint32_t, uint32_t>;

constexpr uint32_t start = FakeFirmware::free_start;
// Not a multiple of the page size, so no allocation can return it. An output that still holds it
// was never written.
constexpr uint32_t untouched = 0xBAD;

// The maximum is the last address that may be used, and it is lowered to the end of a whole page:
// 0x60000FFE becomes 0x5FFFFFFF, and 0xFFF still leaves page 0. With 0xFFE no whole page is left,
// so the firmware is not even asked. Sizes round up to pages, 4097 bytes to two; 0xFFFFF001 would
// wrap to zero and is refused beforehand.
TEST(Pages, BelowAMaximumAreWholeAndNeverWrap) {
  const struct {
    uint32_t size, maximum;
    const char* request;
  } cases[] = {{1, 0xFFFFFFFF, "AllocateMaxAddress ffffffff 1\n"},
               {4097, 0x5FFFFFFF, "AllocateMaxAddress 5fffffff 2\n"},
               {4096, 0x60000FFE, "AllocateMaxAddress 5fffffff 1\n"},
               {1, 0xFFF, "AllocateMaxAddress fff 1\n"},
               {1, 0xFFE, ""},
               {0xFFFFF000, 0xFFFFFFFF, "AllocateMaxAddress ffffffff fffff\n"},
               {0xFFFFF001, 0xFFFFFFFF, ""}};
  for (const auto& c : cases) {
    FakeFirmware firmware;
    uint32_t address = untouched;
    const EFI_STATUS status = stub_alloc_pages_below(c.size, &address, c.maximum);
    EXPECT_EQ(firmware.details, c.request);
    // Status and output have to agree: the address changes on success and stays as it was on
    // failure.
    EXPECT_EQ(status, address != untouched ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES);
    if (status == EFI_SUCCESS) stub_free_pages(c.size, address);
    EXPECT_EQ(firmware.pages(), Pages());
  }
}

// The request is 0x3001 bytes, thus four pages, aligned to 0x2000 and not below 0xF001. In the
// range at 0 the first candidate is 0x10000, whose end 0x14000 lies past 0x13000. At 0x13001000
// the aligned block ends exactly with the range, at 0x13006000, so it is tried. A block from
// 0xFFFFE000 would cross 4 GiB, while one from 0xFFFFC000 ends right there and is tried too.
TEST(Pages, FirstFitTriesOnlyRangesThatCanHoldTheRequest) {
  FakeFirmware firmware;
  firmware.other_memory = {
      {EfiLoaderData, 0x10000000, 0, 99},
      {EfiConventionalMemory, 0x11000000, 0, 99, 0x100000},
      {EfiConventionalMemory, 0x00000000, 0, 0x13},  // The minimum leaves too little.
      {EfiConventionalMemory, 0x12001000, 0, 4},     // So does the alignment.
      {EfiConventionalMemory, 0x13001000, 0, 5},
      {EfiConventionalMemory, 0x140000000, 0, 99},
      {EfiConventionalMemory, 0xFFFFE000, 0, 99},
      {EfiConventionalMemory, 0xFFFFC000, 0, 99}};
  uint32_t address = untouched;
  EXPECT_EQ(stub_pages_alloc_first_fit(0x3001, 0x2000, &address, 0xF001), EFI_SUCCESS);
  // A refused address does not end the search; it goes on with the next range until the free
  // memory at 0x40400000 is granted.
  EXPECT_EQ(firmware.details,
            "AllocatePool 7c8\nAllocateAddress 13002000 4\nAllocateAddress ffffc000 "
            "4\nAllocateAddress 40400000 4\n");
  // An alignment of 0 still means whole pages, so the minimum rounds up from 0x4001 to 0x5000.
  EXPECT_EQ(stub_pages_alloc_first_fit(1, 0, &address, start + 0x4001), EFI_SUCCESS);
  EXPECT_EQ(address, start + 0x5000);

  // Rounding this size up to pages would wrap to zero, which must not pass for a tiny request.
  EXPECT_EQ(stub_pages_alloc_first_fit(0xFFFFF001, 0, &address, 0), EFI_NOT_FOUND);
  // A map whose descriptors have no size cannot be walked. The address keeps its last value, and
  // the buffer for the map is released on the failing paths too.
  firmware.reported_descriptor_size = 0;
  EXPECT_EQ(stub_pages_alloc_first_fit(1, 0, &address, 0), EFI_LOAD_ERROR);
  EXPECT_EQ(address, start + 0x5000);
  EXPECT_TRUE(firmware.pool.empty());
}

TEST(Pages, RelocationPrefersAnAddressAndFallsBackToFirstFit) {
  FakeFirmware firmware;
  const Bytes image = noise(5000);
  uint32_t address = firmware.place(image);
  // The first turn gets the preferred address, although it is below the minimum and not aligned to
  // 0x10000; those two apply only to the fallback. In the second turn the image itself occupies
  // that address, so first fit rounds the minimum 0x10001 up to 0x20000.
  for (const uint32_t expected : {start + 0x8000, start + 0x20000}) {
    EXPECT_EQ(stub_image_relocate(&address, 5000, 0x3000, start + 0x8000, 0x10000, start + 0x10001),
              EFI_SUCCESS);
    EXPECT_EQ(address, expected);
    EXPECT_EQ(bytes_at(address, 5000), image);
  }
  // Relocation copies and leaves the source block allocated, so both blocks remain.
  EXPECT_EQ(firmware.pages(), (Pages{{start + 0x8000, 0x3000}, {start + 0x20000, 0x3000}}));

  // A null pointer, an empty image and an image larger than its allocation are rejected without a
  // message. Only the failed allocation in the fourth call prints one.
  EXPECT_EQ(stub_image_relocate(nullptr, 1, 1, start, 0, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(stub_image_relocate(&address, 0, 1, start, 0, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(stub_image_relocate(&address, 2, 1, start, 0, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(stub_image_relocate(&address, 1, 0xFFFFF001, start, 0, 0), EFI_NOT_FOUND);
  EXPECT_EQ(firmware.take_console(),
            "EFI stub: ERROR: Failed to allocate usable memory for kernel.\n");
}

// The base is a multiple of 2 MiB, the reservation starts at base + 0x3000 and the image goes to
// base + 0x8000. Memory taken up to 0x3000 is therefore no obstacle, but one more page moves
// everything to the next 2 MiB.
TEST(KernelRegion, Keeps32MiBAboveAnAlignedBase) {
  const struct {
    uint32_t taken, base;
    const char* messages;
  } cases[] = {
      {0, start, "EFI stub: DEBUG: image addr == 0x40408000, reserve_addr == 0x40403000\n"},
      {0x3000, start, "EFI stub: DEBUG"},
      {0x4000, start + 0x200000,
       "EFI stub: Free memory starts at 0x40404000, setting kernel_base to 0x40600000\n"},
      {0x1FF000, start + 0x200000, "EFI stub: Free memory starts at 0x405ff000"}};
  for (const auto& c : cases) {
    FakeFirmware firmware;
    stub_console_level = stub_console_level_debug;
    firmware.occupy(start, c.taken);
    stub_kernel_region region{};
    EXPECT_EQ(stub_kernel_region_reserve(&region), EFI_SUCCESS);
    EXPECT_EQ(region.image_address, c.base + 0x8000);
    EXPECT_EQ(firmware.pages(), (Pages{{c.base + 0x3000, 0x2000000}}));
    EXPECT_THAT(firmware.take_console(), testing::StartsWith(c.messages));
  }
}

// The limit is the image address rounded down to 4 MiB plus 512 MiB: 0xDFE08000 gives 0xDFC00000 +
// 0x20000000 = 0xFFC00000. From 0xE0000000 on the sum would wrap, so the highest address is
// returned instead.
TEST(KernelRegion, TheInitrdLimitSaturates) {
  EXPECT_EQ(stub_initrd_hard_limit(0x40208000), 0x60000000U);
  EXPECT_EQ(stub_initrd_hard_limit(0xDFE08000), 0xFFC00000U);
  EXPECT_EQ(stub_initrd_hard_limit(0xE0008000), 0xFFFFFFFFU);
}

// Each row holds physical address, pages and expected virtual address. Addresses are handed out
// upwards from 0x20000000 in 64 KiB steps, keeping the offset within 64 KiB: 0x80201000 lands at
// 0x20011000. A region that is aligned to 2 MiB and at least that long, like the third, gets a 2
// MiB boundary; the last is one page too short and follows at 0x20710000.
TEST(RuntimeMap, RegionsKeepTheirOffsetAndTheirBlockAlignment) {
  FakeFirmware firmware;
  const uint64_t regions[][3] = {{0x80000000, 0x10, 0x20000000},
                                 {0x80201000, 1, 0x20011000},
                                 {0x80400000, 0x200, 0x20200000},
                                 {0x80A10000, 0x301, 0x20400000},
                                 {0x81000000, 0x1FF, 0x20710000}};
  for (const auto& [physical, pages, expected] : regions) {
    firmware.other_memory.push_back(
        {EfiRuntimeServicesData, physical, 0, pages, EFI_MEMORY_RUNTIME});
    // Puts a descriptor that is not for the runtime after each region, so that runtime entries
    // have even indexes in the map and the skipped ones odd.
    firmware.other_memory.push_back({EfiLoaderData, physical - 0x1000, 0, 1});
  }
  stub_runtime_map runtime{};
  stub_memory_map* map = nullptr;
  // Allocated before the map is read, because an allocation can change the map.
  ASSERT_EQ(stub_alloc_runtime_map_buffer(runtime), EFI_SUCCESS);
  ASSERT_EQ(stub_read_memory_map(&map, false), EFI_SUCCESS);
  EXPECT_TRUE(stub_assign_runtime_virtual_addresses(*map, runtime));

  ASSERT_EQ(runtime.count, 5U);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(stub_memory_map_entry(*map, 2 * i)->VirtualStart, regions[i][2]);
    EXPECT_EQ(stub_memory_map_entry(*map, 2 * i + 1)->VirtualStart, 0U);
    // The buffer packs the runtime descriptors without gaps, 48 bytes apart, and includes the
    // virtual address just assigned.
    EXPECT_EQ(bytes_at(address_of(runtime.buffer) + 48 * i, 48),
              bytes_at(address_of(stub_memory_map_entry(*map, 2 * i)), 48));
  }
}

// The image spans 0x1000 to 0x6000 with 0x2000 bytes of code, so data starts at 0x3000. Code is
// made read-only first; then either data is made non-executable or, if the whole image already
// was, that attribute is cleared from the code. The first failure ends the sequence with a
// warning.
TEST(MemoryProtection, LeavesCodeReadOnlyAndDataNonExecutable) {
  const std::string read_only = "GetAttributes 1000 5000\nSetAttributes 1000 2000 20000\n";
  const struct {
    // Without a value the firmware offers no attribute protocol, and the image is left alone
    // silently.
    std::optional<uint64_t> attributes;
    std::string calls;
    const char* failing;
    // How many calls succeed before the failing one; 1 reaches the second SetAttributes, the one
    // for data.
    int skip;
    const char* warning;
  } cases[] = {
      {std::nullopt, ""},
      {0, read_only + "SetAttributes 3000 3000 4000\n"},
      {0x4000, read_only + "ClearAttributes 1000 2000 4000\n"},
      {0, "GetAttributes 1000 5000\n", "GetAttributes", 0,
       "Failed to retrieve memory attributes for image region: 0x80000007"},
      {0, read_only, "SetAttributes", 0, "Failed to remap code region read-only"},
      {0, read_only + "SetAttributes 3000 3000 4000\n", "SetAttributes", 1,
       "Failed to remap data region non-executable"},
      {0x4000, read_only + "ClearAttributes 1000 2000 4000\n", "ClearAttributes", 0,
       "Failed to remap code region executable"},
  };
  for (const auto& c : cases) {
    FakeFirmware firmware;
    firmware.memory_attributes = c.attributes;
    if (c.failing != nullptr) firmware.fail(c.failing, EFI_DEVICE_ERROR, c.skip);
    stub_image_memory_protect(0x1000, 0x5000, 0x2000);
    EXPECT_EQ(firmware.details, c.calls);
    EXPECT_EQ(firmware.take_console(),
              c.warning != nullptr ? "EFI stub: WARNING: " + std::string(c.warning) + "\n" : "");
  }
}

}  // namespace
