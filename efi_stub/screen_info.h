// The table that describes the frame buffer to the kernel.
#pragma once

#include <cstdint>

#include "uefi/graphics.h"

constexpr EFI_GUID stub_screen_info_table_guid = {
    0xE03FC20A, 0x85DC, 0x406E, {0xB9, 0x0E, 0x4A, 0xB5, 0x02, 0x37, 0x1D, 0x95}};

// The bits of a pixel that one colour takes.
struct stub_colour_field {
  uint8_t size;
  uint8_t position;
};

// Packed: the last two words are not aligned. Fields that are named for their offset stay zero.
struct [[gnu::packed, gnu::aligned(4)]] stub_screen_info {
  uint8_t unused_00[15];
  uint8_t display_kind;
  uint8_t unused_10[2];
  uint16_t width;
  uint16_t height;
  uint16_t bits_per_pixel;
  uint32_t base_low;
  uint32_t size;
  uint8_t unused_20[4];
  uint16_t line_length;  // In bytes.
  stub_colour_field red;
  stub_colour_field green;
  stub_colour_field blue;
  stub_colour_field reserved;
  uint8_t unused_2e[4];
  uint16_t always_one;
  uint8_t unused_34[2];
  uint32_t capabilities;
  uint32_t base_high;
  uint8_t unused_3e[2];
};
static_assert(offsetof(stub_screen_info, display_kind) == 0x0F);
static_assert(offsetof(stub_screen_info, width) == 0x12);
static_assert(offsetof(stub_screen_info, base_low) == 0x18);
static_assert(offsetof(stub_screen_info, line_length) == 0x24);
static_assert(offsetof(stub_screen_info, red) == 0x26);
static_assert(offsetof(stub_screen_info, always_one) == 0x32);
static_assert(offsetof(stub_screen_info, capabilities) == 0x36);
static_assert(offsetof(stub_screen_info, base_high) == 0x3A);
static_assert(sizeof(stub_screen_info) == 64);

// Returns a zeroed record that is already installed, or null.
[[nodiscard]] stub_screen_info* stub_screen_info_alloc();

// The boot sequence's way to stub_screen_info_alloc.
[[nodiscard]] stub_screen_info* stub_screen_info_forwarder();

// Removes the table and frees the record. Does nothing for null.
void stub_screen_info_free(stub_screen_info* record);

// Describes the current mode in a zeroed record.
void stub_screen_info_fill(stub_screen_info& record, const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode);

// The lowest set bit of `mask`, and the span from there through the highest. Both 0 for no bits.
void stub_mask_position_width(uint32_t mask, uint8_t* position, uint8_t* width);
