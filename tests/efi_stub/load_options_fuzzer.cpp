// Feeds arbitrary load options through the command line, the option parser and the file scan.
#include <cstdlib>

#include "efi_stub/command_line.h"
#include "efi_stub/files.h"
#include "efi_stub/firmware.h"
#include "efi_stub/options.h"
#include "efi_stub/pages.h"
#include "tests/support/fake_firmware.h"

namespace {

// Bytes below 0x80 stand for themselves, and those from 0xF0 on for the unit in the next two. The
// others spell what mutations would be slow to find.
std::u16string expand(const uint8_t* data, size_t size) {
  // Exactly sixteen entries, to match the modulo 16 that picks one: 0x81 gives "disk:" and 0x8E
  // the 250 letters. Five of those in a row are enough to pass the 1024-byte limit of the line.
  static const std::u16string words[] = {u"initrd=",
                                         u"disk:",
                                         u"efi=",
                                         u"video=efifb:",
                                         u"mode=",
                                         u"640x480-",
                                         u"debug",
                                         u" ",
                                         u"\"",
                                         u"a",
                                         u"\xD800",
                                         u"\xDC00",
                                         u"é",
                                         u"€",
                                         std::u16string(250, 'n'),
                                         std::u16string(100, u'€')};
  std::u16string options;
  for (size_t i = 0; i < size; ++i) {
    // A spelled-out unit takes two more bytes, high byte first: F0 D8 00 gives 0xD800. Where fewer
    // than two follow, the byte picks a word instead, so F7 at the very end is a space.
    if (data[i] >= 0xF0 && i + 2 < size) {
      options += static_cast<char16_t>(data[i + 1] << 8 | data[i + 2]);
      i += 2;
    } else {
      options += data[i] < 0x80 ? std::u16string(1, data[i]) : words[data[i] % 16];
    }
  }
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One byte grows to 250 units at most, so this bounds the options at 50,000 units.
  if (size > 200) return 0;
  FakeFirmware firmware;
  firmware.files = {{u"a", {Bytes(3000)}}, {u"disk:a", {Bytes(5000)}}, {u"", {}}};
  firmware.set_load_options(expand(data, size));
  // Inputs of odd length report one byte less, so that options can also end in the middle of a
  // unit.
  if (size % 2 != 0) --firmware.image.LoadOptionsSize;

  int32_t line_size = 0;
  char* line = stub_load_options_to_cmdline(firmware.image, &line_size);
  // The size counts the terminator, which leaves room for 1023 bytes of text.
  if (line_size > 1024 || static_cast<int32_t>(strlen(line)) >= line_size) std::abort();
  if (stub_options_parse(line) != EFI_SUCCESS) std::abort();
  stub_pool_free(line);

  uint32_t address = 0;
  uint32_t bytes = 0;
  // The 14 is the length of "initrd=" in bytes, seven units of two. Failure is a legitimate
  // result, as an input need not name an existing file; only success hands over pages to free.
  if (stub_load_files_from_option(firmware.image, u"initrd=", 14, 0, UINT32_MAX, &address,
                                  &bytes) == EFI_SUCCESS) {
    stub_free_pages(bytes, address);
  }
  // Holds on success and failure alike, which is why the line and the pages are given back above.
  if (!firmware.pool.empty() || !firmware.pages().empty() || firmware.open_handles != 0) {
    std::abort();
  }
  return 0;
}
