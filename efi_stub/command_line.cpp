#include "efi_stub/command_line.h"

#include <span>

#include "efi_stub/console.h"
#include "efi_stub/firmware.h"
#include "efi_stub/format.h"
#include "efi_stub/measure.h"
#include "efi_stub/options.h"
#include "efi_stub/text.h"
#include "efi_stub/unicode.h"
#include "runtime/address.h"

namespace {

// How many bytes of UTF-8 the command line takes from `units`.
uint32_t command_line_length(std::span<const CHAR16> units) {
  uint32_t length = 0;
  uint32_t cut = 0;
  bool in_quotes = false;
  for (uint32_t i = 0; i < units.size() && units[i] != 0 && units[i] != '\n'; ++i) {
    const CHAR16 unit = units[i];
    if (unit == '"') in_quotes = !in_quotes;
    if (unit < 0x80 && stub_is_space(static_cast<char>(unit)) && !in_quotes) cut = length;

    if (stub_is_high_surrogate(unit)) {
      // Left out at the very end, where converting it would look beyond the options.
      if (i + 1 == units.size()) break;
      if (stub_is_low_surrogate(units[i + 1])) {
        ++i;
        ++length;
      }
    }
    length += stub_utf8_length(unit);

    if (length > stub_command_line_max) {
      stub_log_print(STUB_ERROR "Command line is too long: truncated to %d bytes\n", cut);
      return cut;
    }
  }
  return length;
}

}  // namespace

char* stub_load_options_to_cmdline(const EFI_LOADED_IMAGE_PROTOCOL& image, int32_t* size) {
  const auto* options = static_cast<const CHAR16*>(image.LoadOptions);
  const uint32_t options_size = options != nullptr ? image.LoadOptionsSize : 0;
  if (options_size != 0) {
    stub_tpm_measure_event(address_of(options), options_size, stub_measure_event_load_options);
  }

  const uint32_t length = command_line_length({options, options_size / sizeof(CHAR16)});
  char* line;
  if (stub_pool_alloc(EfiLoaderData, length + 1, &line) != EFI_SUCCESS) return nullptr;
  stub_format(line, length + 1, "%.*ls", length, options);
  *size = static_cast<int32_t>(length + 1);
  return line;
}

void stub_load_options_hook(const void** /*options*/, uint32_t* /*size*/) {}
