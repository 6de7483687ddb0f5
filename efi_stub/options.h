// The options that the stub itself acts on. The kernel gets the whole command line regardless.
#pragma once

#include <cstdint>

#include "uefi/base.h"

constexpr uint32_t stub_command_line_max = 1023;

extern bool stub_flag_noinitrd;
extern bool stub_flag_novamap;  // Runtime services stay at their physical addresses.
extern bool stub_flag_disable_pci_dma;

// Accepted and recorded, but nothing depends on them.
extern bool stub_flag_nokaslr;
extern bool stub_flag_nochunk;
extern bool stub_efi_flag0;

bool stub_efi_flag0_is_clear();

// Sets the flags above, the console level and the video request from `line`, which may be null.
// Unknown options are skipped and "--" ends them. Fails only for lack of memory.
[[nodiscard]] EFI_STATUS stub_options_parse(const char* line);

// Cuts one argument off the line, in place, and returns what is left of the line. White space
// within double quotes does not end it, and quotes around it or around its value are removed.
// `value` becomes null when there is no '='.
char* stub_next_argument(char* cursor, const char** name, const char** value);

// Whether `word` is a whole item of the comma-separated `list`.
bool stub_option_list_contains(const char* list, const char* word);
