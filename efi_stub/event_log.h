// A copy of the firmware's TPM event log that outlives boot services.
#pragma once

#include <cstdint>

#include "uefi/base.h"

constexpr EFI_GUID stub_tpm_log_table_guid = {
    0xB7799CB0, 0xECA2, 0x4943, {0x96, 0x67, 0x1F, 0xAE, 0x07, 0xB7, 0x47, 0xFA}};

struct stub_tpm_log_table {
  uint32_t log_size;
  uint32_t final_events_size;  // How much of the firmware's final-events table the copy has too.
  uint8_t format;              // EFI_TCG2_EVENT_LOG_FORMAT_*
  uint8_t log[3];              // The log starts here, so three zero bytes follow it.
};
static_assert(offsetof(stub_tpm_log_table, final_events_size) == 4);
static_assert(offsetof(stub_tpm_log_table, format) == 8 && offsetof(stub_tpm_log_table, log) == 9);
static_assert(sizeof(stub_tpm_log_table) == 12);

// Installs the table, in the crypto-agile format if the firmware has that. Without a TPM, or with
// a log whose sizes cannot be true, there is no table.
void stub_tpm_event_log_install();
