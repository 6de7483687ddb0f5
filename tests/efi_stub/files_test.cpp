// Files named in the load options, and the initial RAM disk.
#include "efi_stub/files.h"

#include <gtest/gtest.h>

#include "efi_stub/initrd.h"
#include "efi_stub/options.h"
#include "tests/support/fake_firmware.h"

namespace {

using namespace std::string_literals;

const Bytes page = noise(4096);
const Bytes small = noise(5, 2);
const Bytes other = noise(7000, 3);
const std::u16string longest_name(255, 'n');

void add_files(FakeFirmware& firmware) {
  firmware.files = {{u"page", {page}},
                    {u"dir\\small", {small}},
                    {u"empty", {}},
                    {u"dir", {.contents = small, .is_directory = true}},
                    {u"sizeless", {.is_directory = true}},
                    {u"disk:\\page", {other}},
                    {longest_name, {small}},
                    {u"disk:" + longest_name, {other}},
                    {u"short", {small, 6}},
                    {u"4GiB", {small, 1ULL << 32 | 5}},
                    {u"nearly4GiB", {small, 0xFFFFF005}}};
}

struct Loaded {
  EFI_STATUS status;
  Bytes bytes;
};

// Loads the files of "f=", and checks that nothing else stays allocated or open.
Loaded load_files(FakeFirmware& firmware, std::u16string_view options,
                  uint32_t soft_limit = UINT32_MAX) {
  add_files(firmware);
  firmware.set_load_options(options);
  uint32_t address = 0;
  uint32_t size = 0;
  const EFI_STATUS status = stub_load_files_from_option(firmware.image, u"f=", 4, soft_limit,
                                                        UINT32_MAX, &address, &size);

  std::map<uint32_t, uint32_t> expected_pages;
  if (status == EFI_SUCCESS) expected_pages[address] = (size + 0xFFF) & ~0xFFFU;
  EXPECT_EQ(firmware.pages(), expected_pages);
  EXPECT_TRUE(firmware.pool.empty());
  EXPECT_EQ(firmware.open_handles, 0);
  return {status, bytes_at(address, size)};
}

TEST(Files, AreLoadedBackToBack) {
  const std::pair<std::u16string, Bytes> cases[] = {
      {u"a F=page f=", {}},
      {u"f=empty", {}},
      {u"f=page", page},
      {u"f=page f=empty\nxf=\\/dir/small\0f=dir\\small f=page"s, page + small + small + page},
      {u"f=disk:/page f=page", other + page},
      {u"f=" + longest_name + u"f=page", small + page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    FakeFirmware firmware;
    const Loaded loaded = load_files(firmware, c.first);
    EXPECT_EQ(loaded.status, c.second.empty() ? EFI_NOT_READY : EFI_SUCCESS);
    EXPECT_EQ(loaded.bytes, c.second);
    EXPECT_EQ(firmware.take_console(), "");
    EXPECT_LE(firmware.count("LocateProtocol"), 1);
  }
}

TEST(Files, NullOptionsAreEmptyWhateverTheirSize) {
  FakeFirmware firmware;
  firmware.image.LoadOptionsSize = 100;
  uint32_t result = 1;
  EXPECT_EQ(stub_load_files_from_option(firmware.image, u"f=", 4, 0, 0, &result, &result),
            EFI_NOT_READY);
  EXPECT_EQ(result, 0U);
  EXPECT_EQ(stub_load_files_from_option(firmware.image, u"f=", 4, 0, 0, nullptr, &result),
            EFI_INVALID_PARAMETER);
}

TEST(Files, TheSoftLimitGivesWayOnlyWhenThereIsNoRoom) {
  FakeFirmware firmware;
  firmware.fail("AllocatePages", EFI_DEVICE_ERROR);
  EXPECT_EQ(load_files(firmware, u"f=page", FakeFirmware::free_end).status, EFI_DEVICE_ERROR);

  firmware.details.clear();
  EXPECT_EQ(load_files(firmware, u"f=page f=dir/small", FakeFirmware::free_start + 0xFFF).bytes,
            page + small);
  EXPECT_EQ(firmware.details,
            "AllocateMaxAddress 40400fff 1\nAllocateMaxAddress 40400fff 2\nAllocateMaxAddress "
            "ffffffff 2\n");
}

Arrange with_node(const Bytes& node) {
  return [=](FakeFirmware& firmware) { firmware.device_path_node = node; };
}

TEST(Files, EachFailureHasItsMessageAndKeepsNothing) {
  const struct {
    std::u16string options;
    Arrange arrange;
    EFI_STATUS status;
    std::string message;
    Bytes bytes;
  } cases[] = {
      {u"f=page f=é", as_it_is, EFI_NOT_FOUND, "ERROR: Failed to open file: \xE9"},
      {u"f=page f=short", as_it_is, EFI_LOAD_ERROR, "ERROR: Failed to read file"},
      {u"f=page f=dir", as_it_is, EFI_LOAD_ERROR, "ERROR: Failed to read file"},
      {u"f=sizeless", as_it_is, EFI_LOAD_ERROR, "ERROR: Failed to read file"},
      {u"f=4GiB", as_it_is, EFI_OUT_OF_RESOURCES, "ERROR: Failed to allocate memory for files"},
      {u"f=page f=nearly4GiB", as_it_is, EFI_OUT_OF_RESOURCES,
       "ERROR: Failed to allocate memory for files"},
      {u"f=page", failing("GetInfo"), EFI_DEVICE_ERROR, "ERROR: Failed to get file info"},
      {u"f=page", failing("HandleProtocol"), EFI_DEVICE_ERROR, "ERROR: Failed to handle fs_proto"},
      {u"f=disk:page", failing("OpenVolume"), EFI_DEVICE_ERROR, "ERROR: Failed to open volume"},
      {u"f=disk:", with_node({3, 0x1A, 4, 0}), EFI_LOAD_ERROR,
       "WARNING: Unexpected device path node type: (3, 1a)"},
      {u"f=disk:", with_node({4, 4, 3, 0}), EFI_LOAD_ERROR,
       "WARNING: Unexpected device path node type: (4, 4)"},
      // These go on: to the image's own volume, or with a name that is cut to fit.
      {u"f=disk:page", failing("OpenVolume", EFI_UNSUPPORTED), EFI_SUCCESS,
       "ERROR: Failed to open volume", page},
      {u"f=page", failing("ConvertTextToDevicePath"), EFI_SUCCESS, "", page},
      {u"f=page", failing("LocateProtocol"), EFI_SUCCESS, "", page},
      {u"f=disk:", with_node(Bytes{4, 4, 4, 4} + utf16_bytes(std::u16string(512, 'n'))),
       EFI_SUCCESS, "", other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    FakeFirmware firmware;
    c.arrange(firmware);
    const Loaded loaded = load_files(firmware, c.options);
    EXPECT_EQ(loaded.status, c.status);
    EXPECT_EQ(loaded.bytes, c.bytes);
    EXPECT_EQ(firmware.take_console(), c.message.empty() ? "" : "EFI stub: " + c.message + "\n");
  }
}

TEST(Initrd, ComesFromTheProviderOrElseFromFiles) {
  const std::string provided =
      "EFI stub: Loaded initrd from KELVO_EFI_INITRD_MEDIA_GUID device path\n";
  const std::string measured = provided + "EFI stub: Measured initrd data into PCR 9\n";
  const std::string from_files = "EFI stub: Loaded initrd from command line option\n";
  const auto failed = [](const char* status) {
    return "EFI stub: ERROR: Failed to load initrd: 0x8000000"s + status + "\n";
  };
  const Arrange noinitrd = [](FakeFirmware&) { stub_flag_noinitrd = true; };
  const FakeFile shrinking = {small, 0x3000};
  const struct {
    std::optional<FakeFile> provider;
    std::u16string options;
    Arrange arrange;
    std::string console;
    std::optional<Bytes> loaded;
  } cases[] = {
      {{}, u"", as_it_is, ""},
      {shrinking, u"initrd=page", noinitrd, ""},
      {shrinking, u"initrd=page", as_it_is, measured, small},
      {shrinking, u"", failing("LocateProtocol"), provided, small},
      {FakeFile{{}, 1}, u"", as_it_is, provided, Bytes()},
      {{}, u"initrd=page initrd=dir/small", as_it_is, from_files, page + small},
      {{}, u"initrd=x", as_it_is, "EFI stub: ERROR: Failed to open file: x\n" + failed("e")},
      {shrinking, u"initrd=page", failing("LoadFile"), failed("1")},
      {shrinking, u"", failing("LoadFile", EFI_NOT_FOUND, 1), failed("1")},
      {shrinking, u"initrd=page", failing("AllocatePages", EFI_NOT_FOUND), from_files, page},
      {shrinking, u"", failing("AllocatePages", EFI_NOT_FOUND), failed("e")},
      {shrinking, u"", failing("InstallConfigurationTable"), measured + failed("7")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    FakeFirmware firmware;
    add_files(firmware);
    firmware.has_tpm = true;
    firmware.initrd_provider = c.provider;
    firmware.set_load_options(c.options);
    c.arrange(firmware);

    constexpr uint32_t limit = FakeFirmware::free_start + 0x10000;
    stub_initrd_table* table = nullptr;
    const EFI_STATUS status = stub_initrd_load(&firmware.image, UINT32_MAX, limit, &table);
    EXPECT_EQ(status == EFI_SUCCESS, c.console.find("ERROR") == std::string::npos);
    EXPECT_EQ(firmware.take_console(), c.console);
    EXPECT_EQ(firmware.pages().size(), c.loaded ? 1U : 0U);
    ASSERT_EQ(table != nullptr, c.loaded.has_value());
    if (table == nullptr) continue;
    EXPECT_EQ(firmware.table(KELVO_EFI_INITRD_MEDIA_GUID),
              le32(table->address) + le32(table->size));
    EXPECT_EQ(bytes_at(table->address, table->size), c.loaded);
    EXPECT_LE(table->address + table->size, limit);
  }
}

}  // namespace
