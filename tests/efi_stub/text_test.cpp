// The formatter, the console and the command line: everything that turns one text into another.
#include <gtest/gtest.h>

#include "efi_stub/command_line.h"
#include "efi_stub/console.h"
#include "efi_stub/format.h"
#include "runtime/address.h"
#include "tests/support/fake_firmware.h"

namespace {

using namespace std::string_literals;

// Takes the length from the return value, so that a zero byte in the output is compared too. That
// value is the full length even if the text was cut, so results here have to fit into 64 bytes.
template <typename... Arguments>
std::string formatted(const char* format, Arguments... arguments) {
  char buffer[64];
  return {buffer, static_cast<size_t>(stub_format(buffer, sizeof buffer, format, arguments...))};
}

// A plus overrides a space, and a precision switches zero padding off: %05.3d of 7 is "  007".
// Zero with precision 0 prints nothing, except that %#.0o keeps its 0. Short types truncate first,
// so 200 as %hhd is -56. A negative width from * aligns left.
TEST(Format, Conversions) {
  const char* const null = nullptr;
  // For %ls the precision counts bytes of UTF-8 and never splits a character: two bytes of "Aé"
  // leave "A". A null string prints (null) only if the precision has room for all six characters.
  // Lone surrogates become U+FFFD, and an unknown or unfinished conversion ends the output.
  const std::pair<std::string, std::string> cases[] = {
      {formatted("%5d|%-5d|%05d|%-05d|", -42, -42, -42, -42), "  -42|-42  |-0042|-42  |"},
      {formatted("%+d|% i|%+ d|%+u|%#d", 7, 7, 7, 7, 7), "+7| 7|+7|7|7"},
      {formatted("%d|%.0d|%.d|%.3d|%05.3d", 0, 0, 0, 7, 7), "0|||007|  007"},
      {formatted("%lld %llu", INT64_MIN, UINT64_MAX), "-9223372036854775808 18446744073709551615"},
      {formatted("%hd %hhd %hhu %hu %ld %u", 65535, 200, 257, -1, -1, -1),
       "-1 -56 1 65535 -1 4294967295"},
      {formatted("%lx %X %#x %#X %#010x", 48879, 255, 255, 255, 255),
       "beef FF 0xff 0XFF 0x000000ff"},
      {formatted("%#x|%#.0x|%#o|%#o|%#.0o|%#.3o", 0, 0, 8, 0, 0, 8), "0x0||010|0|0|010"},
      {formatted("%llo", UINT64_MAX), "1777777777777777777777"},
      {formatted("%p %#p %.4p %010p", pointer_to(0xABC), pointer_to(0xABC), pointer_to(0xABC),
                 pointer_to(1)),
       "00000abc 0x00000abc 0abc 0000000001"},
      {formatted("%*d|%0*.*d", -4, 1, 3, -1, 1), "1   |001"},
      {formatted("%s|%.5s|%.6ls", null, null, null), "(null)||(null)"},
      {formatted("%.2s|%05s|%-3s|%lls", "abc", "ab", "a", "bytes"), "ab|   ab|a  |bytes"},
      {formatted("%c%2c%.0c", 0x141, 0, 'x'), "A \0x"s},
      {formatted("%ls|%.3ls|%.2ls", u"Aé€", u"Aé€", u"Aé€"), "Aé€|Aé|A"},
      {formatted("%ls|%.3ls|%.4ls", u"😀", u"😀", u"😀"), "😀||😀"},
      {formatted("%ls|%ls|%lc",
                 u"\xD800"
                 u"A",
                 u"\xDC00", 0xD800),
       "\uFFFDA|\uFFFD|\uFFFD"},
      {formatted("%3lc|%-4ls|", u'é', u"€"), " é|€ |"},
      {formatted("100%%|%"), "100%|"},
      {formatted("a%fb", 1), "a"},
      {formatted("a%5"), "a"},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

TEST(Format, DecimalDigitsAgreeWithDivision) {
  const Bytes random = noise(8 * 2000);
  for (size_t i = 0; i < 2000; ++i) {
    // The shift runs through 0 to 63, once for each parity of i, so values of every length occur.
    // Odd turns also set most bits, which gives long runs of ones: at i = 127 the shift is 63 and
    // the value 1.
    const uint64_t value =
        (load<uint64_t>(random, 8 * i) | (i % 2) * 0xFFF0FFF0FFF0FFF0) >> i / 2 % 64;
    ASSERT_EQ(formatted("%llu", value), std::to_string(value));
  }
}

// The full text needs four bytes and a terminator, and 4 is returned whatever the size. With size
// 3 the two bytes of é would leave no room for the terminator, so only "a" remains. Size 0 writes
// nothing at all.
TEST(Format, ASmallBufferEndsOnAWholeCharacter) {
  const std::pair<uint32_t, const char*> cases[] = {{0, "....."}, {1, ""},   {2, "a"},
                                                    {3, "a"},     {4, "aé"}, {5, "aéb"}};
  for (const auto& [size, expected] : cases) {
    char buffer[] = ".....";
    EXPECT_EQ(stub_format(buffer, size, "%lsb", u"aé"), 4);
    EXPECT_STREQ(buffer, expected);
    // The byte right behind the allowed size must be untouched; for size 5 that is the array's own
    // terminator.
    EXPECT_EQ(buffer[size], size < 5 ? '.' : '\0');
  }
}

TEST(Console, LevelsDecideWhatIsShown) {
  // A message without a level is shown at each level tried here, and "\001c" continues a line
  // without the prefix. "\0018" is byte 1 followed by '8', which is no level, so both are printed
  // as they are.
  const char* const messages[] = {STUB_ERROR "e ", STUB_WARNING "w ", STUB_INFO "i ",
                                  STUB_DEBUG "d ", "plain ",          "\001cc ",
                                  "\0018"};
  const std::pair<int, const char*> cases[] = {
      {4, "EFI stub: ERROR: e plain c \0018"},
      {7, "EFI stub: ERROR: e EFI stub: WARNING: w EFI stub: i plain c \0018"},
      {10, "EFI stub: ERROR: e EFI stub: WARNING: w EFI stub: i EFI stub: DEBUG: d plain c \0018"}};
  FakeFirmware firmware;
  EXPECT_EQ(stub_log_print(STUB_DEBUG "hidden"), 0);
  for (const auto& [level, shown] : cases) {
    stub_console_level = level;
    for (const char* message : messages) stub_log_print(message);
    EXPECT_EQ(firmware.take_console(), shown);
  }
}

// 255 characters are the most that fit. One more returns -1, but the first 255 are still printed,
// followed by the marker.
TEST(Console, LongMessagesAreCut) {
  FakeFirmware firmware;
  EXPECT_EQ(stub_log_print("%255s", ""), 255);
  EXPECT_EQ(stub_log_print("%256s", ""), -1);
  EXPECT_EQ(firmware.take_console(), std::string(2 * 255, ' ') + "[Message truncated]\n");
}

// A chunk is closed once it holds 126 units. A surrogate pair or the \r\n made from a newline is
// not split and can bring it to 127. Bytes that form no valid UTF-8, such as overlong forms,
// encoded surrogates, values above U+10FFFF and sequences cut short, pass through one unit per
// byte.
TEST(Console, Utf8BecomesUtf16InChunks) {
  const std::string a125(125, 'a');
  const std::u16string wide125(125, 'a');
  const std::pair<std::string, std::vector<std::u16string>> cases[] = {
      {"", {}},
      {"a\nb\r\n", {u"a\r\nb\r\r\n"}},
      {"é€😀\U0001D800\U0010FFFF", {u"é€😀\U0001D800\U0010FFFF"}},
      {"\xC0\x80 \xE0\x9F\xBF \x80 \xF8", {u"\xC0\x80 \xE0\x9F\xBF \x80 \xF8"}},
      {"\xED\xA0\x80 \xF4\x90\x80\x80 \xF0\x9F", {u"\xED\xA0\x80 \xF4\x90\x80\x80 \xF0\x9F"}},
      {a125 + "bc", {wide125 + u"b", u"c"}},
      {a125 + "😀" + a125 + "\nc", {wide125 + u"😀", wide125 + u"\r\n", u"c"}},
  };
  for (const auto& [text, chunks] : cases) {
    FakeFirmware firmware;
    stub_console_write_utf8(text.c_str());
    EXPECT_EQ(firmware.chunks, chunks) << text;
  }
}

// The text ends at a null or a newline. A high surrogate at the very end is dropped, while other
// lone surrogates become U+FFFD. If more than 1023 bytes result, the line is cut at the last space
// outside quotes, or to nothing without one. In the last case 1021 bytes fit and the emoji makes
// 1025; U+00A0, U+3000 and U+0120, whose low byte is a space, are no places to cut.
TEST(CommandLine, EndsWithTheTextOrAtTheLastArgumentThatFits) {
  const auto wide = [](size_t count) { return std::u16string(count, 'a'); };
  const struct {
    std::u16string options;
    std::string line;
    bool cut;
  } cases[] = {
      {u"", ""},
      {u"a b\0c"s, "a b"},
      {u"é€😀\nb", "é€😀"},
      {u"a\xD800", "a"},
      {u"\xD800"
       u"a\xDC00",
       "\uFFFDa\uFFFD"},
      {wide(1023), std::string(1023, 'a')},
      {wide(1023) + u" b", std::string(1023, 'a'), true},
      {wide(1024), "", true},
      {u"a\tb \"c d" + wide(1024) + u"\"", "a\tb", true},
      {u"a \u00A0\u3000\u0120" + wide(1012) + u"😀", "a", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    FakeFirmware firmware;
    firmware.set_load_options(c.options);
    int32_t size = 0;
    EXPECT_EQ(stub_load_options_to_cmdline(firmware.image, &size), c.line);
    EXPECT_EQ(size, c.line.size() + 1);
    const std::string message = "EFI stub: ERROR: Command line is too long: truncated to " +
                                std::to_string(c.line.size()) + " bytes\n";
    EXPECT_EQ(firmware.take_console(), c.cut ? message : "");
  }
}

TEST(CommandLine, TheRawOptionsAreMeasuredUnlessThereAreNone) {
  FakeFirmware firmware;
  firmware.has_tpm = true;
  int32_t size = 0;
  // A size without a pointer counts as no options, so nothing is measured.
  firmware.image.LoadOptionsSize = 5;
  EXPECT_STREQ(stub_load_options_to_cmdline(firmware.image, &size), "");
  EXPECT_TRUE(firmware.measurements.empty());

  // Two and a half units: the line drops the odd byte, but the measurement covers all five.
  const Bytes options = {'a', 0, 'b', 0, 'c'};
  firmware.image.LoadOptions = pointer_to(firmware.place(options));
  EXPECT_STREQ(stub_load_options_to_cmdline(firmware.image, &size), "ab");
  ASSERT_EQ(firmware.measurements.size(), 1U);
  EXPECT_EQ(firmware.measurements[0].data, options);
  // 52 is the length of the whole event, 26 of it the text with its terminator; 14 covers the
  // header from that field through the le32(6).
  EXPECT_EQ(firmware.measurements[0].event, le32(52) + le32(14) + (Bytes{1, 0}) + le32(9) +
                                                le32(6) + le32(0x8F3B22ED) + le32(26) +
                                                bytes_of("LOADED_IMAGE::LoadOptions\0"s));

  // Measuring is best effort: a failure is only reported, and the line is still delivered.
  firmware.fail("HashLogExtendEvent", EFI_DEVICE_ERROR);
  EXPECT_STREQ(stub_load_options_to_cmdline(firmware.image, &size), "ab");
  EXPECT_EQ(firmware.take_console(),
            "EFI stub: WARNING: Failed to measure data for event 1: 0x80000007\n");
}

}  // namespace
