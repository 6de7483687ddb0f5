/*
 * Checks how a command line turns into the stub's global settings, and how the pieces of that work
 * behave alone: splitting arguments, classifying characters, and reading numbers and lists. Whole
 * lines go through the parser, which leaves its results in globals; one helper condenses these
 * into a short text that names only departures from the defaults. Every line is expected to start
 * from those defaults, so nothing set by the case before may show. The smaller tests call the
 * helpers directly and compare both the result and the place where reading stopped.
 */
#include "efi_stub/options.h"

#include <gtest/gtest.h>

#include "efi_stub/console.h"
#include "efi_stub/numbers.h"
#include "efi_stub/text.h"
#include "efi_stub/video_option.h"
#include "tests/support/fake_firmware.h"

namespace {

// All that differs from the defaults, in words.
std::string settings() {
  using std::to_string;
  const stub_video_request& video = stub_requested_video;
  // Indexed by the kind of the request, so the order has to follow the values of that field.
  const std::string requests[] = {"", " mode " + to_string(video.mode_number),
                                  " " + to_string(video.width) + "x" + to_string(video.height) +
                                      " format " + to_string(video.pixel_format) + " depth " +
                                      to_string(video.depth),
                                  " auto", " list"};
  // Each choice needs its parentheses, since + binds tighter than ?: and would swallow the rest of
  // the chain.
  return (stub_console_level != 7 ? " level " + to_string(stub_console_level) : "") +
         (stub_flag_noinitrd ? " noinitrd" : "") + (stub_flag_nochunk ? " nochunk" : "") +
         (stub_flag_novamap ? " novamap" : "") + (stub_flag_disable_pci_dma ? " no DMA" : "") +
         requests[video.kind];
}

// Words match whole and in lower case, a lone "--" ends the options, and the later of quiet and
// efi=debug wins. Each efi= with a value sets nochunk anew but only ever adds novamap, so
// "efi=nochunk,novamap efi=" leaves novamap. The parser looks at 1023 characters: after 1018
// spaces, "quietly" is cut to "quiet" and takes effect.
TEST(Options, SetWhatTheyName) {
  // For video the last valid request wins, and malformed ones such as 5x or 1X2 leave the earlier
  // one in place. A mode number may be hexadecimal or octal, so 010 is 8, while 0800x600 is read
  // as decimal. The depth is kept in eight bits: 300 becomes 44.
  const std::pair<std::string, const char*> cases[] = {
      {"nokaslr QUIET =quiet quietly efi video video=vga:auto", ""},
      {" \tquiet=0\xA0noinitrd=no\n", " level 4 noinitrd"},
      {"quiet efi=debug", " level 10"},
      {"efi=debug quiet -- noinitrd", " level 4"},
      {"--=1 \"quiet\"", " level 4"},
      {"\"quiet noinitrd", ""},
      {"x=\"a quiet\" noinitrd", " noinitrd"},
      {std::string(1018, ' ') + "quietly", " level 4"},

      {"efi=novamapx,xnochunk", ""},
      {"efi=\"nochunk,novamap\" efi", " nochunk novamap"},
      {"efi=nochunk,novamap efi=", " novamap"},
      {"\"efi=debug, novamap\"", " level 10"},
      {"efi=disable_early_pci_dma efi=x", " no DMA"},
      {"efi=no_disable_early_pci_dma,disable_early_pci_dma", ""},

      {"video=efifb:mode=0x10", " mode 16"},
      {"video=efifb:auto video=efifb:mode=010", " mode 8"},
      {"video=efifb:mode=,x", " mode 0"},
      {"video=efifb:list,0800x600", " 800x600 format -1 depth 0"},
      {"video=efifb:1x2-rgb", " 1x2 format 0 depth 0"},
      {"video=efifb:1x2-bgr,", " 1x2 format 1 depth 0"},
      {"video=efifb:1x2-300", " 1x2 format -1 depth 44"},
      {"video=efifb:foo,auto,,list", " list"},
      {"video=efifb:auto,mode=5x,mode=1x2,1X2,1x,1x2-,1x2-rgb32,lists", " auto"},
  };
  for (const auto& [line, expected] : cases) {
    const FakeFirmware firmware;
    EXPECT_EQ(stub_options_parse(line.c_str()), EFI_SUCCESS);
    EXPECT_EQ(settings(), expected) << line;
    // The working copy of the line must be gone again.
    EXPECT_TRUE(firmware.pool.empty());
    EXPECT_TRUE(stub_efi_flag0_is_clear());
  }
  EXPECT_EQ(stub_options_parse(nullptr), EFI_SUCCESS);
}

// Expected texts read name|value|rest. The first = after at least one character of the name
// splits, so "==a" has the name "=". An empty value differs from none. Only a quote that opens the
// argument or value and one that closes it are dropped; others stay, as in b c"d.
TEST(Options, ArgumentsAreSplitAndUnquoted) {
  const std::pair<const char*, const char*> cases[] = {
      {"a=b=c  d", "a|b=c|d"},        {"==a", "=|a|"}, {"a= b", "a||b"}, {"\"a=b c\" d", "a|b c|d"},
      {"a=\"b c\"d e", "a|b c\"d|e"}, {"a=\"", "a||"}, {"\"", "|none|"}, {R"("a="b"")", "a|b\"|"}};
  for (const auto& [text, expected] : cases) {
    // The splitter ends name and value in place, so it needs a writable, terminated copy.
    std::vector<char> line(text, text + strlen(text) + 1);
    const char* name = nullptr;
    const char* value = nullptr;
    const char* rest = stub_next_argument(line.data(), &name, &value);
    EXPECT_EQ(std::string(name) + "|" + (value != nullptr ? value : "none") + "|" + rest, expected);
  }
}

// Classes are bits that add up: 'F' has the 0x01 of 'G' plus the 0x40 it shares with 'a'. Above
// 0x7F the table follows Latin-1, where 0xD7 is a multiplication sign among the capitals.
TEST(Options, CharacterClasses) {
  const std::pair<uint8_t, uint8_t> cases[] = {
      {0, 0x08},   {'\t', 0x28}, {' ', 0xA0}, {'9', 0x04},  {'@', 0x10},  {'F', 0x41}, {'G', 0x01},
      {'a', 0x42}, {0x7F, 0x08}, {0x9F, 0},   {0xD7, 0x10}, {0xDE, 0x01}, {0xDF, 0x02}};
  for (const auto& [character, classes] : cases) {
    EXPECT_EQ(stub_ctype_table[character], classes) << int{character};
  }
}

TEST(Numbers, StopAtTheFirstByteThatIsNoDigit) {
  // No number can be written in base 1, which frees the value to select the parser for sizes.
  constexpr uint32_t with_suffix = 1;
  const struct {
    const char* text;
    uint32_t base;
    uint64_t value;
    // Where reading stopped. "0xg" in base 0 has no digit after the prefix, so just the 0 is read;
    // in base 16 the prefix is skipped. Overflow wraps: 2^64 + 1 yields 1. A size takes one suffix
    // letter, so "1e3" is 2^60 with "3" left over.
    const char* rest;
  } cases[] = {{"0X1F", 0, 31, ""},
               {"0xg", 0, 0, "xg"},
               {"0xg", 16, 0, "g"},
               {"0778", 0, 63, "8"},
               {"12abc", 10, 12, "abc"},
               {"fF", 16, 255, ""},
               {"-1", 0, 0, "-1"},
               {"18446744073709551617", 10, 1, ""},
               {"4K", with_suffix, 4096, ""},
               {"0x10mb", with_suffix, 16 << 20, "b"},
               {"3x", with_suffix, 3, "x"},
               {"3", with_suffix, 3, ""},
               {"1G", with_suffix, 1 << 30, ""},
               {"1t", with_suffix, 1ULL << 40, ""},
               {"1P", with_suffix, 1ULL << 50, ""},
               {"1e3", with_suffix, 1ULL << 60, "3"}};
  for (const auto& c : cases) {
    const char* rest = nullptr;
    EXPECT_EQ(c.base == with_suffix ? stub_parse_size(c.text, &rest)
                                    : stub_parse_u64(c.text, &rest, c.base),
              c.value)
        << c.text;
    EXPECT_STREQ(rest, c.rest);
  }
}

// Element 0 receives the count, and the length given includes it; length 0 only counts. A range
// stores all but its upper end, which is then read as the next number: "1-10" with length 4 stores
// 1, 2, 3, counts 9 and stops before "10". Reversed ranges stop the parser, as do ranges whose
// length or running count would overflow 32 bits.
TEST(Numbers, ListsFillNoMoreThanTheirArray) {
  constexpr int32_t unset = 77;
  const struct {
    const char* text;
    int32_t nints;
    std::vector<int32_t> ints;
    const char* rest;
  } cases[] = {
      {"1,3-5,0x9 2", 7, {5, 1, 3, 4, 5, 9, unset}, " 2"},
      {"1,3-5,9", 0, {5}, ""},
      {"1-10", 4, {9, 1, 2, 3}, "10"},
      {"1,2,3", 3, {2, 1, 2}, "3"},
      {"-2-0,3-3", 5, {4, -2, -1, 0, 3}, ""},
      {"5-3", 3, {0, 5, unset}, "3"},
      {"1,-x", 4, {1, 1, 0, unset}, "x"},
      {"", 2, {0, unset}, ""},
      {"7,-2000000000-2000000000,8", 4, {1, 7, -2000000000, unset}, "2000000000,8"},
      {"0-2000000000,0-2000000000,8", 0, {2000000001}, "2000000000,8"},
  };
  for (const auto& c : cases) {
    // Elements that still hold 77 afterwards show that nothing was written there.
    std::vector<int32_t> ints(c.ints.size(), unset);
    EXPECT_STREQ(stub_list_parse_ints(c.text, c.nints, ints.data()), c.rest);
    EXPECT_EQ(ints, c.ints) << c.text;
  }
}

}  // namespace
