/*
 * Runs a decoder over input and output handed out in bounded pieces, until it returns something
 * other than needs_more. The stream decoder goes into that loop as it is. The chunk decoder is
 * wrapped, because the wrapper has to reset it first and turn a stalled call into a result that
 * ends the loop.
 */
#include "tests/xz/decoding.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "xz/chunk.h"
#include "xz/container.h"

namespace {

template <typename Decode>
Decoded feed_pieces(const Bytes& input, size_t room, const Feed& feed, Decode decode) {
  const std::unique_ptr<xzd_stream_state, void (*)(xzd_stream_state*)> state(
      xzd_create(feed.mode, feed.window_limit), [](xzd_stream_state* it) { xzd_destroy(*it); });
  if (state == nullptr) return {.result = xzd_result::out_of_memory};

  Decoded decoded{.result = xzd_result::needs_more};
  while (decoded.result == xzd_result::needs_more) {
    // Clamped to what is left: 10 bytes in pieces of 4 go as 4, 4 and 2 if all are consumed, and
    // later pieces are empty.
    const auto in_size =
        std::min<uint32_t>(feed.input_piece, uint32_t(input.size() - decoded.consumed));
    const auto out_size =
        std::min<uint32_t>(feed.output_piece, uint32_t(room - decoded.output.size()));
    const auto in = std::make_unique<uint8_t[]>(in_size);
    const auto out = std::make_unique<uint8_t[]>(out_size);
    std::copy_n(input.data() + decoded.consumed, in_size, in.get());

    xzd_buffers buffers{in.get(), 0, in_size, out.get(), 0, out_size};
    decoded.result = decode(*state, buffers);
    // Bytes the decoder left unread are not counted, so the next piece offers them again.
    decoded.consumed += buffers.input_pos;
    decoded.output.insert(decoded.output.end(), out.get(), out.get() + buffers.output_pos);
  }
  return decoded;
}

}  // namespace

Decoded decode_stream(const Bytes& stream, size_t room, const Feed& feed) {
  return feed_pieces(stream, room, feed, xzd_stream_decode);
}

Decoded decode_raw_chunks(const Bytes& chunks, size_t room, const Feed& feed) {
  bool started = false;
  return feed_pieces(chunks, room, feed, [&](xzd_stream_state& state, xzd_buffers& buffers) {
    xzd_result result = xzd_result::needs_more;
    // Only the first call resets; a failed reset is returned without decoding.
    if (!std::exchange(started, true)) result = xzd_chunk_reset(*state.chunk, feed.window_limit);
    if (result == xzd_result::needs_more) result = xzd_chunk_decode(*state.chunk, buffers);

    // Without this, a call that moves no byte would be repeated forever. One-call mode has already
    // been given everything, so a second call could not help.
    const bool stuck =
        feed.mode == xzd_mode::one_call || buffers.input_pos + buffers.output_pos == 0;
    return result == xzd_result::needs_more && stuck ? xzd_result::no_progress : result;
  });
}
