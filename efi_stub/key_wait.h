#pragma once

#include <cstdint>

#include "uefi/console.h"

// Waits for a key on the console. Returns EFI_TIMEOUT when none came in time, and EFI_UNSUPPORTED
// when the console has no input.
[[nodiscard]] EFI_STATUS stub_key_wait_timeout(uint32_t microseconds, EFI_INPUT_KEY* key);
