// Packed images, with their symbols and the kernel that went in.
#pragma once

#include <map>
#include <string>

#include "tests/support/bytes.h"
#include "tests/support/process.h"

const std::filesystem::path project_root = PROJECT_ROOT;
const std::filesystem::path arm_build = project_root / "build/arm";

struct ImageFile {
  Bytes kernel;
  Bytes file;
  std::map<std::string, uint32_t> symbols;

  // A symbol's offset from the start of the image.
  uint32_t operator[](const std::string& symbol) const { return symbols.at(symbol); }
};

// The test kernel, as the build packed it.
const ImageFile& test_image();

// The test kernel with `data` behind it.
Bytes test_kernel_with(const Bytes& data);

// Packs a kernel as a user would.
ImageFile pack_image(const Bytes& kernel, const std::string& bss_size = "0");

// Links an image around a stream of the test's own making.
ImageFile link_image(const Bytes& kernel, const Bytes& stream);
