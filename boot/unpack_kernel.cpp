// The decompression driver, called by boot_fixup_point.
#include <cstdint>

#include "boot/console.h"
#include "image/offset_table.h"
#include "runtime/address.h"
#include "xz/unpack.h"

// Decodes the payload to `out`, working in [heap_start, heap_end). The offset table must have been
// relocated and the zero-initialised area cleared. Returns 0; a failure halts in boot_fatal.
extern "C" int boot_unpack_kernel(uint32_t out, uint32_t heap_start, uint32_t heap_end,
                                  uint32_t machine_id) {
  const boot_offset_slots& table = boot_offset_table;
  *table.boot_out_base = out;
  *table.boot_heap_base = heap_start;
  *table.boot_heap_limit = heap_end;
  *table.boot_machine_id = machine_id;

  boot_console_write("Uncompressing Kelvo...");
  const auto size = static_cast<uint32_t>(table.boot_payload_end - table.boot_payload_start);
  xzd_unpack_buffer(table.boot_payload_start, size, pointer_to<uint8_t>(out), table.boot_fatal);
  boot_console_write(" done, booting the kernel.\n");
  return 0;
}
