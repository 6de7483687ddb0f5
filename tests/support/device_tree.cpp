/*
 * Makes device trees by running dtc in a temporary folder, and reads properties back through the
 * host's libfdt.
 */
#include "tests/support/device_tree.h"

#include <libfdt.h>

#include <stdexcept>

#include "tests/support/process.h"

Bytes compile_tree(const std::string& root, const std::string& preamble) {
  const Scratch scratch;
  write_file(scratch / "tree.dts", bytes_of("/dts-v1/; " + preamble + " / { " + root + " };"));
  run({"dtc", "--quiet", "--out", "tree.dtb", "tree.dts"}, scratch);
  return read_file(scratch / "tree.dtb");
}

std::optional<std::string> text_property(const void* tree, const char* path, const char* name) {
  int size = 0;
  // A path that does not exist gives a negative offset, for which fdt_getprop returns null and a
  // negative size.
  const auto* text =
      static_cast<const char*>(fdt_getprop(tree, fdt_path_offset(tree, path), name, &size));
  // Text must end in NUL, so a present but empty property also gives nothing.
  if (text == nullptr || size == 0 || text[size - 1] != '\0') return std::nullopt;
  return std::string(text, size - 1);
}

uint64_t number_property(const void* tree, const char* path, const char* name, int cells) {
  int size = 0;
  const auto* bytes =
      static_cast<const uint8_t*>(fdt_getprop(tree, fdt_path_offset(tree, path), name, &size));
  // This catches a missing property too, as its size is negative.
  if (size != 4 * cells) {
    throw std::runtime_error(std::string(name) + " is missing or has another size");
  }
  uint64_t value = 0;
  // Cells are big-endian: 00 00 80 00 gives 0x8000.
  for (int i = 0; i < size; ++i) value = value << 8 | bytes[i];
  return value;
}
