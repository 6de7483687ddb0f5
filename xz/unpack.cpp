#include "xz/unpack.h"

#include "xz/container.h"
#include "xz/crc32.h"

namespace {

const char* message_for(xzd_result failure) {
  switch (failure) {
    case xzd_result::out_of_memory: return "XZ decompressor ran out of memory";
    case xzd_result::not_xz: return "Input is not in the XZ format (wrong magic bytes)";
    case xzd_result::unsupported:
      return "Input was encoded with settings that are not supported by this XZ decoder";
    case xzd_result::corrupt:
    case xzd_result::no_progress: return "XZ-compressed data is corrupt";
    default: return "Bug in the XZ decompressor";
  }
}

xzd_result decode(xzd_buffers buffers) {
  xzd_stream_state* state = xzd_create(xzd_mode::one_call, 0);
  if (state == nullptr) return xzd_result::out_of_memory;
  const xzd_result result = xzd_stream_decode(*state, buffers);
  xzd_destroy(*state);
  return result;
}

}  // namespace

int xzd_unpack_buffer(const uint8_t* in, uint32_t in_size, uint8_t* out, xzd_error_fn error_fn) {
  xzd_crc32_table_build();
  const xzd_result result = decode({.input = in,
                                    .input_pos = 0,
                                    .input_size = in_size,
                                    .output = out,
                                    .output_pos = 0,
                                    .output_size = UINT32_MAX});
  if (result == xzd_result::end) return 0;
  error_fn(message_for(result));
  return -1;
}
