/*
 * Emulates ARM code with hooks that see each instruction before it executes and each load and
 * store. The code hook calls step, which ends the run, captures console text, or lets emulate
 * carry out an instruction in the engine's place and move the pc past it. Accesses to unmapped
 * memory go to provide, which maps junk there and lets the access go ahead. A test sets registers
 * and cp15 first, then uses run or call, and afterwards looks at the registers and the recorded
 * trace.
 */
#include "tests/support/traced_cpu.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

namespace {

// Put in lr by call. The run stops before anything at this address executes, so no code has to be
// there.
constexpr uint32_t return_address = 0x00F00000;
constexpr uint32_t mapping_size = 0x100000;

// By "CRn opc1 CRm opc2". The protection unit's registers share the encodings of the MMU's.
const std::map<std::string, std::string> cp15_names = {
    {"0 0 0 0", "MIDR"},         {"0 0 0 1", "CTR"},         {"0 0 0 5", "MPIDR"},
    {"0 0 1 1", "PFR1"},         {"0 0 1 4", "MMFR0"},       {"0 0 1 5", "MMFR1"},
    {"1 0 0 0", "SCTLR"},        {"2 0 0 0", "c2"},          {"2 0 0 1", "c2.i"},
    {"2 0 0 2", "TTBCR"},        {"3 0 0 0", "c3"},          {"5 0 0 0", "c5"},
    {"5 0 0 1", "c5.i"},         {"6 0 7 0", "region7"},     {"6 0 7 1", "region7.i"},
    {"7 0 0 0", "inv-U"},        {"7 0 5 0", "inv-I"},       {"7 0 5 4", "cp15isb"},
    {"7 0 5 6", "inv-BP"},       {"7 0 6 0", "inv-D"},       {"7 0 7 0", "inv-ID"},
    {"7 0 10 4", "drain"},       {"7 0 14 0", "flush-D"},    {"7 0 14 1", "flush-line"},
    {"7 0 14 2", "flush-index"}, {"7 0 14 3", "test-flush"}, {"7 0 15 0", "flush-U"},
    {"8 0 7 0", "inv-TLB"},      {"0 4 0 0", "VPIDR"},       {"0 4 0 5", "VMPIDR"},
    {"1 4 0 0", "HSCTLR"},       {"1 4 1 0", "HCR"},         {"1 4 1 1", "HDCR"},
    {"1 4 1 2", "HCPTR"},        {"1 4 1 3", "HSTR"},        {"12 4 0 0", "HVBAR"},
    {"12 4 9 5", "ICC_HSRE"},    {"12 4 11 0", "ICH_HCR"}};

int engine_register(int number) {
  if (number == TracedCpu::sp) return UC_ARM_REG_SP;
  if (number == TracedCpu::lr) return UC_ARM_REG_LR;
  return number == TracedCpu::pc ? UC_ARM_REG_PC : UC_ARM_REG_R0 + number;
}

void check(uc_err error) {
  if (error != UC_ERR_OK) throw std::runtime_error(uc_strerror(error));
}

}  // namespace

// Keeps a reference to the image, which therefore has to outlive this object.
TracedCpu::TracedCpu(uint32_t base, const ImageFile& image)
    : cp15{{"MIDR", 0x412FC0F1}, {"CTR", 0x8444C004}, {"MMFR0", 0x10201105}, {"SCTLR", 0x00C50078}},
      image_(image),
      base_(base) {
  const uc_cb_hookcode_t on_code = [](uc_engine*, uint64_t address, uint32_t, void* self) {
    static_cast<TracedCpu*>(self)->step(static_cast<uint32_t>(address));
  };
  const uc_cb_hookmem_t on_access = [](uc_engine*, uc_mem_type type, uint64_t address, int size,
                                       int64_t, void* self) {
    auto* cpu = static_cast<TracedCpu*>(self);
    (type == UC_MEM_WRITE ? cpu->stores : cpu->loads).push_back(static_cast<uint32_t>(address));
    // Aligned means a multiple of the access's own size: a 2-byte load at 0x1002 passes, a 4-byte
    // load there does not.
    if (address % size != 0) ADD_FAILURE() << "unaligned access at " << hex(cpu->reg(pc));
  };
  const uc_cb_eventmem_t on_unmapped = [](uc_engine*, uc_mem_type, uint64_t address, int size,
                                          int64_t, void* self) {
    static_cast<TracedCpu*>(self)->provide(address, size);
    return true;
  };

  check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &engine_));
  const auto add_hook = [&](int type, auto callback) {
    uc_hook hook = 0;
    check(uc_hook_add(engine_, &hook, type, reinterpret_cast<void*>(callback), this, 1, 0));
  };
  add_hook(UC_HOOK_CODE, on_code);
  add_hook(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, on_access);
  add_hook(UC_HOOK_MEM_UNMAPPED, on_unmapped);

  write(base, image.file);
  // Gives r0 0x01010100, r1 0x02020200 and so on, so that a changed or mixed-up register stands
  // out.
  for (int number = 0; number < sp; ++number) set_reg(number, 0x01010100 * (number + 1));
  set_reg(sp, address("boot_stack_top"));
}

TracedCpu::~TracedCpu() { uc_close(engine_); }

bool TracedCpu::run(uint32_t from, uint32_t until) {
  // The snapshot that changed_registers compares with. In a call it already includes the
  // arguments.
  for (int number = 0; number <= sp; ++number) on_entry_[number] = reg(number);
  until_ = until;
  steps_left_ = 20'000'000;
  // The end address given to the engine is out of the way, because step decides where to stop.
  check(uc_emu_start(engine_, from, UINT32_MAX, 0, 0));
  // Only the step limit brings the count to 0. Reaching the target or a branch to itself stops the
  // run before the count goes down.
  if (steps_left_ == 0) throw std::runtime_error("still running at " + hex(reg(pc)));
  return reg(pc) == until;
}

bool TracedCpu::call(const std::string& routine, const std::vector<uint32_t>& arguments) {
  for (size_t i = 0; i < arguments.size(); ++i) set_reg(static_cast<int>(i), arguments[i]);
  set_reg(lr, return_address);
  return run(address(routine), return_address);
}

uint32_t TracedCpu::reg(int number) const {
  uint32_t value = 0;
  check(uc_reg_read(engine_, engine_register(number), &value));
  return value;
}

void TracedCpu::set_reg(int number, uint32_t value) {
  check(uc_reg_write(engine_, engine_register(number), &value));
}

std::string TracedCpu::changed_registers() const {
  std::string names;
  for (int number = 0; number <= sp; ++number) {
    if (reg(number) != on_entry_[number]) {
      names += (names.empty() ? "r" : " r") + std::to_string(number);
    }
  }
  return names;
}

Bytes TracedCpu::read(uint32_t address, uint32_t size) {
  provide(address, size);
  Bytes bytes(size);
  check(uc_mem_read(engine_, address, bytes.data(), size));
  return bytes;
}

void TracedCpu::write(uint32_t address, const Bytes& bytes) {
  provide(address, bytes.size());
  check(uc_mem_write(engine_, address, bytes.data(), bytes.size()));
}

void TracedCpu::provide(uint64_t address, uint64_t size) {
  static const Bytes fill(mapping_size, static_cast<uint8_t>(junk));
  // Starts at the mapping that holds the first byte. Two bytes at 0x400FFFFF touch the mappings at
  // 0x40000000 and 0x40100000.
  for (uint64_t at = address - address % mapping_size; at < address + size; at += mapping_size) {
    // A read that works shows that the mapping exists, and its contents must stay as they are.
    if (uint8_t byte = 0; uc_mem_read(engine_, at, &byte, 1) == UC_ERR_OK) continue;
    check(uc_mem_map(engine_, at, mapping_size, UC_PROT_ALL));
    check(uc_mem_write(engine_, at, fill.data(), fill.size()));
  }
}

void TracedCpu::step(uint32_t at) {
  constexpr uint32_t branch_to_itself = 0xEAFFFFFE;
  uint32_t instruction = 0;
  uc_mem_read(engine_, at, &instruction, sizeof instruction);
  if (at == until_ || instruction == branch_to_itself || --steps_left_ == 0) {
    uc_emu_stop(engine_);
    return;
  }
  // True right after a branch with link, which leaves the address behind itself in lr. A jump back
  // to the routine's first instruction from inside its body thus doesn't record the text again.
  const bool called = std::exchange(previous_, at) + 4 == reg(lr);
  if (called && at == console_write_) {
    for (uint32_t text = reg(0); read(text, 1)[0] != 0; ++text) {
      console += static_cast<char>(read(text, 1)[0]);
    }
  }
  // Writing the pc from the hook makes the engine go on there without executing the instruction at
  // hand.
  if (const std::optional<uint32_t> next = emulate(at, instruction)) set_reg(pc, *next);
}

// Carries out an instruction that the model takes over, and returns where to go on.
std::optional<uint32_t> TracedCpu::emulate(uint32_t at, uint32_t instruction) {
  constexpr uint32_t isb = 0xF57FF06F;
  constexpr uint32_t hvc = 0xE1400070;
  constexpr uint32_t eret = 0xE160006E;
  constexpr uint32_t read_cpsr = 0xE10F0000;
  constexpr uint32_t write_elr_hyp = 0xE12EF300;
  if (instruction == hvc) {
    hyp_return_ = at + 4;
    // The vector at 0x14 takes calls from outside Hyp mode and the one at 0x08 those from within.
    // With HVBAR at 0x40010000, the first call enters at 0x40010014, and the exchange then leaves
    // hyp_mode set.
    return cp15["HVBAR"] + (std::exchange(hyp_mode, true) ? 0x08 : 0x14);
  }
  if (instruction == eret) {
    hyp_mode = false;
    return hyp_return_;
  }
  if (instruction == isb) {
    trace += " isb";
  } else if (hyp_mode && (instruction & 0xFFFF0FFF) == read_cpsr) {
    // Mode bits 0x1A say Hyp, and 0x1C0 says that aborts, IRQs and FIQs are masked. Outside Hyp
    // mode the engine answers such reads itself.
    set_reg(static_cast<int>(instruction >> 12 & 15), 0x1DA);
  } else if ((instruction & 0xFFFFFFF0) == write_elr_hyp) {
    hyp_return_ = reg(static_cast<int>(instruction & 15));
  } else if ((instruction & 0xFF000F10) == 0xEE000F10) {
    emulate_cp15(instruction);
  } else {
    return std::nullopt;
  }
  return at + 4;
}

void TracedCpu::emulate_cp15(uint32_t instruction) {
  const auto field = [&](int shift, uint32_t mask) {
    return std::to_string(instruction >> shift & mask);
  };
  // For example, 0xEE070F9A has CRn 7, opc1 0, CRm 10 and opc2 4, which makes "7 0 10 4", or
  // "drain". An encoding that is not in the table makes at throw.
  const std::string& name =
      cp15_names.at(field(16, 15) + " " + field(21, 7) + " " + field(0, 15) + " " + field(5, 7));
  const auto operand = static_cast<int>(instruction >> 12 & 15);

  // Bit 20 tells a read from a write.
  if ((instruction & 1 << 20) == 0) {
    trace += " " + name + (reg(operand) != 0 ? "=" + hex(reg(operand)) : "");
    cp15[name] = reg(operand) & ~cp15_stuck_at_zero[name];
  } else if (name == "test-flush") {
    trace += " " + name;
    // Bit 30 is the Z flag, which means clean. With dirty_lines at 2, two reads leave it clear and
    // the third sets it, which lets a loop on the flag end.
    const uint32_t flags = dirty_lines-- > 0 ? 0 : 1 << 30;
    uc_reg_write(engine_, UC_ARM_REG_APSR_NZCV, &flags);
  } else {
    if (name == "SCTLR") trace += " read";
    // A register that nobody has set reads as 0, since the map creates it on first use.
    set_reg(operand, cp15[name]);
  }
}
