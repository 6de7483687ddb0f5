// Streams from the xz command must decode to the bytes that went in.
#include <gtest/gtest.h>

#include "tests/support/xz_command.h"
#include "tests/xz/boot_heap.h"
#include "tests/xz/decoding.h"
#include "xz/container.h"
#include "xz/unpack.h"

namespace {

using enum xzd_mode;

// GoogleTest puts name into the test's name, so it must be unique and made of letters, digits or
// underscores.
struct Stream {
  const char* name;
  Bytes (*data)();
  Command options;
};

Bytes code() { return code_like(100'003); }
// Noise between two compressible parts makes xz switch between LZMA and stored chunks within one
// stream.
Bytes mixed() { return code_like(30'000) + noise(140'000) + code_like(30'001, 2); }

// Dictionaries stay within 64K, the default window_limit of Feed. Empty needs no option, since xz
// writes no block for empty input. A block size of 9999 cuts 100,003 bytes into ten full blocks
// and one of 13; the threaded encoder also records sizes in the block headers.
const Stream streams[] = {
    {"Plain", code, {"--lzma2=dict=64K"}},
    {"ArmFilter", code, {"--arm", "--lzma2=dict=64K"}},
    {"NoCheck", code, {"--check=none", "--arm", "--lzma2=dict=64K"}},
    {"BlocksWithoutSizes", code, {"--block-size=9999", "--arm", "--lzma2=dict=64K"}},
    {"BlocksWithSizes", code, {"--block-size=9998", "--threads=2", "--arm", "--lzma2=dict=64K"}},
    {"Lc0Lp4Pb0", code, {"--lzma2=dict=64K,lc=0,lp=4,pb=0"}},
    {"Lc4Lp0Pb4", code, {"--lzma2=dict=64K,lc=4,lp=0,pb=4"}},
    {"Lc1Lp2Pb1", code, {"--lzma2=dict=64K,lc=1,lp=2,pb=1"}},
    {"WindowThatWraps", code, {"--arm", "--lzma2=dict=4K"}},
    {"Incompressible", [] { return noise(70'001); }, {"--arm", "--lzma2=dict=4K"}},
    {"StoredAmongLzmaChunks", mixed, {"--arm", "--lzma2=dict=48K"}},
    {"LongestMatches", [] { return Bytes(70'000, 0xEB); }, {"--arm", "--lzma2=dict=4K"}},
    {"Empty", [] { return Bytes(); }, {}},
    {"LessThanAnInstruction", [] { return Bytes(3, 0xEB); }, {"--arm", "--lzma2=dict=4K"}},
};

class RoundTrip : public testing::TestWithParam<Stream> {};

TEST_P(RoundTrip, InEveryModeAndInAnyPieces) {
  const Bytes data = GetParam().data();
  const Bytes stream = xz_compress(data, GetParam().options);
  // After the mode come the input and output piece sizes. Single bytes stop the decoder at every
  // possible boundary, and the uneven pairs make input and output run out at different points.
  const Feed feeds[] = {{one_call},
                        {fixed_window},
                        {window_on_demand},
                        {fixed_window, 1, 1},
                        {window_on_demand, 1, 1},
                        {fixed_window, 1, 64},
                        {window_on_demand, 64, 1},
                        {fixed_window, 20, 5},
                        {window_on_demand, 21, 17},
                        {fixed_window, 43, 4099}};
  for (const Feed& feed : feeds) {
    SCOPED_TRACE(&feed - feeds);
    // Twice the default heap, because a 64K window has to fit beside the decoder's other blocks.
    const BootHeap heap(0x20000);
    // What follows the stream, here a second one, must be left alone.
    const Decoded decoded = decode_stream(stream + stream, data.size(), feed);
    EXPECT_EQ(decoded.result, xzd_result::end);
    EXPECT_TRUE(decoded.output == data);
    EXPECT_EQ(decoded.consumed, stream.size());
    EXPECT_EQ(heap_words.live_blocks, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Xz, RoundTrip, testing::ValuesIn(streams),
                         [](const auto& test) { return test.param.name; });

// A 32M dictionary cannot fit a 64K heap, so matches have to be copied from the output already
// written. The 2,500,000 zeros at the end add long runs.
TEST(Unpack, DecodesManyChunksAndFarMatchesWithinTheBootHeap) {
  const Bytes data = code_like(3'000'001) + Bytes(2'500'000);
  const Bytes payload = xz_compress(data, {"--arm", "--lzma2=dict=32M"}) + le32(0);
  const BootHeap heap;
  Bytes output(data.size() + 1);  // Decoded to an odd address.
  EXPECT_EQ(xzd_unpack_buffer(payload.data(), uint32_t(payload.size()), &output[1],
                              [](const char* message) { FAIL() << message; }),
            0);
  // The leading zero also shows that the byte before the output was not touched.
  EXPECT_TRUE(output == Bytes{0} + data);
  EXPECT_EQ(heap_words.live_blocks, 0);
  EXPECT_EQ(heap_words.cursor, heap_words.base);
}

// One state decodes three streams in turn. 4K takes a first window, 16K a larger one, and 8K fits
// the window already held, so the cursor stays put.
TEST(WindowOnDemand, GrowsOnlyWhenABlockNeedsMore) {
  const BootHeap heap;
  xzd_stream_state* state = xzd_create(window_on_demand, 0x4000);
  const Bytes data = code_like(20'000);
  for (const auto& [dictionary, growth] :
       {std::pair{"4K", 0x1000U}, {"16K", 0x4000U}, {"8K", 0U}}) {
    const Bytes stream = xz_compress(data, {std::string("--lzma2=dict=") + dictionary});
    Bytes output(data.size());
    xzd_buffers buffers{stream.data(), 0, uint32_t(stream.size()), output.data(), 0, 20'000};
    const uint32_t cursor = heap_words.cursor;
    xzd_stream_reset(*state);
    EXPECT_EQ(xzd_stream_decode(*state, buffers), xzd_result::end);
    EXPECT_TRUE(output == data);
    // Replacing a window still moves the cursor by the full new size, since other live blocks keep
    // the heap from starting over.
    EXPECT_EQ(heap_words.cursor - cursor, growth);
    // Still four after each stream: a replaced window must have been released.
    EXPECT_EQ(heap_words.live_blocks, 4);
  }
}

}  // namespace
