// The only absolute addresses in the image. The start-up code adds the load offset to every slot
// before the decompression driver runs; until then nothing may read the table.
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
