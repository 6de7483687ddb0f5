/*
 * Loads packed images, from the build folder or fresh from the tools, and copies the bytes and the
 * ELF file's symbols into memory so that the result outlives any scratch folder.
 */
#include "tests/support/image_file.h"

#include <sstream>

namespace {

ImageFile read_image(const Bytes& kernel, const std::filesystem::path& path) {
  ImageFile image{.kernel = kernel, .file = read_file(path)};
  std::istringstream listing(
      run({"arm-none-eabi-nm", "--defined-only", path.string() + ".elf"}, {}));
  uint32_t offset = 0;
  // nm prints an offset in hex, a type letter and a name on each line, so "00000040 T start" gives
  // symbols["start"] = 0x40. The loop ends when the text runs out.
  for (std::string type, name; listing >> std::hex >> offset >> type >> name;) {
    image.symbols[name] = offset;
  }
  return image;
}

}  // namespace

const ImageFile& test_image() {
  static const ImageFile image = read_image(test_kernel_with({}), arm_build / "test_image");
  return image;
}

Bytes test_kernel_with(const Bytes& data) { return read_file(arm_build / "test_kernel") + data; }

ImageFile pack_image(const Bytes& kernel, const std::string& bss_size) {
  const Scratch scratch;
  write_file(scratch / "kernel", kernel);
  run({project_root / "image/pack", "kernel", "image", bss_size, "image.elf"}, scratch);
  return read_image(kernel, scratch / "image");
}

ImageFile link_image(const Bytes& kernel, const Bytes& stream) {
  const Scratch scratch;
  write_file(scratch / "payload.xz", stream);
  run({project_root / "image/link", std::to_string(kernel.size()), "0"}, scratch);
  return read_image(kernel, scratch / "image");
}
