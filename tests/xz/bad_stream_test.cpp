/*
 * Feeds the decoder damaged, unusual and truncated streams and checks the exact result for each.
 * Most streams are described field by field as a HandMade, turned into bytes by assemble and run
 * through decode_stream, often in more than one mode. Other tests call xzd_stream_decode directly
 * to follow its state from call to call, drive the symbol decoder at its limit, or check the
 * messages from xzd_unpack_buffer. Nearly all of them need a live BootHeap while the decoder runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tests/support/xz_command.h"
#include "tests/xz/boot_heap.h"
#include "tests/xz/decoding.h"
#include "tests/xz/hand_made.h"
#include "xz/container.h"
#include "xz/lzma.h"
#include "xz/unpack.h"

namespace {

using enum xzd_mode;
using enum xzd_result;

// The bits of a first symbol: the literal 'A', and matches of length 2.
const Bytes literal_a = range_code("0 01000001");
// A match (1) that is no repeat (0), then the length code 0000 for 2 bytes, then distance slot 3.
// Slots below 4 are the distance itself, stored less one, so this reaches 4 back.
const Bytes match_4_back = range_code("10 0000 000011");
// Slot 4 starts at a stored distance of 4 and has one extra bit, here 0, so this reaches 5 back,
// one byte before the start of "abcd".
const Bytes match_5_back = range_code("10 0000 000100 0");
// Control byte 0x01 is a stored chunk that also resets the dictionary, so chunks behind it have a
// window of four bytes to refer to.
const Bytes abcd = stored_chunk(0x01, bytes_of("abcd"));

// Without a check, which would refuse wrong bytes even if the decoder did not.
HandMade with_chunks(const Bytes& chunks, std::string_view decoded = "A") {
  // The zero byte behind the chunks is LZMA2's end marker.
  return {.stream_flags = {0, 0}, .decoded = bytes_of(decoded), .chunks = chunks + Bytes{0}};
}

// Data whose only match lies `distance` back, under a header that declares a 4 KiB dictionary.
HandMade with_match_at(size_t distance) {
  const Bytes start = noise(100);
  // The zeros between the two copies of the noise set the distance: 3996 of them for 4096. A
  // distance below 100 would make the subtraction wrap around.
  const Bytes data = start + Bytes(distance - start.size()) + start;
  // Raw output is just the chunks with their end marker. The 8 KiB dictionary lets xz find matches
  // that are too far back for the declared one.
  return {.decoded = data, .chunks = xz_compress(data, {"--format=raw", "--lzma2=dict=8K"})};
}

struct Case {
  const char* name;
  HandMade stream;
  xzd_result result;
};

// The sizes in the cases belong to the default block, which holds "hello": 5 bytes decoded and 9
// compressed. With a block header of 12 bytes and a check of 4, its unpadded size in the index is
// 25. Cases that name a size are one off in either direction, so that an inexact comparison shows.
std::vector<Case> hand_made_cases() {
  // Seven bits per byte, lowest first: 5, eight groups of zeros, and then 2 << 63, which drops out
  // of 64 bits. A decoder that ignored the length would read the correct 5 and accept the index.
  const Bytes five_in_ten_bytes = Bytes{0x85} + Bytes(8, 0x80) + Bytes{2};
  // The last argument of some LZMA chunks is the properties byte, (pb * 5 + lp) * 9 + lc. So 184
  // is lc 4 with pb 4, 13 is lc 4 with lp 1, and 225 is pb 5. LZMA2 allows lc and lp to add up to
  // 4 at most, and pb to be at most 4. The index padding case decodes 200 bytes because that size
  // takes two bytes to write, which leaves the index in need of padding.
  return {
      {"the defaults", {}, end},
      {"no check", {.stream_flags = {0, 0}}, end},
      {"wrong magic", {.magic = {0xFD, '7', 'z', 'X', 'Z', 1}}, not_xz},
      {"header CRC, tested before the flags", {.stream_flags = {0, 4}, .wrong_crc = 1}, corrupt},
      {"reserved stream flag", {.stream_flags = {1, 1}}, unsupported},
      {"check type 2", {.stream_flags = {0, 2}}, unsupported},

      {"block header CRC", {.wrong_crc = 2}, corrupt},
      {"three filters", {.block_fields = {0x02, 7, 0, 7, 0, 0x21, 1, 0}}, unsupported},
      {"reserved block flag", {.block_fields = {0x20, 0x21, 1, 0}}, unsupported},
      {"exact sizes", {.block_fields = {0xC0, 9, 5, 0x21, 1, 0}}, end},
      {"compressed size too small", {.block_fields = {0x40, 8, 0x21, 1, 0}}, corrupt},
      {"compressed size too large", {.block_fields = {0x40, 10, 0x21, 1, 0}}, corrupt},
      {"uncompressed size too small", {.block_fields = {0x80, 4, 0x21, 1, 0}}, corrupt},
      {"uncompressed size too large", {.block_fields = {0x80, 6, 0x21, 1, 0}}, corrupt},
      {"size not in its shortest form", {.block_fields = {0x40, 0x89, 0, 0x21, 1, 0}}, corrupt},
      {"size runs into the CRC", {.block_fields = {0x40, 0x89, 0x80}}, corrupt},
      {"no room for the first filter", {.block_fields = {0x41, 9, 7}}, unsupported},
      {"another branch filter", {.block_fields = {0x01, 4, 0, 0x21, 1, 0}}, unsupported},
      {"filter with properties", {.block_fields = {0x01, 7, 4, 0x21, 1, 0}}, unsupported},
      {"no room for LZMA2", {.block_fields = {0x01, 7, 0}}, corrupt},
      {"last filter not LZMA2", {.block_fields = {0x00, 0x03, 1, 0}}, unsupported},
      {"two LZMA2 properties", {.block_fields = {0x00, 0x21, 2, 0, 0}}, unsupported},
      {"no LZMA2 property", {.block_fields = {0x00, 0x21, 1}}, corrupt},
      {"dictionary property 40", {.block_fields = {0x00, 0x21, 1, 40}}, unsupported},
      {"header padding", {.block_fields = {0x00, 0x21, 1, 0, 0, 0, 1}}, unsupported},

      {"no chunks", with_chunks({}, ""), end},
      {"an LZMA chunk", with_chunks(lzma_chunk(0xE0, 1, literal_a)), end},
      {"stored, no window yet", with_chunks(stored_chunk(0x02, {'A'})), corrupt},
      {"LZMA, no window yet", with_chunks(lzma_chunk(0xC0, 1, literal_a)), corrupt},
      {"no properties yet", with_chunks(abcd + lzma_chunk(0xA0, 1, literal_a), "abcdA"), corrupt},
      {"control 0x03", with_chunks(abcd + stored_chunk(0x03, {'A'}), "abcdA"), corrupt},
      {"lc 4, pb 4", with_chunks(lzma_chunk(0xE0, 1, literal_a, 184)), end},
      {"lc 4, lp 1", with_chunks(lzma_chunk(0xE0, 1, literal_a, 13)), corrupt},
      {"pb 5", with_chunks(lzma_chunk(0xE0, 1, literal_a, 225)), corrupt},
      {"four coded bytes", with_chunks(lzma_chunk(0xE0, 1, {0, 0, 0, 0})), corrupt},
      {"coded bytes missing", with_chunks(lzma_chunk(0xE0, 1, slice(literal_a, 0, 5))), corrupt},
      {"coded bytes left over", with_chunks(lzma_chunk(0xE0, 1, literal_a + Bytes{0})), corrupt},
      {"code left over", with_chunks(lzma_chunk(0xE0, 1, {0, 0, 0, 0, 0, 1}), {"\0", 1}), corrupt},
      {"match left over", with_chunks(abcd + lzma_chunk(0xC0, 1, match_4_back), "abcda"), corrupt},
      {"match to the start", with_chunks(abcd + lzma_chunk(0xC0, 2, match_4_back), "abcdab"), end},
      {"match before the start", with_chunks(abcd + lzma_chunk(0xC0, 2, match_5_back), "abcdxx"),
       corrupt},
      {"match across a window reset",
       with_chunks(abcd + lzma_chunk(0xE0, 2, match_4_back), "abcdab"), corrupt},
      {"match across the whole dictionary", with_match_at(4096), end},
      {"match beyond the dictionary", with_match_at(4097), corrupt},

      {"block padding", {.block_padding = 1}, corrupt},
      {"block check", {.wrong_crc = 3}, corrupt},
      {"the index spelled out", {.index_fields = Bytes{1, 25, 5}}, end},
      {"record count", {.index_fields = Bytes{2, 25, 5, 25, 5}}, corrupt},
      {"record's unpadded size", {.index_fields = Bytes{1, 26, 5}}, corrupt},
      {"record's uncompressed size", {.index_fields = Bytes{1, 25, 4}}, corrupt},
      {"ten-byte integer", {.index_fields = Bytes{1, 25} + five_in_ten_bytes}, corrupt},
      {"index padding", {.decoded = noise(200), .index_padding = 1}, corrupt},
      {"index CRC", {.wrong_crc = 4}, corrupt},
      {"footer magic", {.footer_magic = {'Y', 'Y'}}, corrupt},
      {"footer CRC", {.wrong_crc = 5}, corrupt},
      {"backward size", {.backward_size = 2}, corrupt},
      {"footer's check type", {.footer_flags = {0, 0}}, corrupt},
      {"footer's reserved flags", {.footer_flags = {1, 1}}, corrupt},
  };
}

TEST(BadStream, EachFaultHasItsResult) {
  for (const Case& c : hand_made_cases()) {
    for (const Feed& feed : {Feed{one_call}, Feed{window_on_demand, 1, 1}}) {
      const BootHeap heap;
      // 0x2000 is more than the longest decoded data here, 4197 bytes, so lack of room can't be
      // what makes a case fail.
      const Decoded decoded = decode_stream(assemble(c.stream), 0x2000, feed);
      EXPECT_EQ(decoded.result, c.result) << c.name << ", mode " << int(feed.mode);
      // Failing cases may list bytes that no decoder could produce, such as the "xx" after "abcd".
      if (c.result == end) EXPECT_EQ(decoded.output, c.stream.decoded) << c.name;
    }
  }
}

// A property p declares a dictionary of (2 | (p & 1)) << (p / 2 + 11) bytes: 6144 for 1, 64 KiB
// for 8 and 3 GiB for 39. A limit of exactly 6144 is therefore enough for property 1, and 6143 is
// not. In one call even 3 GiB passes with a limit of 0, while on demand the last two cases get
// past the limit and fail at the heap.
TEST(BadStream, WindowsAreLimitedOnlyWhereTheDecoderOwnsThem) {
  const struct {
    uint8_t property;
    Feed feed;
    xzd_result result;
  } cases[] = {
      {39, {.mode = one_call, .window_limit = 0}, end},
      {1, {.mode = fixed_window, .window_limit = 6144}, end},
      {1, {.mode = fixed_window, .window_limit = 6143}, window_over_limit},
      {1, {.mode = window_on_demand, .window_limit = 6143}, window_over_limit},
      {8, {.mode = window_on_demand, .window_limit = UINT32_MAX}, out_of_memory},
      {39, {.mode = window_on_demand, .window_limit = UINT32_MAX}, out_of_memory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    const BootHeap heap;
    const Bytes stream = assemble({.block_fields = {0x00, 0x21, 1, c.property}});
    EXPECT_EQ(decode_stream(stream, 5, c.feed).result, c.result);
    // The heap itself is still in scope, so this shows that the decoding left nothing allocated,
    // whatever its result.
    EXPECT_EQ(heap_words.live_blocks, 0);
  }
}

TEST(BadStream, OneCallThatFailsPutsThePositionsBackAndCanBeRepeated) {
  const BootHeap heap;
  const Bytes input = Bytes{0xFF} + assemble({});
  Bytes output(7);
  xzd_stream_state* state = xzd_create(one_call, 0);
  // Input starts at 1, behind a stray byte, and output at 2. A size of 6 leaves four bytes of room
  // for the five of "hello".
  xzd_buffers buffers{input.data(), 1, uint32_t(input.size()), output.data(), 2, 6};
  EXPECT_EQ(xzd_stream_decode(*state, buffers), no_progress);
  EXPECT_EQ(std::pair(buffers.input_pos, buffers.output_pos), std::pair(1U, 2U));

  // Room for exactly five bytes. The same state is used again without a reset, so the failed call
  // must have left it ready to start over.
  buffers.output_size = 7;
  EXPECT_EQ(xzd_stream_decode(*state, buffers), end);
  // The two bytes before the starting position must still be zero.
  EXPECT_EQ(output, Bytes(2) + bytes_of("hello"));
}

TEST(BadStream, TheSecondIdleCallInARowIsNoProgressAndAnErrorSticks) {
  const BootHeap heap;
  const Bytes input = assemble({.wrong_crc = 3});
  Bytes output(5);
  xzd_stream_state* state = xzd_create(fixed_window, 0x1000);
  xzd_buffers buffers{input.data(), 0, 0, output.data(), 0, 5};
  // Each entry is the input available so far and the result expected. The second call takes in a
  // byte, so the third is again the first idle one and the fourth is the second in a row. Having
  // no progress is not final: with the whole input the decoder goes on to the wrong block check,
  // and from then on it repeats that error.
  const std::pair<size_t, xzd_result> calls[] = {
      {0, needs_more},  {1, needs_more},         {1, needs_more},        {1, no_progress},
      {1, no_progress}, {input.size(), corrupt}, {input.size(), corrupt}};
  for (const auto& call : calls) {
    buffers.input_size = uint32_t(call.first);
    EXPECT_EQ(xzd_stream_decode(*state, buffers), call.second) << &call - calls;
  }
}

TEST(BadStream, NoTruncationOrBitFlipGivesWrongBytes) {
  const Bytes data = code_like(700);
  const Bytes stream = xz_compress(data, {"--arm", "--lzma2=dict=4K"});
  const BootHeap heap;
  for (const Feed& feed : {Feed{one_call}, Feed{fixed_window, 7, 13, 0x1000}}) {
    for (size_t size = 0; size < stream.size(); ++size) {
      // In one call the input is all there will be, so a stream cut short is corrupt. In the other
      // mode more could still come, and the decoder only stops making progress.
      EXPECT_EQ(decode_stream(slice(stream, 0, size), data.size(), feed).result,
                feed.mode == one_call ? corrupt : no_progress)
          << size;
    }
    for (size_t bit = 0; bit < 8 * stream.size(); ++bit) {
      // Twice the room, so that a flip that lengthens the output isn't caught merely because the
      // buffer is full.
      const Decoded decoded = decode_stream(with_bit_flipped(stream, bit), 2 * data.size(), feed);
      // A flip may go unnoticed if the output is still right.
      EXPECT_TRUE(decoded.result != end || decoded.output == data) << bit;
    }
  }
}

// Unlike a real one, this stream has no bit that doesn't matter.
TEST(BadStream, EveryBitOfTheContainerIsChecked) {
  const Bytes stream = assemble({});
  const BootHeap heap;
  for (size_t bit = 0; bit < 8 * stream.size(); ++bit) {
    EXPECT_NE(decode_stream(with_bit_flipped(stream, bit), 0x100, {one_call}).result, end) << bit;
  }
}

// A match of the greatest length and distance, with each bit as unlikely as a model can make it.
TEST(BadStream, TheLongestSymbolStaysWithinTheInputMargin) {
  // Probabilities are out of 2048 and move by a 32nd of the distance to either end, rounded down.
  // They come to rest at 31, as 31 >> 5 is 0, and at 2017, which is 31 from the top.
  constexpr uint32_t least = 31;
  constexpr uint32_t most = 2048 - least;
  const auto chunk = std::make_unique<xzd_chunk_state>();
  // At this value a 1 is as unlikely as it can be, and so costs the most input. The next line
  // makes the 0 for "no repeat" equally costly.
  std::fill_n(reinterpret_cast<xzd_probability*>(&chunk->probabilities),
              sizeof chunk->probabilities / sizeof(xzd_probability), most);
  chunk->probabilities.is_rep[0] = least;
  chunk->range = (1 << 24 >> 11) * least;  // The narrowest that a symbol can leave.
  chunk->window_stop = 1;

  // The highest code that reads as 1 (a match) and then 0 (no repeat). All later bits are then 1.
  const uint64_t step = chunk->range << 8 >> 11;
  // The code is widened by the two input bytes that decoding these two bits shifts in. The first
  // term passes the bound of the first bit, which makes it a 1. The second is the bound below
  // which the next bit is 0, and taking 1 off gives the highest code under it. That leaves the
  // code at range - 1, where input bytes of 0xFF keep it, so every later bit reads as 1.
  const uint64_t code = (step * most << 8) + (step * least << 8 >> 11) * least - 1;
  // The decoder starts with the part above the two bytes that go into the input below.
  chunk->code = uint32_t(code >> 16);
  // The address sanitizer guards its end. The margin's last byte is for the end of a run.
  Bytes input(xzd_input_margin - 1, 0xFF);
  input[0] = uint8_t(code >> 8);
  input[1] = uint8_t(code);
  chunk->source = input.data();

  EXPECT_FALSE(xzd_lzma_symbols(*chunk));
  // All distance bits were 1, which shows that the whole symbol was read before it was refused.
  EXPECT_EQ(chunk->rep0, UINT32_MAX);
}

// The heap of 0x4000 bytes is too small for the decoder, and --check=crc64 overrides the CRC32
// that xz_compress asks for. The 30 bytes of the last case end inside the compressed data: 12 of
// stream header, 12 of block header and 6 of the 9 that follow.
TEST(Unpack, ReportsEachFailureAfterReleasingTheHeap) {
  const struct {
    Bytes stream;
    uint32_t heap_size;
    const char* message;
  } cases[] = {
      {assemble({}), 0x4000, "XZ decompressor ran out of memory"},
      {noise(64), 0x10000, "Input is not in the XZ format (wrong magic bytes)"},
      {xz_compress({1}, {"--check=crc64"}), 0x10000,
       "Input was encoded with settings that are not supported by this XZ decoder"},
      {slice(assemble({}), 0, 30), 0x10000, "XZ-compressed data is corrupt"},
  };
  // Static, so that the lambda can use it without a capture.
  static std::string reported;
  const auto report = [](const char* message) {
    EXPECT_EQ(heap_words.live_blocks, 0);
    // Appends, so that a second report for the same failure would spoil the comparison.
    reported += message;
  };
  for (const auto& c : cases) {
    const BootHeap heap(c.heap_size);
    uint8_t output[5];
    reported.clear();
    EXPECT_EQ(xzd_unpack_buffer(c.stream.data(), uint32_t(c.stream.size()), output, report), -1);
    EXPECT_EQ(reported, c.message);
  }
}

}  // namespace
