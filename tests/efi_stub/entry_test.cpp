// Whole runs of the stub, from its entry to the hand-over or back to the firmware.
#include "efi_stub/entry.h"

#include <gmock/gmock.h>
#include <libfdt.h>

#include "efi_stub/cpu_state.h"
#include "efi_stub/event_log.h"
#include "efi_stub/initrd.h"
#include "efi_stub/memory_map.h"
#include "efi_stub/random_seed.h"
#include "efi_stub/screen_info.h"
#include "runtime/address.h"
#include "tests/support/device_tree.h"
#include "tests/support/fake_firmware.h"

namespace {

using testing::EndsWith;
using testing::HasSubstr;

const EFI_GUID global_variable = guid_of("8be4df61-93ca-11d2-aa0d-00e098032b8c");
const EFI_GUID tree_table = guid_of("b1b621d5-f19c-41a5-830b-d9152c69aae0");
constexpr auto acpi_reclaim_memory = EFI_MEMORY_TYPE{9};

// One page that the firmware goes on using after the boot. Its virtual address is 0, so an address
// given to it later can be seen.
constexpr EFI_MEMORY_DESCRIPTOR runtime_region = {EfiRuntimeServicesData, 0x80001000, 0, 1,
                                                  EFI_MEMORY_RUNTIME};

// A boot that returns sets the status. One that enters the kernel sets hand_over instead and
// leaves the status at its default.
struct Outcome {
  EFI_STATUS status = EFI_SUCCESS;
  std::optional<HandOver> hand_over;
  std::string console;
};

// A successful stub never returns to its caller, so the entry into the kernel is modelled as a
// thrown HandOver, which is caught here.
Outcome boot(FakeFirmware& firmware) {
  Outcome outcome;
  try {
    outcome.status = stub_uefi_entry(&firmware.image, firmware.system_table);
  } catch (const HandOver& hand_over) {
    outcome.hand_over = hand_over;
  }
  outcome.console = firmware.take_console();
  return outcome;
}

std::string errors(std::initializer_list<std::string> texts) {
  std::string lines;
  for (const std::string& text : texts) lines += "EFI stub: ERROR: " + text + "\n";
  return lines;
}

// The firmware's tree, and another in the file "tree".
void add_trees(FakeFirmware& firmware) {
  static const Bytes own =
      compile_tree(R"(model = "firmware"; chosen { bootargs = "old"; other = "kept"; };)",
                   "/memreserve/ 0x1000 1; /memreserve/ 0x2000 1; /memreserve/ 0x3000 1;");
  static const Bytes file = compile_tree(R"(model = "file";)");
  firmware.install(tree_table, pointer_to(firmware.place(own)));
  // The three bytes after the tree belong to the file but not to the tree, so a file may be longer
  // than the tree's own total size.
  firmware.files[u"tree"] = {file + Bytes(3)};
}

// The final memory map's descriptors, once /chosen and the table have been seen to agree on it.
Bytes final_map(const FakeFirmware& firmware, const HandOver& hand_over) {
  const auto chosen = [&](const char* name, int cells) {
    return uint32_t(number_property(hand_over.tree, "/chosen", name, cells));
  };
  const Bytes table = firmware.table(stub_memory_map_table_guid);
  const uint32_t start = chosen("kelvo,uefi-mmap-start", 2);
  // The map lies behind a 24-byte header in the same allocation, so the address in /chosen less 24
  // must be that of a pool block; at() throws if it is not.
  EXPECT_EQ(firmware.pool.at(start - 24).type, acpi_reclaim_memory);
  EXPECT_EQ(bytes_at(start - 24, table.size()), table);
  EXPECT_EQ(slice(table, 0, 12), le32(chosen("kelvo,uefi-mmap-size", 1)) +
                                     le32(chosen("kelvo,uefi-mmap-desc-size", 1)) +
                                     le32(chosen("kelvo,uefi-mmap-desc-ver", 1)));
  EXPECT_EQ(chosen("kelvo,uefi-system-table", 2), address_of(firmware.system_table));
  EXPECT_EQ(fdt_check_full(hand_over.tree, hand_over.tree_size), 0);
  // The tree is built in a buffer of 2 MiB, but the size handed over must cover only what is used.
  EXPECT_LT(hand_over.tree_size, 1000U);
  return slice(table, 24, load(table, 0));
}

TEST(Entry, BareFirmwareGetsAnEmptyTree) {
  FakeFirmware firmware;
  firmware.cpsr = 0x15A;
  firmware.install(tree_table, pointer_to(firmware.place(noise(64))));
  const Outcome outcome = boot(firmware);
  EXPECT_EQ(outcome.console,
            "EFI stub: Booting Kelvo Kernel...\n"
            "EFI stub: Entering in HYP mode with MMU disabled\n"
            "EFI stub: ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...\n"
            "EFI stub: Generating empty DTB\n"
            "EFI stub: Exiting boot services...\n");
  ASSERT_TRUE(outcome.hand_over);
  const void* tree = outcome.hand_over->tree;
  EXPECT_EQ(number_property(tree, "/", "#address-cells", 1), 2U);
  EXPECT_EQ(number_property(tree, "/", "#size-cells", 1), 2U);
  EXPECT_EQ(text_property(tree, "/chosen", "bootargs"), std::nullopt);
  // The state at entry, then the state on leaving the boot services. In the second, bit 7 is set,
  // which masks interrupts: 0x15A | 0x80 = 0x1DA.
  EXPECT_EQ(firmware.table(stub_cpu_state_table_guid),
            le32(0x15A) + le32(firmware.hsctlr) + le32(0x1DA) + le32(firmware.hsctlr));
}

TEST(Entry, TheFirmwaresTreeLosesOnlyItsReservations) {
  // Without a command line the tree's own bootargs stay; otherwise they are replaced.
  for (const std::string line : {"", "new"}) {
    FakeFirmware firmware;
    add_trees(firmware);
    firmware.set_load_options(std::u16string(line.begin(), line.end()));
    const void* tree = boot(firmware).hand_over.value().tree;
    EXPECT_EQ(fdt_num_mem_rsv(tree), 0);
    EXPECT_EQ(text_property(tree, "/chosen", "other"), "kept");
    EXPECT_EQ(text_property(tree, "/chosen", "bootargs"), line.empty() ? "old" : line);
  }
}

TEST(Entry, ATreeFileCountsOnlyWhenSecureBootIsKnownToBeOff) {
  // The leading word ends the line about the MMU, so a match also shows that no message about
  // Secure Boot came in between.
  const std::string honoured = "enabled\nEFI stub: Using DTB from command line\n";
  const std::string ignored = errors({"Ignoring DTB from command line."}) +
                              "EFI stub: Using DTB from configuration table\n";
  const std::string enabled = "EFI stub: UEFI Secure Boot is enabled.\n" + ignored;
  // Empty bytes stand for a missing variable. The file counts if SecureBoot is 0, if SetupMode is
  // 1, or if MokSBStateRT is 1 without the non-volatile attribute, bit 0: so 6 passes and 7 does
  // not. Two bytes are not accepted as a 1, and a SecureBoot of the wrong length leaves the state
  // unknown, in which case the file is ignored too.
  const struct {
    Bytes secure_boot, setup_mode, mok_state;
    uint32_t mok_attributes;
    std::string messages;
  } cases[] = {
      {{}, {}, {}, 0, honoured},
      {{0}, {0}, {}, 0, honoured},
      {{1}, {1}, {}, 0, honoured},
      {{1}, {0}, {1}, 6, honoured},
      {{1}, {0}, {1}, 7, enabled},
      {{1}, {}, {}, 0, enabled},
      {{2}, {2}, {2}, 0, enabled},
      {{1}, {1, 1}, {1, 1}, 0, enabled},
      {{0, 0}, {1}, {1}, 0, errors({"Could not determine UEFI Secure Boot status."}) + ignored}};
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    FakeFirmware firmware;
    add_trees(firmware);
    firmware.set_load_options(u"dtb=tree");
    firmware.variables = {
        {u"SecureBoot", {global_variable, c.secure_boot}},
        {u"SetupMode", {global_variable, c.setup_mode}},
        {u"MokSBStateRT",
         {guid_of("605dab50-e046-4300-abb6-3dd810dd8b23"), c.mok_state, c.mok_attributes}}};
    std::erase_if(firmware.variables, [](const auto& entry) { return entry.second.value.empty(); });
    const Outcome outcome = boot(firmware);
    EXPECT_THAT(outcome.console, HasSubstr(c.messages));
    EXPECT_EQ(text_property(outcome.hand_over.value().tree, "/", "model"),
              c.messages == honoured ? "file" : "firmware");
    // An ignored file must not even be opened.
    EXPECT_EQ(firmware.count("Open"), c.messages == honoured ? 1 : 0);
  }
}

TEST(Entry, RuntimeRegionsGetTheAddressesThatTheFirmwareWasGiven) {
  // The table's second word is the mask of runtime services that work after the boot; 0x80 is the
  // bit of SetVirtualAddressMap.
  const auto supporting = [](uint32_t services) -> Arrange {
    return [=](FakeFirmware& firmware) {
      firmware.install(guid_of("eb66918a-7eef-402a-842e-931d21c38ae9"),
                       pointer_to(firmware.place(le32(0) + le32(services))));
    };
  };
  // The refused exit forces the stub to read the map again. By then it holds one more region, so
  // the addresses must be worked out anew.
  const Arrange stale_once = [](FakeFirmware& firmware) {
    firmware.stale_keys = 1;
    firmware.late_memory = {runtime_region};
  };
  // The regions lie 64 KiB apart from 0x20000000 on and keep their offset: 0x80001000 becomes
  // 0x20001000, and the second one 0x20011000. If the call is unsupported or switched off, the
  // virtual address equals the physical one. If the call fails, it is all ones, so that nobody
  // takes it for a mapping.
  const struct {
    std::u16string options;
    Arrange arrange;
    std::vector<uint64_t> addresses;
    bool map_is_set;
  } cases[] = {{u"", supporting(0x80), {0x20001000}, true},
               {u"", stale_once, {0x20001000, 0x20011000}, true},
               {u"", supporting(~0x80U), {0x80001000}, false},
               {u"efi=novamap", supporting(0x80), {0x80001000}, false},
               {u"", failing("SetVirtualAddressMap"), {UINT64_MAX}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    FakeFirmware firmware;
    firmware.other_memory = {runtime_region};
    firmware.set_load_options(c.options);
    c.arrange(firmware);
    const Outcome outcome = boot(firmware);
    EXPECT_THAT(outcome.console, EndsWith("Exiting boot services...\n"));

    const Bytes map = final_map(firmware, outcome.hand_over.value());
    for (size_t i = 0; i < c.addresses.size(); ++i) {
      // A descriptor takes 48 bytes, with the virtual address at offset 16.
      EXPECT_EQ(load<uint64_t>(map, 48 * i + 16), c.addresses[i]);
    }
    // The runtime regions have been moved to the front, so the entry after them is of another kind
    // and keeps its 0.
    EXPECT_EQ(load<uint64_t>(map, 48 * c.addresses.size() + 16), 0U);
    EXPECT_EQ(firmware.virtual_map,
              c.map_is_set ? std::optional(slice(map, 0, 48 * c.addresses.size())) : std::nullopt);
  }
}

TEST(Entry, OnlyProcessorsWithLpaeAreAccepted) {
  // The low four bits of id_mmfr0 describe the memory system, and 5 is the first value with the
  // long descriptors that LPAE needs. An 8 is refused although it is greater, so a plain
  // comparison of the field with 5 is not enough.
  for (const uint32_t vmsa : {4, 5, 7, 8}) {
    FakeFirmware firmware;
    firmware.id_mmfr0 = 0x10201100 | vmsa;
    const Outcome outcome = boot(firmware);
    EXPECT_EQ(outcome.hand_over.has_value(), vmsa == 5 || vmsa == 7);
    if (outcome.hand_over) continue;
    EXPECT_EQ(outcome.status, EFI_UNSUPPORTED);
    EXPECT_THAT(outcome.console,
                EndsWith("SVC mode with MMU enabled\n" +
                         errors({"This LPAE kernel is not supported by your CPU"})));
    // The refusal comes before the stub has installed a table.
    EXPECT_TRUE(firmware.tables().empty());
  }
}

TEST(Entry, AFailedBootSaysWhyAndReturnsItsStatus) {
  const auto with_tree = [](const Bytes& tree) -> Arrange {
    return [=](FakeFirmware& firmware) { firmware.files[u"tree"] = {tree}; };
  };
  const auto stale = [](int times, size_t regions) -> Arrange {
    return [=](FakeFirmware& firmware) {
      firmware.stale_keys = times;
      firmware.late_memory.assign(regions, runtime_region);
    };
  };
  const Bytes tree = compile_tree("");
  // One byte more than the 2 MiB buffer in which the new tree is built.
  Bytes huge_tree(0x200001);
  fdt_open_into(tree.data(), huge_tree.data(), int(huge_tree.size()));
  Bytes endless_tree = compile_tree("a;");
  // Offset 12 skips the root's start tag, its empty name and the property's tag. A length of -12
  // cancels the property's own 12-byte header, so an unchecked walk would stay on it for ever.
  fdt32_st(&endless_tree[fdt_off_dt_struct(endless_tree.data()) + 12], -12);  // Its length.
  // Sound but for one block, which is moved to the tree's end and `gap` bytes beyond.
  const auto with_block_moved = [&](size_t header_field, const Bytes& block, size_t gap) {
    // The total size grows with the appended bytes, so the size check passes and only the block's
    // position or content can be at fault.
    Bytes moved = tree + Bytes(gap) + block;
    fdt32_st(&moved[header_field], uint32_t(tree.size() + gap));
    fdt_set_totalsize(moved.data(), uint32_t(moved.size()));
    return with_tree(moved);
  };
  const size_t reservations = offsetof(fdt_header, off_mem_rsvmap);
  const Bytes nodes = slice(tree, fdt_off_dt_struct(tree.data()), fdt_size_dt_struct(tree.data()));
  const std::string construct = "Unable to construct new device tree.";
  const std::string last = "Failed to update FDT and exit boot services";
  // The number given to failing() is how many calls of that name pass first, and so picks one use:
  // for AllocatePool, 0 is the command line, 1 the parsing of options and 5 the memory map. An
  // allocation added to or removed from the stub shifts the numbers of those after it.
  const struct {
    Arrange arrange;
    EFI_STATUS status;
    std::string console;
  } cases[] = {
      {[](FakeFirmware& firmware) { firmware.system_table->Hdr.Signature ^= 1ULL << 40; },
       EFI_INVALID_PARAMETER, ""},
      {failing("HandleProtocol"), EFI_DEVICE_ERROR,
       errors({"Failed to get loaded image protocol"})},
      {failing("AllocatePool"), EFI_OUT_OF_RESOURCES,
       errors({"getting command line via LOADED_IMAGE_PROTOCOL"})},
      {failing("AllocatePool", EFI_DEVICE_ERROR, 1), EFI_DEVICE_ERROR,
       errors({"Failed to parse options"})},
      {failing("AllocatePages"), EFI_NOT_FOUND,
       errors({"Unable to allocate memory for uncompressed kernel.", "Failed to relocate kernel"})},
      {failing("AllocatePool", EFI_DEVICE_ERROR, 3), EFI_DEVICE_ERROR,
       errors({"allocate_pool() failed"})},
      {failing("InstallConfigurationTable"), EFI_DEVICE_ERROR,
       errors({"install_configuration_table() failed"})},
      {failing("AllocatePool", EFI_DEVICE_ERROR, 5), EFI_DEVICE_ERROR,
       errors({"Unable to retrieve UEFI memory map.", last})},
      {failing("Open"), EFI_LOAD_ERROR,
       errors({"Failed to open file: tree", "Failed to load device tree!", last})},
      {failing("AllocatePages", EFI_DEVICE_ERROR, 2), EFI_LOAD_ERROR,
       errors({"Unable to allocate memory for new device tree.", last})},
      {with_tree(noise(64)), EFI_LOAD_ERROR,
       errors({"Device Tree header not valid!", construct, last})},
      {with_tree(slice(tree, 0, tree.size() - 1)), EFI_LOAD_ERROR,
       errors({"Truncated device tree! foo!", construct, last})},
      {with_tree(endless_tree), EFI_LOAD_ERROR, errors({construct, last})},
      {with_block_moved(offsetof(fdt_header, off_dt_struct), nodes, 2), EFI_LOAD_ERROR,
       errors({construct, last})},
      {with_block_moved(reservations, Bytes(16), 2), EFI_LOAD_ERROR, errors({construct, last})},
      {with_block_moved(reservations, noise(16), 0), EFI_LOAD_ERROR, errors({construct, last})},
      {with_tree(huge_tree), EFI_LOAD_ERROR, errors({construct, last})},
      {stale(2, 0), EFI_LOAD_ERROR, errors({"Exit boot services failed.", last})},
      // More runtime regions than the runtime map has room for.
      {stale(1, 20), EFI_LOAD_ERROR, errors({"Exit boot services failed.", last})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    FakeFirmware firmware;
    add_trees(firmware);
    // With quiet the progress lines are dropped, so the console must hold the expected errors and
    // nothing else.
    firmware.set_load_options(u"quiet dtb=tree");
    c.arrange(firmware);
    const Outcome outcome = boot(firmware);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.console, c.console);
    EXPECT_TRUE(firmware.pages().empty());
    // After a call of ExitBootServices the other boot services may no longer be used, so the table
    // cannot be taken back and stays. Before that it must be gone.
    EXPECT_EQ(firmware.table(stub_memory_map_table_guid).empty(),
              firmware.count("ExitBootServices") == 0);
  }
}

// ---- Firmware that has everything ----

const std::string busy_line =
    "dtb=disk:tree initrd=a initrd=b video=efifb:auto efi=disable_early_pci_dma";
// The files a and b hold 4000 and 2000 bytes of it, so they must be joined in the order of the
// command line.
const Bytes initrd = noise(6000);

// The initial RAM disk comes from one of its two sources.
void equip(FakeFirmware& firmware, bool with_provider) {
  add_trees(firmware);
  firmware.set_load_options(std::u16string(busy_line.begin(), busy_line.end()));
  firmware.files.insert({{u"disk:tree", firmware.files[u"tree"]},
                         {u"a", {slice(initrd, 0, 4000)}},
                         {u"b", {slice(initrd, 4000, 2000)}}});
  if (with_provider) firmware.initrd_provider = {initrd};
  firmware.other_memory = {runtime_region};
  firmware.stale_keys = 1;
  firmware.has_generator = firmware.has_tpm = true;
  // One event of the older log format without data takes 4 + 4 + 20 + 4 = 32 bytes. The log's
  // start and its last entry are the same address, so it holds just this event.
  const uint32_t log = firmware.place(Bytes(32));
  firmware.event_logs[1] = {log, log};
  firmware.variables = {{u"RandomSeed", {stub_random_seed_table_guid, noise(8)}},
                        {u"SecureBoot", {global_variable, {0}}}};
  firmware.displays = {{{{0, 640, 480}, {0, 800, 600}}}};
  firmware.pci_devices = {{0, 0x0604, 7}, {1, 0x0200, 7}};
}

void expect_sound_tables(const FakeFirmware& firmware, const Outcome& outcome) {
  const HandOver& hand_over = *outcome.hand_over;
  EXPECT_EQ(hand_over.kernel_address, FakeFirmware::free_start + 0x8000);
  EXPECT_EQ(text_property(hand_over.tree, "/chosen", "bootargs"), busy_line);
  // When the firmware has accepted no virtual map, the region must carry all ones instead of an
  // address.
  EXPECT_EQ(load<uint64_t>(final_map(firmware, hand_over), 16),
            firmware.virtual_map ? 0x20001000 : UINT64_MAX);
  EXPECT_EQ(firmware.table(stub_cpu_state_table_guid),
            le32(0x60000153) + le32(firmware.sctlr) + le32(0x600001D3) + le32(firmware.sctlr));

  // The others may be missing, but not wrong.
  if (const Bytes table = firmware.table(KELVO_EFI_INITRD_MEDIA_GUID); !table.empty()) {
    EXPECT_EQ(bytes_at(load(table, 0), load(table, 4)), initrd);
  }
  if (const Bytes table = firmware.table(stub_screen_info_table_guid); !table.empty()) {
    EXPECT_EQ(slice(table, 0, 16), Bytes(15) + Bytes{0x70});
    EXPECT_EQ(load<uint16_t>(table, 0x12), firmware.displays[0].mode.Info->HorizontalResolution);
  }
  if (const Bytes table = firmware.table(stub_random_seed_table_guid); !table.empty()) {
    // The variable gives 8 bytes and the generator 32, so either source may fail and the other
    // still counts.
    EXPECT_THAT(load(table, 0), testing::AnyOf(8, 32, 40));
  }
  if (const Bytes table = firmware.table(stub_tpm_log_table_guid); !table.empty()) {
    // Two sizes, the format and the log make 4 + 4 + 1 + 32 = 41 bytes, and three more zero bytes
    // bring the table to 44.
    EXPECT_EQ(table, le32(32) + le32(0) + Bytes{1} + Bytes(32 + 3));
  }
  EXPECT_THAT(firmware.table(stub_memreserve_table_guid), testing::Each(0));
}

// Works out from the messages and the outcome what may remain allocated, counting each as 1 or 0,
// and compares that with what the fake firmware still holds.
void expect_no_leak(const FakeFirmware& firmware, const Outcome& outcome) {
  const auto said = [&](const char* text) {
    return outcome.console.find(text) != std::string::npos ? 1U : 0U;
  };
  const uint32_t booted = outcome.hand_over ? 1 : 0;
  // The command line stays allocated once it has been made and parsed. These three errors are the
  // ones after which there is none.
  const uint32_t command_line = 1 - said("loaded image protocol") - said("getting command line") -
                                said("Failed to parse options");
  // One of the tables is the firmware's own tree, which the stub did not allocate.
  const size_t own_tables = firmware.tables().size() - 1;
  EXPECT_EQ(firmware.pool.size(), own_tables + command_line + said("Failed to install memreserve") +
                                      /* runtime map */ booted);

  uint32_t page_bytes = 0;
  for (const auto& [address, size] : firmware.pages()) page_bytes += size;
  // Its 6000 bytes fill two pages of 4 KiB.
  const uint32_t initrd_bytes = firmware.table(KELVO_EFI_INITRD_MEDIA_GUID).empty() ? 0 : 0x2000;
  // A started kernel keeps 32 MiB for itself, 2 MiB for the new tree and, if the tree came from a
  // file, the one page into which that was read.
  EXPECT_EQ(page_bytes, initrd_bytes + booted * (0x2000000 + 0x200000 +
                                                 0x1000 * said("DTB from command line\n")));
  EXPECT_EQ(firmware.open_handles, 0);
}

TEST(Entry, ABootThatUsesEverythingKeepsToTheRulesOfTheKernelAndTheFirmware) {
  FakeFirmware firmware;
  equip(firmware, true);
  ASSERT_TRUE(boot(firmware).hand_over);
  EXPECT_TRUE(firmware.stack_guard_ready);
  EXPECT_THAT(firmware.details, HasSubstr("AllocateMaxAddress 603fffff 2\n"))
      << "the initrd's limit";
  for (const EFI_GUID& guid :
       {stub_screen_info_table_guid, stub_tpm_log_table_guid, stub_random_seed_table_guid}) {
    EXPECT_EQ(firmware.table_type(guid), acpi_reclaim_memory);
  }
  for (const EFI_GUID& guid :
       {stub_cpu_state_table_guid, KELVO_EFI_INITRD_MEDIA_GUID, stub_memreserve_table_guid}) {
    EXPECT_EQ(firmware.table_type(guid), EfiLoaderData);
  }
  // The stale key makes the first exit fail. From then on the stub may only read the memory map
  // and try again, so a call of any other boot service in between would break this list.
  const std::vector<std::string> last_calls(firmware.calls.end() - 5, firmware.calls.end());
  EXPECT_THAT(last_calls, testing::ElementsAre("GetMemoryMap", "ExitBootServices", "GetMemoryMap",
                                               "ExitBootServices", "SetVirtualAddressMap"));
}

class Sweep : public testing::TestWithParam<std::tuple<bool, EFI_STATUS>> {};

TEST_P(Sweep, AnyCallMayFail) {
  const auto [with_provider, status] = GetParam();
  // A run without failures collects the calls. The list is copied out because that firmware ends
  // with the block.
  std::vector<std::string> calls;
  {
    FakeFirmware firmware;
    equip(firmware, with_provider);
    ASSERT_TRUE(boot(firmware).hand_over);

    calls = firmware.calls;
  }

  // Counts the earlier calls of the same name, so that each run fails one call by its position:
  // for the third AllocatePool, two pass first. The trace has to read the count before fail() is
  // given it and raises it.
  std::map<std::string, int> seen;
  for (const std::string& call : calls) {
    SCOPED_TRACE(call + " after " + std::to_string(seen[call]));
    FakeFirmware firmware;
    equip(firmware, with_provider);
    firmware.fail(call, status, seen[call]++);
    const Outcome outcome = boot(firmware);
    // Either the boot goes on and what it left behind is right, or it returns an error, says so
    // and leaves no screen table.
    if (outcome.hand_over) {
      expect_sound_tables(firmware, outcome);
    } else {
      EXPECT_NE(outcome.status, EFI_SUCCESS);
      EXPECT_THAT(outcome.console, HasSubstr("ERROR: "));
      EXPECT_TRUE(firmware.table(stub_screen_info_table_guid).empty());
    }
    // What stays allocated is told by the messages, so not when one of them got lost.
    if (call != "OutputString") expect_no_leak(firmware, outcome);
  }
}

// Four sweeps in all. Not found is an ordinary answer to some calls, so the two statuses can lead
// down different paths.
INSTANTIATE_TEST_SUITE_P(Entry, Sweep,
                         testing::Combine(testing::Bool(),
                                          testing::Values(EFI_DEVICE_ERROR, EFI_NOT_FOUND)));

}  // namespace
