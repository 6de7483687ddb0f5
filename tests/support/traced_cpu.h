// Runs the image's code in Unicorn, an instruction at a time, and notes what QEMU cannot show.
//
// Coprocessor 15 is modelled here and never reaches the emulated processor: registers hold what was
// last written or what the test put there, and no MMU ever comes on. Memory exists everywhere and
// starts out as junk. An unaligned access fails the test.
#pragma once

#include <unicorn/unicorn.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/image_file.h"

class TracedCpu {
 public:
  static constexpr int sp = 13;
  static constexpr int lr = 14;
  static constexpr int pc = 15;
  static constexpr uint32_t junk = 0xA5A5A5A5;

  // Loads the image at `base`, and gives every register a value of its own.
  explicit TracedCpu(uint32_t base = 0x40010000, const ImageFile& image = test_image());
  ~TracedCpu();

  [[nodiscard]] uint32_t address(const std::string& symbol) const { return base_ + image_[symbol]; }

  // Returns whether `until` was reached, and not a branch to itself. Throws when neither is in
  // time.
  bool run(uint32_t from, uint32_t until);
  // Runs a routine with the arguments in r0 and up, and returns whether it returned.
  bool call(const std::string& routine, const std::vector<uint32_t>& arguments = {});

  [[nodiscard]] uint32_t reg(int number) const;
  void set_reg(int number, uint32_t value);
  // Of r0 to sp, those that the last run changed, as in "r0 r12".
  [[nodiscard]] std::string changed_registers() const;

  [[nodiscard]] Bytes read(uint32_t address, uint32_t size);
  [[nodiscard]] uint32_t word(uint32_t address) { return load(read(address, 4), 0); }
  void write(uint32_t address, const Bytes& bytes);

  // By name. Starts as a Cortex-A15 with its MMU off.
  std::map<std::string, uint32_t> cp15;
  // Bits that ignore writes and read as zero.
  std::map<std::string, uint32_t> cp15_stuck_at_zero;
  int dirty_lines = 2;    // How often "test, clean and invalidate" finds more to do.
  bool hyp_mode = false;  // What reads of the CPSR say.

  // Each coprocessor write as " name=operand" (" name" for 0), and " read" for each read of SCTLR.
  std::string trace;
  std::string console;  // All that reached boot_console_write in the image as it was loaded.
  std::vector<uint32_t> loads;
  std::vector<uint32_t> stores;

 private:
  void step(uint32_t at);
  std::optional<uint32_t> emulate(uint32_t at, uint32_t instruction);
  void emulate_cp15(uint32_t instruction);
  void provide(uint64_t address, uint64_t size);

  const ImageFile& image_;
  uint32_t base_;
  uint32_t console_write_ = address("boot_console_write");
  uc_engine* engine_ = nullptr;
  uint32_t on_entry_[sp + 1] = {};
  uint32_t previous_ = 0;
  uint32_t until_ = 0;
  uint32_t hyp_return_ = 0;
  uint64_t steps_left_ = 0;
};
