/*
 * Turns a comma-separated option into one stored request, which each later well-formed item
 * overwrites. The keywords are tried first, and whatever matches none of them is read as a
 * resolution. A malformed item is skipped without touching what an earlier one stored.
 */
#include "efi_stub/video_option.h"

#include "efi_stub/numbers.h"
#include "efi_stub/text.h"
#include "uefi/graphics.h"

stub_video_request stub_requested_video;

namespace {

bool take_decimal(const char*& cursor, uint32_t& value) {
  if (!stub_is_digit(*cursor)) return false;
  value = static_cast<uint32_t>(stub_parse_u64(cursor, &cursor, 10));
  return true;
}

void parse_mode_number(const char* number) {
  const auto mode = static_cast<uint32_t>(stub_parse_u64(number, &number, 0));
  if (!stub_item_ends(number)) return;
  stub_requested_video.kind = stub_video_req_mode;
  stub_requested_video.mode_number = mode;
}

void parse_resolution(const char* item) {
  uint32_t width;
  uint32_t height;
  if (!take_decimal(item, width) || !stub_take_char(item, 'x') || !take_decimal(item, height)) {
    return;
  }

  int32_t pixel_format = stub_any_pixel_format;
  uint32_t depth = stub_any_depth;
  if (stub_take_prefix(item, "-rgb")) {
    pixel_format = PixelRedGreenBlueReserved8BitPerColor;
  } else if (stub_take_prefix(item, "-bgr")) {
    // "-16" sets the depth, while a dash with no digit after it rejects the item.
    pixel_format = PixelBlueGreenRedReserved8BitPerColor;
  } else if (stub_take_char(item, '-') && !take_decimal(item, depth)) {
    return;
  }
  // Nothing is stored before this check, so "800x600-rgbz" leaves the earlier request alone.
  if (!stub_item_ends(item)) return;

  stub_requested_video = {.kind = stub_video_req_resolution,
                          .width = width,
                          .height = height,
                          .pixel_format = pixel_format,
                          .depth = static_cast<uint8_t>(depth)};
}

}  // namespace

void stub_parse_efifb_option(const char* text) {
  for (; *text != '\0'; text = stub_next_item(text)) {
    if (stub_item_is(text, "auto")) {
      stub_requested_video.kind = stub_video_req_auto;
    } else if (stub_item_is(text, "list")) {
      // On a match the next test moves `text` past "mode=", so the parser starts at the number.
      stub_requested_video.kind = stub_video_req_list;
    } else if (stub_take_prefix(text, "mode=")) {
      parse_mode_number(text);
    } else {
      parse_resolution(text);
    }
  }
}
