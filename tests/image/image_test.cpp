// The file as loaders read it, and the step that makes it.
#include <gmock/gmock.h>

#include <algorithm>

#include "tests/support/image_file.h"

namespace {

using testing::HasSubstr;

// Puts the values one after another as little-endian words, so expected headers and tables can be
// written as numbers and compared as bytes.
Bytes words(std::initializer_list<uint32_t> values) {
  Bytes bytes;
  for (const uint32_t value : values) bytes = bytes + le32(value);
  return bytes;
}

// Spells out the first 0x1000 bytes of the file in full, so a change to one header field shows up
// here even if some loader would tolerate it.
TEST(Layout, TheHeadersDescribeTheFileToBothKindsOfLoader) {
  const ImageFile& image = test_image();
  const uint32_t data = image["boot_offset_table"];
  const uint32_t text_size = data - 0x1000;
  // 0x11618 rounded up to the next multiple of 0x200 gives 0x11800.
  const uint32_t data_size = 0x11800;  // Through the heap's end, at 0x11618.
  // The data begins on the first page boundary at or after the payload's end: an end of 0x5001
  // gives 0x6000, and 0x5000 stays as it is.
  EXPECT_EQ(data, (image["boot_payload_end"] + 0xFFF) & ~0xFFFU);
  EXPECT_EQ(image["boot_heap_end"], data + 0x11618);
  // Only 0x200 bytes of the data are stored. The rest up to data_size exists in memory alone,
  // which is why the section below has two different sizes.
  EXPECT_EQ(image.file.size(), data + 0x200);

  constexpr uint32_t nop = 0xE1A00000;
  // Sixteen words, 0x40 bytes. The branch 0xEA0003F6 lies at 0x20 and reaches 0x20 + 8 + 4 * 0x3F6
  // = 0x1000, the start of the text. The last word, 0x40, is where the PE header follows.
  const Bytes boot_header =
      words({0xE2255A4D, 0xE2255A4D, nop, nop, nop, nop, nop, nop, 0xEA0003F6, 0x016F2818, 0,
             data + 0x200, 0x04030201, 0x45454545, image["boot_layout_table"], 0x40});
  const Bytes file_header = words({0x4550, 0x000201C2, 0, 0, 0, 0x03060090});
  // Twenty-four words and 48 zero bytes make 0x90 bytes, the size that the low half of the file
  // header's last word announces. The image size is data + 0x12000, because 0x11800 is rounded up
  // to whole pages of 0x1000.
  const Bytes optional_header =
      words({0x1402010B, text_size, data_size, 0,      image["stub_uefi_entry"],
             0x1000,     data,      0,         0x1000, 0x200,
             0,          3,         0,         0,      data + 0x12000,
             0x1000,     0,         10,        0,      0,
             0,          0,         0,         6}) +
      Bytes(48);
  // Section names fill eight bytes, so the five letters need three zeros behind them. Each entry
  // is 40 bytes long.
  const Bytes sections = bytes_of(".text") + Bytes(3) +
                         words({text_size, 0x1000, text_size, 0x1000, 0, 0, 0, 0x60000020}) +
                         bytes_of(".data") + Bytes(3) +
                         words({data_size, data, 0x200, data, 0, 0, 0, 0xC0000040});
  // The parts add up to 0x40 + 0x18 + 0x90 + 0x50 = 0x138 bytes, and the two instruction words
  // bring that to 0x140. Zeros must fill the remainder of the page.
  EXPECT_EQ(slice(image.file, 0, 0x1000), boot_header + file_header + optional_header + sections +
                                              words({0xE320F000, 0xE320F000}) +
                                              Bytes(0x1000 - 0x140));
}

TEST(Layout, TheTablesLeadToThePayloadAndTheData) {
  const ImageFile image = pack_image(noise(1234), "0x38e7c");
  const uint32_t start = image["boot_payload_start"];
  // The last four bytes of the payload hold the unpacked size, here 1234, directly behind the
  // compressed stream.
  const uint32_t size_word = image["boot_payload_end"] - 4;
  // The word at 0x38 of the header leads to this table of seven words. The first, 6, equals the
  // number of words after it, and the number given to pack_image comes back as the fourth.
  EXPECT_EQ(slice(image.file, load(image.file, 0x38), 28),
            words({6}) + bytes_of("QTBV") + words({size_word, 0x38E7C, 0x8000, 0x10000, 0}));
  // An xz stream ends in YZ, so this also proves that no padding lies between the stream and its
  // size word.
  EXPECT_EQ(slice(image.file, size_word - 2, 6), bytes_of("YZ") + le32(1234));

  // CRC32; then the ARM filter and LZMA2 with a 32 MiB dictionary.
  EXPECT_EQ(slice(image.file, start, 8), (Bytes{0xFD, '7', 'z', 'X', 'Z', 0, 0, 1}));
  // The stream header takes 12 bytes, and the block header with the filters comes next. The
  // dictionary byte 0x1A is 26, which means 2 << (26 / 2 + 11), or 32 MiB.
  EXPECT_EQ(slice(image.file, start + 12, 8), (Bytes{2, 0x01, 0x07, 0, 0x21, 1, 0x1A, 0}));

  // The word behind the offset table is the stack protector's slot.
  const auto zeroed = static_cast<uint32_t>(image.file.size());
  // Ten entries and the protector's slot make 44 bytes. Addresses from zeroed upward lie past the
  // end of the file, in memory that has no stored contents.
  EXPECT_EQ(slice(image.file, image["boot_offset_table"], 44),
            words({size_word + 4, zeroed + 0x414, start, zeroed + 0x410, zeroed + 16, zeroed,
                   image["boot_fatal"], zeroed + 8, zeroed + 12, zeroed + 4, 0}));
}

// Each fragment of assembly breaks one rule of the link. The script has to refuse it and say why.
TEST(Link, ABrokenInvariantFailsWithItsReason) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(.section .boot.caches, "ax"; .space 0x200)", "could overwrite the cache methods"},
      {"b boot_entry", "prohibited cross reference from .text to `boot_entry'"},
      {"b boot_reentry_point", "prohibited cross reference from .text to `boot_reentry_point'"},
      {R"(.section .boot.move, "ax"; b boot_entry)", "prohibited cross reference"},
      {R"(.section .elsewhere, "ax"; nop)", "holds code outside .text"},
      {".space 0x100000", "only two sections are executable"},
      {".section .rodata; .word boot_fatal", "the absolute address of boot_fatal"},
      {".word boot_heap(GOT)", "needs a global offset table"},
      {".bss; .space 4", "writable data or a static constructor outside the EFI stub"},
      {R"(.section .mine, "aw"; .word 1)", "holds writable data"},
  };
  for (const auto& [source, reason] : cases) {
    const Scratch scratch;
    write_file(scratch / "payload.xz", {0});
    // The fragments have no line end of their own, and the assembler should see a complete last
    // line.
    write_file(scratch / "fault.s", bytes_of(source + std::string("\n")));
    Process link({project_root / "image/link", "1", "0", "fault.s"}, scratch);
    EXPECT_NE(link.finish(), 0) << source;
    // A non-zero status alone could come from an unrelated error, such as a typo in the fragment,
    // so the message is checked as well.
    EXPECT_THAT(link.output(), HasSubstr(reason));
    // A failed link must not leave an image that a later step could take for a finished one.
    EXPECT_FALSE(exists(scratch / "image"));
  }
}

TEST(Pack, TakesAnyPathsAndAlwaysGivesTheSameBytes) {
  const Scratch scratch;
  // A file name full of characters that make or the shell would act on. If make expanded it,
  // $(error no) would stop the build at once.
  const std::string awkward = R"(-a b'"$(error no)$HOME`c`;#*\%)";
  write_file(scratch / awkward, test_image().kernel);
  const std::string output =
      run({"make", "-C", project_root, "image", "KERNEL=" + (scratch / awkward).string(),
           "OUT=" + (scratch / awkward).string() + "!"},
          scratch);
  // The kernel is the one inside test_image(), so equal bytes show that neither the paths nor the
  // time of packing gets into the image.
  EXPECT_TRUE(read_file(scratch / (awkward + "!")) == test_image().file);
  EXPECT_THAT(output, HasSubstr(std::to_string(test_image().file.size()) + " bytes"));
}

// Stands in for the package tools of a new machine. Like the real one, apt-get won't run twice.
constexpr std::string_view package_tools = R"(#!/bin/sh
case ${0##*/} in
  sudo) exec "$@" ;;
  dpkg-query) [ -e installed ] && echo '<installed>' ;;
  apt-get) mkdir busy && sleep 0.5 && touch installed && rmdir busy ;;
esac
)";

TEST(Pack, SeveralAtOnceOnANewMachineAndAnUnbuiltTree) {
  namespace fs = std::filesystem;
  const Scratch tree;
  for (const fs::path& entry : fs::directory_iterator(project_root)) {
    const std::string name = entry.filename();
    // Leaves out build products and hidden entries, so the copy has to build what it needs. Only
    // libfdt is linked in from the real tree below.
    if (name != "build" && name[0] != '.') copy(entry, tree / name, fs::copy_options::recursive);
  }
  create_directory(tree / "build");
  create_symlink(project_root / "build/libfdt", tree / "build/libfdt");
  create_directory(tree / "bin");
  // One script serves under three names and chooses its part by the name it was called with.
  for (const char* tool : {"sudo", "dpkg-query", "apt-get"}) {
    write_file(tree / "bin" / tool, bytes_of(package_tools));
    permissions(tree / "bin" / tool, fs::perms::owner_all);
  }

  const Command make = {"sh", "-c",    R"(PATH=$PWD/bin:$PATH exec make "$@")",
                        "sh", "image", "KERNEL=build/arm/test_kernel"};
  std::map<std::string, Process> makes;
  for (const std::string out : {"a", "b", "c"}) {
    // All three start before the first is awaited, so they compete for the package tools and the
    // build folder. An apt-get that overlaps another fails at mkdir.
    makes.try_emplace(out, make + Command{"OUT=" + out}, tree);
  }
  for (auto& [out, process] : makes) EXPECT_EQ(process.finish(), 0) << process.transcript();
  for (const auto& [out, process] : makes) EXPECT_TRUE(read_file(tree / out) == test_image().file);
}

TEST(Pack, TakesAKernelThatJustFitsItsReservation) {
  // The number is decimal in spite of its leading zero. 32 MiB less 0x5000 is 33533952, and this
  // is one below it; the next test shows that 33533952 itself is refused.
  const ImageFile image = pack_image({1}, "033533951");
  EXPECT_EQ(load(image.file, image["boot_layout_table"] + 12), (32 << 20) - 0x5000 - 1);
}

TEST(Pack, BadInputGetsOneErrorAndChangesNoFile) {
  // The arguments are the kernel, the output and a size. 0x10000000000000000 is 2^64, which would
  // wrap to an acceptable 0 in 64-bit arithmetic.
  const std::pair<Command, const char*> cases[] = {
      {{"", "old", "0"}, "name both files"},
      {{"missing", "old", "0"}, "does not exist"},
      {{".", "old", "0"}, "is not a readable file"},
      {{"empty", "new", "0"}, "is empty"},
      {{"kernel", "old", "12k"}, "is not a 32-bit number"},
      {{"kernel", "old", "-1"}, "is not a 32-bit number"},
      {{"kernel", "new", "0x10000000000000000"}, "is not a 32-bit number"},
      {{"kernel", "old", "33533952"}, "exceed the 33533952 bytes"},
      {{"kernel", ".", "0"}, "is not a regular file"},
      {{"kernel", "./kernel", "0"}, "is the kernel itself"},
      {{"kernel", "nowhere/new", "0"}, "cannot write"},
  };
  const Scratch scratch;
  write_file(scratch / "kernel", {1});
  write_file(scratch / "empty", {});
  write_file(scratch / "old", {2});
  for (const auto& [arguments, error] : cases) {
    Process pack(Command{project_root / "image/pack"} + arguments, scratch);
    EXPECT_EQ(pack.finish(), 1);
    EXPECT_THAT(pack.output(), HasSubstr(error));
    // One line end means one message: no second error follows from the first.
    EXPECT_EQ(std::count(pack.output().begin(), pack.output().end(), '\n'), 1) << pack.output();
    EXPECT_EQ(read_file(scratch / "old") + read_file(scratch / "kernel"), (Bytes{2, 1}));
    // Just the three files written above remain, so neither an output nor a temporary file was
    // left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 3);
  }
}

}  // namespace
