#include "efi_stub/options.h"

#include <cstring>

#include "efi_stub/console.h"
#include "efi_stub/firmware.h"
#include "efi_stub/text.h"
#include "efi_stub/video_option.h"

bool stub_flag_noinitrd = false;
bool stub_flag_novamap = false;
bool stub_flag_disable_pci_dma = false;
bool stub_flag_nokaslr = true;
bool stub_flag_nochunk = false;
bool stub_efi_flag0 = false;

namespace {

void apply_efi_items(const char* list) {
  stub_flag_nochunk = stub_option_list_contains(list, "nochunk");
  if (stub_option_list_contains(list, "novamap")) stub_flag_novamap = true;
  stub_efi_flag0 = false;
  if (stub_option_list_contains(list, "disable_early_pci_dma")) stub_flag_disable_pci_dma = true;
  if (stub_option_list_contains(list, "no_disable_early_pci_dma")) {
    stub_flag_disable_pci_dma = false;
  }
  if (stub_option_list_contains(list, "debug")) stub_console_level = stub_console_level_debug;
}

void apply_option(const char* name, const char* value) {
  if (strcmp(name, "nokaslr") == 0) {
    stub_flag_nokaslr = true;
  } else if (strcmp(name, "quiet") == 0) {
    stub_console_level = stub_console_level_quiet;
  } else if (strcmp(name, "noinitrd") == 0) {
    stub_flag_noinitrd = true;
  } else if (strcmp(name, "efi") == 0 && value != nullptr) {
    apply_efi_items(value);
  } else if (strcmp(name, "video") == 0 && value != nullptr && stub_take_prefix(value, "efifb:")) {
    stub_parse_efifb_option(value);
  }
}

}  // namespace

bool stub_efi_flag0_is_clear() { return !stub_efi_flag0; }

EFI_STATUS stub_options_parse(const char* line) {
  if (line == nullptr) return EFI_SUCCESS;
  const auto length = static_cast<uint32_t>(strnlen(line, stub_command_line_max));
  char* copy;
  const EFI_STATUS status = stub_pool_alloc(EfiLoaderData, length + 1, &copy);
  if (status != EFI_SUCCESS) return status;
  memcpy(copy, line, length);
  copy[length] = '\0';

  for (char* cursor = stub_skip_spaces(copy); *cursor != '\0';) {
    const char* name;
    const char* value;
    cursor = stub_next_argument(cursor, &name, &value);
    if (value == nullptr && strcmp(name, "--") == 0) break;
    apply_option(name, value);
  }
  stub_pool_free(copy);
  return EFI_SUCCESS;
}

char* stub_next_argument(char* cursor, const char** name, const char** value) {
  bool in_quotes = *cursor == '"';
  bool drop_closing_quote = in_quotes;
  char* const start = in_quotes ? cursor + 1 : cursor;

  char* equals = nullptr;
  char* end = start;
  for (; *end != '\0' && (in_quotes || !stub_is_space(*end)); ++end) {
    if (*end == '=' && equals == nullptr && end != start) equals = end;
    if (*end == '"') in_quotes = !in_quotes;
  }

  *name = start;
  *value = nullptr;
  if (equals != nullptr) {
    *equals = '\0';
    *value = equals + 1;
    if (stub_take_char(*value, '"')) drop_closing_quote = true;
  }
  if (drop_closing_quote && end != start && end[-1] == '"') end[-1] = '\0';
  if (*end != '\0') *end++ = '\0';
  return stub_skip_spaces(end);
}

bool stub_option_list_contains(const char* list, const char* word) {
  for (; *list != '\0'; list = stub_next_item(list)) {
    if (stub_item_is(list, word)) return true;
  }
  return false;
}
