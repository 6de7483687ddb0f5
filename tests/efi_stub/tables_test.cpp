// The event log and the random seed.
#include <gtest/gtest.h>

#include "efi_stub/event_log.h"
#include "efi_stub/random_seed.h"
#include "runtime/address.h"
#include "tests/support/fake_firmware.h"
#include "uefi/tcg2.h"

namespace {

using namespace std::string_literals;

// The header takes 32 bytes: two numbers, a 20-byte digest and the length of the data.
Bytes old_event(uint32_t type, const Bytes& data) {
  return le32(0) + le32(type) + Bytes(20) + le32(uint32_t(data.size())) + data;
}

// Declares SHA-1 and SHA-256.
const Bytes spec_id = old_event(
    3, bytes_of("Spec ID Event03\0"s) + Bytes(8) + le32(2) + Bytes{4, 0, 20, 0, 11, 0, 32, 0, 0});

// 72 bytes of header and digests, then the data, so a size of 21 makes 93 bytes. The digests come
// in the opposite order from the Spec ID event, so their lengths must be looked up by algorithm.
// The size field may lie: 0xFFFFFF80 is followed by only 68 bytes.
Bytes agile_event(uint32_t type, uint32_t size, uint8_t algorithm = 11) {
  return le32(9) + le32(type) + le32(2) + Bytes{algorithm, 0} + noise(32) + Bytes{4, 0} +
         noise(20) + le32(size) + noise(size % 100);
}

// The count need not match the events that follow, which lets a case announce fewer or more than
// there are.
Bytes final_events(uint32_t count, const Bytes& events) {
  return le32(1) + le32(0) + le32(count) + le32(0) + events;
}

// Firmware reports where the last event starts, not where it ends, so the stub has to parse that
// event to learn the length of the log. If an agile event has an unknown algorithm, a wrong digest
// count or no content, the copy stops before it. A size that would run past 32 bits prevents the
// table altogether.
TEST(EventLog, IsCopiedThroughItsLastEvent) {
  const Bytes event = agile_event(6, 21);
  const Bytes old = old_event(6, noise(11));
  const uint32_t none = UINT32_MAX;
  const struct {
    const char* name;
    uint8_t format;
    Bytes earlier, last;
    bool last_is_copied;
    Bytes final_table;
    // Counts bytes of events without the table's header: two of the three events make 186.
    // Counting also stops at an empty event, and the old format ignores the table.
    uint32_t final_size;  // Or `none` for no table at all.
  } cases[] = {
      {"old format", 1, old, old, true, final_events(1, event), 0},
      {"agile", 2, spec_id + event, event, true},
      {"only the Spec ID event", 2, {}, spec_id, true},
      {"no Spec ID event", 2, old + old, event, false},
      {"unknown algorithm", 2, spec_id, agile_event(6, 21, 12), false},
      {"wrong digest count", 2, spec_id, slice(event, 0, 8) + le32(1) + slice(event, 12, 81),
       false},
      {"empty last event", 2, spec_id, agile_event(0, 0), false},
      {"final events", 2, spec_id, event, true, final_events(2, event + event + event), 2 * 93},
      {"final events that stop", 2, spec_id, event, true,
       final_events(UINT32_MAX, event + agile_event(0, 0)), 93},
      {"huge old event", 1, old, slice(old, 0, 28) + le32(0xFFFFFFF0), false, {}, none},
      {"huge agile event", 2, spec_id, agile_event(6, 0xFFFFFF80), false, {}, none},
      {"huge final event", 2, spec_id, event, false, final_events(2, agile_event(6, 0xFFFFFF80)),
       none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFirmware firmware;
    firmware.has_tpm = true;
    const uint32_t start = firmware.place(c.earlier + c.last, 1);
    // In the agile cases the second entry offers a format 1 log as well; the format byte checked
    // below shows that the agile one was preferred.
    firmware.event_logs = {{c.format, {start, start + c.earlier.size()}}, {1, {start, start}}};
    if (!c.final_table.empty()) {
      firmware.install(guid_of("1e2ed096-30e2-4254-bd89-863bbef82325"),
                       pointer_to(firmware.place(c.final_table, 1)));
    }

    stub_tpm_event_log_install();
    const Bytes copy = c.earlier + (c.last_is_copied ? c.last : Bytes());
    // The log follows the 9 bytes of header directly, yet the table is 12 bytes longer than the
    // log, hence the three zeros at the end.
    const Bytes table =
        le32(uint32_t(copy.size())) + le32(c.final_size) + Bytes{c.format} + copy + Bytes(3);
    EXPECT_EQ(firmware.table(stub_tpm_log_table_guid), c.final_size != none ? table : Bytes());
  }
}

TEST(EventLog, MayBeEmptyButMayNotEndBeforeItStarts) {
  FakeFirmware firmware;
  firmware.has_tpm = true;
  const uint32_t log = firmware.place(old_event(6, Bytes(32)));
  // A log at address 0 does not exist, so the stub falls back to format 1. That one claims its
  // last event 16 bytes before its start and must be turned down.
  firmware.event_logs = {{2, {0, 0}}, {1, {log + 16, log}}};
  stub_tpm_event_log_install();
  EXPECT_TRUE(firmware.tables().empty());

  // A last event of 0 means that nothing was logged, which is valid and gives a table with an
  // empty log.
  firmware.event_logs[1].last_event = 0;
  // The fault hits a single allocation, so the first run reports it and the next one succeeds.
  firmware.fail("AllocatePool", EFI_OUT_OF_RESOURCES);
  stub_tpm_event_log_install();
  EXPECT_EQ(firmware.take_console(), "EFI stub: ERROR: Unable to allocate memory for event log\n");
  stub_tpm_event_log_install();
  EXPECT_EQ(firmware.table(stub_tpm_log_table_guid), Bytes(8) + le32(1));
}

// The length counts the seed alone, not its own four bytes.
Bytes seed_table(const Bytes& seed) { return le32(uint32_t(seed.size())) + seed; }

// Sources are joined as raw generator output, variable, then earlier table. If the raw algorithm
// is unsupported the default one is asked, but after any other error the generator is passed over.
// Earlier seeds are accepted up to 512 bytes; 513 are ignored.
TEST(RandomSeed, JoinsItsSourcesAndWipesWhatItGivesBack) {
  const Bytes raw(32, 'R');
  const Bytes variable(16, 'V');
  const Bytes earlier(512, 'E');
  const Bytes too_long(513, 'E');
  const std::string no_seed =
      "EFI stub: WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL or EFI variable\n";
  const std::string no_memory = "EFI stub: WARNING: Failed to allocate memory for RNG seed.\n";
  const std::string retained = "EFI stub: WARNING: Retaining bootloader-supplied seed only";
  // A size this large overflows 32 bits when the 32 generator bytes are added, so the stub must
  // give up rather than allocate a small block.
  const Arrange absurd_variable = [](FakeFirmware& firmware) {
    firmware.variables[u"RandomSeed"].claimed_size = 0xFFFFFFF0;
  };
  const struct {
    bool generator;
    Bytes variable, earlier;
    Arrange arrange;
    Bytes table;  // As far as the stub has written it.
    // Contents of the blocks at the moment they are freed; seed bytes must already be zero. The
    // replaced table keeps its length field, whereas a new block that was never installed is wiped
    // whole, 4 + 32 + 512 = 548 bytes.
    std::vector<Bytes> freed;
    // Set where the variable could not be deleted. Its seed could then be used again at the next
    // boot, so it is left out and its 16 bytes in the table are zeroed.
    bool variable_stays;
    std::string console;
  } cases[] = {
      {true, {}, {}, as_it_is, seed_table(raw)},
      {true, {}, {}, failing("GetRNG", EFI_UNSUPPORTED), seed_table(Bytes(32, 'D'))},
      {true, variable, {}, failing("GetRNG"), seed_table(variable)},
      {true,
       variable,
       earlier,
       as_it_is,
       seed_table(raw + variable + earlier),
       {le32(512) + Bytes(512)}},
      {true, {}, too_long, as_it_is, seed_table(raw)},
      {true, variable, {}, failing("SetVariable"), seed_table(raw) + Bytes(16), {}, true},
      {false, {}, earlier, as_it_is, seed_table(earlier)},
      {false, variable, {}, failing("SetVariable"), {}, {Bytes(20)}, true, no_seed},
      {true,
       {},
       earlier,
       failing("InstallConfigurationTable"),
       seed_table(earlier),
       {Bytes(548)},
       false,
       no_seed + retained},
      {true,
       variable,
       earlier,
       absurd_variable,
       seed_table(earlier),
       {},
       true,
       no_memory + retained},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    FakeFirmware firmware;
    firmware.has_generator = c.generator;
    if (!c.variable.empty()) {
      firmware.variables[u"RandomSeed"] = {stub_random_seed_table_guid, c.variable};
    }
    if (const Bytes table = seed_table(c.earlier); !c.earlier.empty()) {
      // Taken from the pool because the stub frees the earlier table once a new one has replaced
      // it.
      void* block = firmware.allocate_pool(EfiACPIReclaimMemory, uint32_t(table.size()));
      firmware.install(stub_random_seed_table_guid, memcpy(block, table.data(), table.size()));
    }
    c.arrange(firmware);

    // Success means that a new table was installed; keeping only the earlier one counts as
    // failure, even when nothing is printed.
    const bool installed = !c.table.empty() && c.table != seed_table(c.earlier);
    EXPECT_EQ(stub_random_seed_install() == EFI_SUCCESS, installed);
    const Bytes table = firmware.table(stub_random_seed_table_guid);
    // The installed block may be longer than the written part, so only that much is compared.
    // Where no table is expected, there must be none.
    EXPECT_EQ(c.table.empty() ? table : slice(table, 0, c.table.size()), c.table);
    EXPECT_EQ(firmware.freed_seeds, c.freed);
    EXPECT_EQ(!firmware.variables.empty(), c.variable_stays);
    EXPECT_EQ(firmware.take_console(), c.console);
  }
}

// The fake fills with 'D' for the default algorithm and 'R' for raw output. The third byte stays 0
// because only two were requested.
TEST(RandomSeed, PlainBytesComeFromTheDefaultAlgorithm) {
  FakeFirmware firmware;
  Bytes bytes(3);
  EXPECT_EQ(stub_rng_get_bytes(2, bytes.data()), EFI_NOT_FOUND);
  firmware.has_generator = true;
  EXPECT_EQ(stub_rng_get_bytes(2, bytes.data()), EFI_SUCCESS);
  EXPECT_EQ(bytes, (Bytes{'D', 'D', 0}));
}

}  // namespace
