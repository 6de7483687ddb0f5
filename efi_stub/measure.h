// Measured boot, into PCR 9. It covers the load options and a provider's initial RAM disk, but not
// the files that "initrd=" and "dtb=" name.
#pragma once

#include <cstdint>

#include "uefi/base.h"

enum stub_measure_event : uint32_t { stub_measure_event_initrd, stub_measure_event_load_options };

// Has the firmware hash the range, extend the PCR and log a tagged event. Returns EFI_UNSUPPORTED
// silently when there is no TPM, and warns about any other failure.
EFI_STATUS stub_tpm_measure_event(uint32_t address, uint32_t length, stub_measure_event event);
