// Graphics and PCI.
#include <gtest/gtest.h>

#include "efi_stub/graphics.h"
#include "efi_stub/pci.h"
#include "efi_stub/video_option.h"
#include "tests/support/fake_firmware.h"

namespace {

using Mode = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;

// A line is 8 pixels longer than the width, so that a mix-up of the two shows in the line lengths
// and sizes below.
Mode mode(uint32_t width, uint32_t height, int32_t format, EFI_PIXEL_BITMASK masks = {}) {
  return {0, width, height, EFI_GRAPHICS_PIXEL_FORMAT{format}, masks, width + 8};
}

// The index is the mode number. Modes 1, 2 and 3 have equally many pixels. The masks of mode 1
// span 16 bits but have only 10 set. Modes 4 and 5 are the largest, yet unusable: one allows block
// transfers only, and 9 is no defined format.
const std::vector<Mode> modes = {
    mode(1024, 768, PixelBlueGreenRedReserved8BitPerColor),
    mode(1280, 1024, PixelBitMask, {0x001F, 0, 0xF800, 0}),
    mode(1280, 1024, PixelRedGreenBlueReserved8BitPerColor),
    mode(1024, 1280, PixelBlueGreenRedReserved8BitPerColor),
    mode(4000, 3000, PixelBltOnly),
    mode(4000, 3000, 9),
};

// Returns the screen information, or nothing when the setup fails.
Bytes set_up(FakeFirmware& firmware) {
  stub_screen_info record{};
  const auto handle_bytes = static_cast<uint32_t>(firmware.displays.size() * sizeof(EFI_HANDLE));
  const EFI_STATUS status =
      stub_graphics_setup(record, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, handle_bytes);
  // Checked after a failed setup as well, so no path may keep memory or an open handle.
  EXPECT_TRUE(firmware.pool.empty());
  EXPECT_EQ(firmware.open_handles, 0);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  return status == EFI_SUCCESS ? Bytes(bytes, bytes + sizeof record) : Bytes();
}

TEST(Graphics, TheRecordDescribesTheCurrentMode) {
  // Values are little-endian. In mode 0 a line takes (1024 + 8) * 4 = 0x1020 bytes, and 768 lines
  // make 0x306000. In mode 1 the depth is the 10 set mask bits, so a line takes 1288 * 10 / 8 =
  // 0x64A bytes. Its base is above 4 GiB, so the flags become 3 and the upper word, 5, follows
  // them.
  const struct {
    uint32_t mode;
    uint64_t base;
    Bytes from_width, from_line_length, from_flags;
  } cases[] = {
      {0,
       0x90000000,
       {0, 4, 0, 3, 32, 0, 0, 0, 0, 0x90, 0, 0x60, 0x30, 0},
       {0x20, 0x10, 8, 16, 8, 8, 8, 0, 8, 24},
       {1, 0, 0, 0, 0, 0, 0, 0}},
      {1,
       0x512345678,
       {0, 5, 0, 4, 10, 0, 0x78, 0x56, 0x34, 0x12, 0, 0x28, 0x19, 0},
       {0x4A, 0x06, 5, 0, 0, 0, 5, 11, 0, 0},
       {3, 0, 0, 0, 5, 0, 0, 0}},
      {2,
       0,
       {0, 5, 0, 4, 32, 0, 0, 0, 0, 0, 0, 0x80, 0x50, 0},
       {0x20, 0x14, 8, 0, 8, 8, 8, 16, 8, 24},
       {1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    FakeFirmware firmware;
    firmware.displays = {{.modes = modes, .frame_buffer = c.base, .mode = {.Mode = c.mode}}};
    EXPECT_EQ(set_up(firmware), Bytes(15) + (Bytes{0x70, 0, 0}) + c.from_width + Bytes(4) +
                                    c.from_line_length + Bytes(4) + le32(1) + c.from_flags +
                                    Bytes(2));
    EXPECT_EQ(firmware.count("QueryMode") + firmware.count("SetMode"), 0);
  }
}

// A console whose mode has no frame buffer is of no use. Among the other displays the first one
// wins, until a later one is a console. Offset 0x18 holds the low word of the frame buffer's
// address.
TEST(Graphics, TheFirstConsoleWithAFrameBufferIsPreferred) {
  FakeFirmware firmware;
  firmware.displays = {{.modes = {modes[4]}, .is_console = true}};
  EXPECT_EQ(set_up(firmware), Bytes());
  firmware.displays.push_back({.modes = modes, .frame_buffer = 1});
  firmware.displays.push_back({.modes = modes, .frame_buffer = 2});
  EXPECT_EQ(load(set_up(firmware), 0x18), 1U);
  firmware.displays.back().is_console = true;
  EXPECT_EQ(load(set_up(firmware), 0x18), 2U);
}

TEST(Graphics, ARequestSetsItsModeOrSaysWhyNot) {
  // A refused request leaves mode 0 set, and the setup still succeeds. The first QueryMode made
  // for 1280x1024 is about mode 1, so its failure leads to mode 2. With auto, most pixels win and
  // then the greater depth, so mode 2 beats mode 1; a current mode 3, equal to mode 2 in both, is
  // kept.
  const struct {
    const char* request;
    uint32_t mode;
    std::string error;
    Arrange arrange = as_it_is;
  } cases[] = {
      {"mode=0", 0},
      {"mode=3", 3},
      {"mode=6", 0, "Requested mode is invalid"},
      {"mode=4", 0, "Invalid PixelFormat"},
      {"mode=3", 0, "Couldn't get mode information", failing("QueryMode")},
      {"mode=3", 0, "Failed to set requested mode", failing("SetMode")},
      {"1024x768-32", 0},
      {"1280x1024", 1},
      {"1280x1024-16", 1},
      {"1280x1024-32", 2},
      {"1280x1024-rgb", 2},
      {"1280x1024", 2, "", failing("QueryMode")},
      {"1280x1024-bgr", 0, "Couldn't find requested mode"},
      {"4000x3000", 0, "Couldn't find requested mode"},
      {"auto", 2},
      {"auto", 3, "", [](FakeFirmware& firmware) { firmware.displays[0].mode.Mode = 3; }},
      {"auto", 1, "", [](FakeFirmware& firmware) { firmware.displays[0].modes.resize(2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    FakeFirmware firmware;
    firmware.displays = {{modes}};
    c.arrange(firmware);
    // The parsed request is kept in shared state, from which the setup takes it, so this call has
    // to come first.
    stub_parse_efifb_option(c.request);
    EXPECT_EQ(load<uint16_t>(set_up(firmware), 0x12), modes[c.mode].HorizontalResolution);
    EXPECT_EQ(firmware.displays[0].mode.Mode, c.mode);
    EXPECT_EQ(firmware.take_console(), c.error.empty() ? "" : "EFI stub: ERROR: " + c.error + "\n");
  }
}

TEST(Graphics, TheListingWaitsForAKeyOrForTenSeconds) {
  const std::string listing =
      "Available graphics modes are 0-5\n  * = current mode\n  - = unusable mode\n"
      "Mode   0 * : Resolution 1024x768-bgr\n"
      "Mode   1   : Resolution 1280x1024-16\n"
      "Mode   2   : Resolution 1280x1024-rgb\n"
      "Mode   4  -: Resolution 4000x3000-blt\n"
      "Mode   5  -: Resolution 4000x3000-xxx\n"
      "\nPress any key to continue (or wait 10 seconds)\n";
  // Type 2 is a relative timer in units of 100 ns, while Stall counts microseconds, so both
  // numbers are ten seconds.
  const std::string timer = "SetTimer 2 5f5e100\n";
  const std::string pause = "Stall 989680\n";
  // Without console input, or when the timer cannot be set, there is nothing to wait on, so Stall
  // takes over and the error is printed.
  const struct {
    Arrange arrange;
    std::string waits;
    int keys_read;
  } cases[] = {{as_it_is, timer},
               {[](FakeFirmware& firmware) { firmware.key_pressed = true; }, timer, 1},
               {[](FakeFirmware& firmware) { firmware.system_table->ConIn = nullptr; }, pause},
               {failing("SetTimer"), timer + pause}};
  for (const auto& c : cases) {
    FakeFirmware firmware;
    firmware.displays = {{modes}};
    // Three calls pass and the fourth fails, which is why mode 3 is absent from the listing.
    firmware.fail("QueryMode", EFI_DEVICE_ERROR, 3);
    c.arrange(firmware);
    stub_parse_efifb_option("list");
    EXPECT_FALSE(set_up(firmware).empty());
    EXPECT_EQ(firmware.details, "AllocatePool 8\n" + c.waits);
    EXPECT_EQ(firmware.count("ReadKeyStroke"), c.keys_read);
    EXPECT_EQ(firmware.take_console(),
              listing + (c.waits.ends_with(pause)
                             ? "EFI stub: ERROR: Unable to read key, continuing in 10 seconds\n"
                             : ""));
  }
}

TEST(Pci, DriversBehindBridgesStopAndThenTheBridges) {
  // Value 4 in the command is bus mastering, and class 0x0604 is a bridge. Only the first bridge
  // is written, from 0x0107 to 0x0103, as the second has the bit clear already. Behind a bridge,
  // where the first number is 1, drivers are disconnected, except from the VGA device of class
  // 0x0300.
  const struct {
    FakePciDevice device;
    uint16_t command;
    bool connected;
  } cases[] = {{{0, 0x0604, 0x0107}, 0x0103, true},
               {{1, 0x0604, 0x0003}, 0x0003, false},
               {{0, 0x0200, 0x0007}, 0x0007, true},
               {{1, 0x0300, 0x0007}, 0x0007, true},
               {{1, 0x0380, 0x0007}, 0x0007, false}};
  FakeFirmware firmware;
  for (const auto& c : cases) firmware.pci_devices.push_back(c.device);
  stub_pci_bus_master_disable();
  for (const auto& c : cases) {
    EXPECT_EQ(firmware.pci_devices[&c - cases].command, c.command) << &c - cases;
    EXPECT_EQ(firmware.pci_devices[&c - cases].connected, c.connected) << &c - cases;
  }
  EXPECT_EQ(firmware.count("PciWrite"), 1);
}

TEST(Pci, FailuresAreReportedAndPassedOver) {
  // The third argument tells how many calls pass first. Not found is silent in the first
  // LocateHandle, where it means that there are no devices, but an error in the second, after the
  // first has found some.
  const std::pair<Arrange, std::string> cases[] = {
      {failing("LocateHandle", EFI_NOT_FOUND), ""},
      {failing("LocateHandle"), "Failed to locate PCI I/O handles'"},
      {failing("LocateHandle", EFI_NOT_FOUND, 1), "Failed to locate PCI I/O handles'"},
      {failing("AllocatePool"), "Failed to allocate memory for 'pci_handle'"},
      {failing("PciWrite"), "Failed to disable PCI busmastering"}};
  for (const auto& [arrange, error] : cases) {
    FakeFirmware firmware;
    firmware.pci_devices = {{0, 0x0604, 0x0007}};
    arrange(firmware);
    stub_pci_bus_master_disable();
    EXPECT_EQ(firmware.take_console(), error.empty() ? "" : "EFI stub: ERROR: " + error + "\n");
  }
}

}  // namespace
