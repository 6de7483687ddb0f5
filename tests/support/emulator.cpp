/*
 * Runs the image in QEMU and collects what the test kernel reports. The board's RAM is a shared
 * file in a temporary folder, so write and read reach guest memory through ordinary file access. A
 * test creates the board, starts it directly or through U-Boot or EDK II, and calls finish, which
 * throws without a good verdict. Calling finish before a start is not allowed, since there is no
 * process to wait for.
 */
#include "tests/support/emulator.h"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

// Reads the value as hexadecimal, and throws if the kernel reported no such line.
uint32_t Report::number(const std::string& name) const {
  return static_cast<uint32_t>(std::stoul(lines.at(name), nullptr, 16));
}

// The folder is declared before the descriptor, so it exists when the RAM file is opened. QEMU
// opens that file by name and does not inherit the descriptor.
Emulator::Emulator(const ImageFile& image, uint32_t ram_base, uint64_t ram_size)
    : ram_base_(ram_base),
      ram_size_(ram_size),
      ram_file_(open((folder_ / "ram").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  std::filesystem::resize_file(folder_ / "ram", ram_size);  // Sparse.
  write_file(folder_ / "image", image.file);
  write_file(folder_ / "kernel", image.kernel);
}

Emulator::~Emulator() { close(ram_file_); }

Process& Emulator::start(const Command& arguments) {
  // share=on makes the guest's writes land in the file. File names are relative, as the process
  // runs in the board's folder.
  const Command common = {
      "qemu-system-arm",
      "-nographic",
      "-monitor",
      "none",
      "-nic",
      "none",
      "-semihosting",
      "-machine",
      "memory-backend=ram",
      "-object",
      "memory-backend-file,id=ram,mem-path=ram,share=on,size=" + std::to_string(ram_size_)};
  return process_.emplace(common + arguments, folder_);
}

Report Emulator::finish() {
  const int status = process_->finish();
  Report report{.transcript = process_->transcript()};
  constexpr std::string_view marker = "kernel: ";
  std::istringstream output(process_->output());
  for (std::string line; std::getline(output, line);) {
    // Firmware output is skipped, also when it precedes the marker on the same line.
    if (line.find(marker) == std::string::npos) continue;
    line.erase(0, line.find(marker) + marker.size());
    // "kernel: verdict: a good boot" is stored as "a good boot" under "verdict".
    report.lines[line.substr(0, line.find(": "))] = line.substr(line.find(": ") + 2);
  }
  // A missing verdict reads as an empty string here, and so fails as well.
  if (status != 0 || report.lines["verdict"] != "a good boot") {
    throw std::runtime_error("no good boot: " + report.transcript);
  }
  return report;
}

void Emulator::write(uint32_t address, const Bytes& bytes) const {
  // Offsets in the file count from the base of RAM: 0x40400000 on a board based at 0x40000000 is
  // 0x400000.
  if (pwrite(ram_file_, bytes.data(), bytes.size(), address - ram_base_) != std::ssize(bytes)) {
    throw std::runtime_error("cannot write the board's RAM");
  }
}

Bytes Emulator::read(uint32_t address, uint32_t size) const {
  Bytes bytes(size);
  if (pread(ram_file_, bytes.data(), size, address - ram_base_) != size) {
    throw std::out_of_range("not in the board's RAM: " + std::to_string(address));
  }
  return bytes;
}

Command virt_board(bool hyp_mode) {
  // QEMU takes the memory size in MiB, here 256.
  return {"-machine", hyp_mode ? "virt,highmem=off,virtualization=on" : "virt,highmem=off",
          "-cpu",     "cortex-a15",
          "-m",       std::to_string(virt_ram_size >> 20)};
}

Process& start_u_boot(Emulator& board, bool hyp_mode, const std::vector<std::string>& commands,
                      const std::map<std::string, Bytes>& files) {
  const std::filesystem::path disk = board.folder() / "disk";
  create_directory(disk);
  copy(board.folder() / "image", disk);
  for (const auto& [name, contents] : files) write_file(disk / name, contents);

  Process& u_boot = board.start(virt_board(hyp_mode) +
                                Command{"-bios", "/usr/lib/u-boot/qemu_arm/u-boot.bin", "-drive",
                                        "file=fat:disk,format=raw,if=virtio,readonly=on"});
  // A key during the countdown keeps U-Boot from booting by itself.
  u_boot.await("Hit any key");
  u_boot.type(" ");
  const std::string load = "load virtio 0 " + hex(u_boot_load_address) + " image";
  // Waiting for the prompt before each command makes sure the one before it is done. The last is
  // typed but not awaited.
  for (const std::string& command : Command{load} + commands) {
    u_boot.await("=> ");
    u_boot.type(command + "\n");
  }
  return u_boot;
}

Process& start_edk2(Emulator& board, const std::string& command_line, const Command& more) {
  // The firmware writes to its variables, so each board gets a copy of its own, while the code is
  // shared read-only.
  std::filesystem::copy("/usr/share/AAVMF/AAVMF32_VARS.fd", board.folder() / "variables");
  const Command firmware = {
      "-drive", "if=pflash,format=raw,readonly=on,file=/usr/share/AAVMF/AAVMF32_CODE.fd", "-drive",
      "if=pflash,format=raw,file=variables"};
  return board.start(virt_board(false) + firmware +
                     Command{"-kernel", "image", "-append", command_line} + more);
}
