// The stub's messages on the firmware's console. Nothing here allocates memory.
#pragma once

#include <cstdint>

#include "uefi/base.h"

// A message starts with one of these: stub_log_print(STUB_ERROR "Failed to read file\n").
#define STUB_LEVEL "\001"
#define STUB_ERROR STUB_LEVEL "3ERROR: "
#define STUB_WARNING STUB_LEVEL "4WARNING: "
#define STUB_INFO STUB_LEVEL "6"
#define STUB_DEBUG STUB_LEVEL "7DEBUG: "

// Messages whose level is below this one are shown.
constexpr int32_t stub_console_level_quiet = 4;
constexpr int32_t stub_console_level_default = 7;
constexpr int32_t stub_console_level_debug = 10;
extern int32_t stub_console_level;

// Formats as stub_format does. A message with a level is shown behind "EFI stub: " if the console
// level lets it; one without, or with 'c' for a level, is always shown as it is.
// Returns the text's length, 0 when it was hidden, or -1 when it was cut at 255 bytes.
int stub_log_print(const char* format, ...);

// Puts CR before each LF. A byte that starts no valid sequence is shown as Latin-1.
void stub_console_write_utf8(const char* text);

EFI_STATUS stub_console_write_utf16(const CHAR16* text);
