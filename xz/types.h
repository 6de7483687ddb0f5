// The vocabulary that every stage of the decoder shares.
#pragma once

#include <cstdint>
#include <optional>

enum class xzd_result : uint32_t {
  needs_more = 0,         // Nothing is wrong: the input or the room ran out.
  end = 1,                // The data ended where it should.
  out_of_memory = 3,      // The boot heap refused a window.
  window_over_limit = 4,  // A dictionary exceeds what xzd_create was told.
  not_xz = 5,             // The magic bytes are missing.
  unsupported = 6,        // Valid .xz, but outside what this decoder offers.
  corrupt = 7,
  no_progress = 8,
};

enum class xzd_mode : uint32_t {
  one_call = 0,          // The whole stream at once; the output area doubles as the window.
  fixed_window = 1,      // Many calls; the window is allocated at creation.
  window_on_demand = 2,  // Many calls; the window grows to what block headers ask for.
};

// The input and output of one call. Stages read and write at the positions and advance them.
//
// `output_size` may be 0xFFFFFFFF for "unbounded", so `output + output_size` can wrap: bounds are
// always tested on positions.
struct xzd_buffers {
  const uint8_t* input;
  uint32_t input_pos;
  uint32_t input_size;
  uint8_t* output;
  uint32_t output_pos;
  uint32_t output_size;
};

constexpr uint32_t xzd_input_left(const xzd_buffers& buffers) {
  return buffers.input_size - buffers.input_pos;
}

constexpr uint32_t xzd_output_room(const xzd_buffers& buffers) {
  return buffers.output_size - buffers.output_pos;
}

// What one step of a state machine yields: the result that ends the call, or xzd_go_on.
using xzd_step = std::optional<xzd_result>;
constexpr std::nullopt_t xzd_go_on = std::nullopt;
