#include "efi_stub/event_log.h"

#include <cstring>
#include <span>

#include "efi_stub/console.h"
#include "efi_stub/firmware.h"
#include "runtime/address.h"
#include "runtime/byte_order.h"
#include "uefi/tcg2.h"

namespace {

using algorithm_list = std::span<const TCG_EfiSpecIdEventAlgorithmSize>;

// Event sizes are added up in 64 bits and held against this, so that none can wrap.
constexpr uint64_t highest_end = UINT32_MAX - sizeof(stub_tpm_log_table);

struct firmware_log {
  EFI_PHYSICAL_ADDRESS start;
  EFI_PHYSICAL_ADDRESS last_event;  // 0 in an empty log.
  uint8_t format;
};

template <typename T>
const T& record_at(uint64_t address) {
  return *pointer_to<const T>(static_cast<uint32_t>(address));
}

bool find_log(EFI_TCG2_PROTOCOL* tcg2, uint8_t format, firmware_log& log) {
  BOOLEAN truncated;
  log.format = format;
  return tcg2->GetEventLog(tcg2, format, &log.start, &log.last_event, &truncated) == EFI_SUCCESS &&
         log.start != 0;
}

// The digest sizes that a crypto-agile log's first event declares. Empty if it is no Spec ID event.
algorithm_list declared_algorithms(const firmware_log& log) {
  static constexpr uint8_t no_digest[sizeof TCG_PCR_EVENT{}.Digest] = {};
  const auto& first = record_at<TCG_PCR_EVENT>(log.start);
  const auto& spec_id = record_at<TCG_EfiSpecIDEventStruct>(log.start + sizeof first);
  if (first.PCRIndex != 0 || first.EventType != EV_NO_ACTION ||
      memcmp(first.Digest, no_digest, sizeof no_digest) != 0 ||
      memcmp(spec_id.signature, "Spec ID Event03", sizeof spec_id.signature) != 0) {
    return {};
  }
  return {reinterpret_cast<algorithm_list::pointer>(&spec_id + 1), spec_id.numberOfAlgorithms};
}

// Returns 0 for an event that does not agree with the declared algorithms, and for an empty one.
uint64_t agile_event_size(const TCG_PCR_EVENT2& event, algorithm_list algorithms) {
  if (algorithms.empty() || event.DigestCount != algorithms.size()) return 0;

  const auto* const start = reinterpret_cast<const uint8_t*>(&event);
  uint32_t offset = sizeof event;
  for (size_t digest = 0; digest < algorithms.size(); ++digest) {
    const uint16_t id = load_le16(start + offset);
    auto algorithm = algorithms.begin();
    while (algorithm->algorithmId != id) {
      if (++algorithm == algorithms.end()) return 0;
    }
    offset += sizeof id + algorithm->digestSize;
  }
  const uint32_t data_size = load_le32(start + offset);
  if (event.EventType == 0 && data_size == 0) return 0;
  return uint64_t{data_size} + offset + sizeof data_size;
}

uint64_t last_event_size(const firmware_log& log) {
  if (log.format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2) {
    const algorithm_list algorithms = declared_algorithms(log);
    // The Spec ID event itself is in the old format.
    if (log.last_event != log.start || algorithms.empty()) {
      return agile_event_size(record_at<TCG_PCR_EVENT2>(log.last_event), algorithms);
    }
  }
  return uint64_t{record_at<TCG_PCR_EVENT>(log.last_event).EventSize} + sizeof(TCG_PCR_EVENT);
}

bool measure_log(const firmware_log& log, uint32_t& size) {
  size = 0;
  if (log.last_event == 0) return log.start <= highest_end;
  if (log.last_event < log.start || log.last_event > highest_end) return false;
  const uint64_t end = log.last_event + last_event_size(log);
  size = static_cast<uint32_t>(end - log.start);
  return end <= highest_end;
}

bool measure_final_events(const firmware_log& log, uint32_t& size) {
  size = 0;
  if (log.format != EFI_TCG2_EVENT_LOG_FORMAT_TCG_2) return true;
  const auto* table = static_cast<const EFI_TCG2_FINAL_EVENTS_TABLE*>(
      stub_config_table_find(EFI_TCG2_FINAL_EVENTS_TABLE_GUID));
  const uint32_t count = table != nullptr ? static_cast<uint32_t>(table->NumberOfEvents) : 0;
  if (count == 0) return true;

  const algorithm_list algorithms = declared_algorithms(log);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t event = address_of(table + 1) + size;
    const uint64_t event_size = agile_event_size(record_at<TCG_PCR_EVENT2>(event), algorithms);
    if (event_size == 0) break;
    if (event + event_size > highest_end) return false;
    size += static_cast<uint32_t>(event_size);
  }
  return true;
}

}  // namespace

void stub_tpm_event_log_install() {
  EFI_TCG2_PROTOCOL* tcg2;
  if (stub_locate_protocol(EFI_TCG2_PROTOCOL_GUID, &tcg2) != EFI_SUCCESS) return;
  firmware_log log{};
  if (!find_log(tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, log) &&
      !find_log(tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2, log)) {
    return;
  }

  uint32_t log_size;
  uint32_t final_events_size;
  if (!measure_log(log, log_size) || !measure_final_events(log, final_events_size)) return;

  stub_tpm_log_table* table;
  if (stub_pool_alloc(EfiACPIReclaimMemory, log_size + sizeof *table, &table) != EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "Unable to allocate memory for event log\n");
    return;
  }
  memset(table, 0, log_size + sizeof *table);
  table->log_size = log_size;
  table->final_events_size = final_events_size;
  table->format = log.format;
  memcpy(reinterpret_cast<uint8_t*>(table) + offsetof(stub_tpm_log_table, log),
         &record_at<uint8_t>(log.start), log_size);
  stub_config_table_install_or_free(stub_tpm_log_table_guid, table);
}
