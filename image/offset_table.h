// How C++ code outside the stub finds its variables and the payload. The slots point at the wrong
// places until boot_fixup_point has relocated them.
#pragma once

#include <cstdint>

struct boot_offset_slots {
  const uint8_t* boot_payload_end;
  uint32_t* xzd_heap_cursor;
  const uint8_t* boot_payload_start;
  int32_t* xzd_heap_live_blocks;
  uint32_t* xzd_crc32_table;
  uint32_t* boot_heap_limit;
  void (*boot_fatal)(const char* message);
  uint32_t* boot_out_base;
  uint32_t* boot_machine_id;
  uint32_t* boot_heap_base;
};

extern "C" const boot_offset_slots boot_offset_table;
