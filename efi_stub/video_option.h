// The display mode that "video=efifb:" asks for.
#pragma once

#include <cstdint>

enum stub_video_request_kind : uint32_t {
  stub_video_req_none,
  stub_video_req_mode,        // "mode=N"
  stub_video_req_resolution,  // "WxH", perhaps followed by "-rgb", "-bgr" or "-DEPTH"
  stub_video_req_auto,        // "auto": the largest
  stub_video_req_list,        // "list": show them all, and change nothing
};

constexpr int32_t stub_any_pixel_format = -1;
constexpr uint8_t stub_any_depth = 0;

// Only the fields of its kind have a meaning.
struct stub_video_request {
  stub_video_request_kind kind;
  union {
    uint32_t mode_number;
    uint32_t width;
  };
  uint32_t height;
  int32_t pixel_format;
  uint8_t depth;
};

extern stub_video_request stub_requested_video;

// Reads comma-separated requests into stub_requested_video. The last well-formed one wins.
void stub_parse_efifb_option(const char* text);
