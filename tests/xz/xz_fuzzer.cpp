// Decodes arbitrary bytes in one call and again in pieces. The sanitizers watch both runs, and the
// two must agree on whether the data is good and on what it decodes to.
//
// The first byte picks the layer that the rest is aimed at, since few mutations would get past the
// container's CRCs by themselves. The second picks the pieces.
#include <cstdlib>

#include "tests/xz/boot_heap.h"
#include "tests/xz/decoding.h"
#include "tests/xz/hand_made.h"

namespace {

constexpr size_t room = 0x3000;
constexpr uint32_t window = 0x1000;

void compare_modes(decltype(decode_stream) decode, const Bytes& input, uint8_t choice) {
  const Feed pieces{.mode = choice % 2 == 0 ? xzd_mode::fixed_window : xzd_mode::window_on_demand,
                    .input_piece = 1 + 3U * (choice / 2 % 16),
                    .output_piece = 1U << choice / 32,
                    .window_limit = window};
  const Decoded whole = decode(input, room, {.mode = xzd_mode::one_call, .window_limit = window});
  const Decoded pieced = decode(input, room, pieces);
  if (heap_words.live_blocks != 0) std::abort();
  if (pieced.result == xzd_result::window_over_limit) return;

  const bool good = whole.result == xzd_result::end;
  if (good != (pieced.result == xzd_result::end)) std::abort();
  if (good && (whole.output != pieced.output || whole.consumed != pieced.consumed)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const BootHeap heap;
  if (size < 3 || size > 1000) return 0;
  const Bytes body(data + 2, data + size);
  const auto as_stream = [&](const Bytes& stream) {
    compare_modes(decode_stream, stream, data[1]);
  };
  const auto as_chunks = [&](const Bytes& raw) { compare_modes(decode_raw_chunks, raw, data[1]); };

  // A window that is about to wrap, so that most distances are valid.
  static const Bytes history = stored_chunk(0x01, noise(window - 50));
  switch (data[0] % 6) {
    case 0: as_stream(slice(assemble({}), 0, 12) + body); break;
    case 1: as_stream(assemble({.block_fields = body})); break;
    case 2: as_stream(assemble({.index_fields = body})); break;
    case 3: as_stream(assemble({.block_fields = {0x01, 7, 0, 0x21, 1, 0}, .chunks = body})); break;
    case 4: as_chunks(body); break;
    default: as_chunks(history + lzma_chunk(0xC0, 20U * data[0] + 1, body, body[0]) + Bytes{0});
  }
  return 0;
}
