// A board in QEMU. Its RAM is a file, which tests fill before a boot and examine after it.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "tests/support/bytes.h"
#include "tests/support/image_file.h"
#include "tests/support/process.h"

// What the test kernel reported.
struct Report {
  std::map<std::string, std::string> lines;
  std::string transcript;

  const std::string& operator[](const std::string& name) const { return lines.at(name); }
  [[nodiscard]] uint32_t number(const std::string& name) const;
};

class Emulator {
 public:
  // The image is the file "image" in folder(), and its kernel must be the test kernel.
  Emulator(const ImageFile& image, uint32_t ram_base, uint64_t ram_size);
  ~Emulator();

  Process& start(const Command& arguments);
  // Waits for the kernel to stop the emulator. Throws unless it reported a good boot.
  Report finish();

  void write(uint32_t address, const Bytes& bytes) const;
  [[nodiscard]] Bytes read(uint32_t address, uint32_t size) const;
  [[nodiscard]] uint32_t word(uint32_t address) const { return load(read(address, 4), 0); }
  [[nodiscard]] const Scratch& folder() const { return folder_; }

 private:
  Scratch folder_;
  uint32_t ram_base_;
  uint64_t ram_size_;
  int ram_file_;
  std::optional<Process> process_;
};

// QEMU's "virt" board, as real firmware knows it.
constexpr uint32_t virt_ram_base = 0x40000000;
constexpr uint32_t virt_ram_size = 256 << 20;
Command virt_board(bool hyp_mode);

// Starts U-Boot with the folder "disk" as its FAT disk, loads the image from there to
// u_boot_load_address, and types `commands` at its prompt.
constexpr uint32_t u_boot_load_address = 0x40400000;
Process& start_u_boot(Emulator& board, bool hyp_mode, const std::vector<std::string>& commands,
                      const std::map<std::string, Bytes>& files = {});

// Starts EDK II, with a fresh variable store, on the image.
Process& start_edk2(Emulator& board, const std::string& command_line, const Command& more = {});
