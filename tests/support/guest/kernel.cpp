// The test kernel: reports what it was handed, one "kernel: name: value" line each, and stops the
// emulator with a status that says whether all of it was in order.
//
// It compares itself with the host file "kernel", so any data may be appended to it. Two words on
// its command line ask for more: "clock", and "peek=" with an address in hexadecimal.
#include <libfdt.h>

#include <algorithm>
#include <cstring>

#include "boot/fatal.h"
#include "image/layout.h"
#include "runtime/address.h"
#include "runtime/arm.h"
#include "runtime/stack_guard.h"
#include "runtime/system_registers.h"

struct entry_state {
  uint32_t r0;
  uint32_t r1;
  uint32_t r2;
  uint32_t address;
  uint32_t clock;
};

enum class request : uint32_t { open = 1, print = 4, read = 6, file_length = 12, exit = 0x18 };
extern "C" uint32_t semihosting(request operation, const void* argument);

namespace {

[[noreturn]] void stop(bool success) {
  constexpr uint32_t application_exit = 0x20026;
  for (;;) semihosting(request::exit, pointer_to(success ? application_exit : 0));
}

void report(const char* name, const char* value) {
  for (const char* part : {"kernel: ", name, ": "}) semihosting(request::print, part);
  semihosting(request::print, value);
  semihosting(request::print, "\n");
}

void report(const char* name, uint32_t value) {
  char text[] = "0x________";
  for (int digit = 9; digit >= 2; --digit, value >>= 4) {
    text[digit] = "0123456789abcdef"[value % 16];
  }
  report(name, text);
}

bool matches_host_file(const uint8_t* bytes) {
  const uint32_t open_arguments[] = {address_of("kernel"), /* read, binary */ 1, strlen("kernel")};
  const uint32_t file = semihosting(request::open, open_arguments);
  if (file == UINT32_MAX) return false;

  uint8_t expected[2048];
  for (uint32_t left = semihosting(request::file_length, &file); left > 0;) {
    const uint32_t count = std::min<uint32_t>(left, sizeof expected);
    const uint32_t read_arguments[] = {file, address_of(expected), count};
    if (semihosting(request::read, read_arguments) != 0) return false;
    if (memcmp(bytes, expected, count) != 0) return false;
    bytes += count;
    left -= count;
  }
  return true;
}

// Returns whether the mode and the control registers are as a kernel may expect.
bool report_processor() {
  const uint32_t cpsr = runtime_read_cpsr();
  const bool hyp = (cpsr & PSR_MODE) == MODE_HYP;
  const bool svc = (cpsr & PSR_MODE) == MODE_SVC;
  const uint32_t control = runtime_read_sctlr() | (hyp ? runtime_read_hsctlr() : 0);
  const char masks[] = {(cpsr & PSR_ABORT_MASKED) != 0 ? 'A' : '-',
                        (cpsr & PSR_IRQ_MASKED) != 0 ? 'I' : '-',
                        (cpsr & PSR_FIQ_MASKED) != 0 ? 'F' : '-', '\0'};
  report("mode", hyp ? "HYP" : svc ? "SVC" : "other");
  report("masks", masks);
  report("MMU", (control & SCTLR_MMU) != 0 ? "on" : "off");
  report("data cache", (control & SCTLR_DCACHE) != 0 ? "on" : "off");
  return (hyp || svc) && (control & (SCTLR_MMU | SCTLR_DCACHE)) == 0;
}

uint32_t parse_hex(const char* text) {
  uint32_t value = 0;
  for (; *text > ' '; ++text) value = value * 16 + (*text & 15U) + (*text > '9' ? 9 : 0);
  return value;
}

void report_command_line(const entry_state& entry) {
  const void* tree = pointer_to(entry.r2);
  if (entry.r2 == 0 || entry.r2 % 8 != 0 || fdt_magic(tree) != FDT_MAGIC) return;
  runtime_stack_guard_init();
  const auto* line = static_cast<const char*>(
      fdt_getprop(tree, fdt_path_offset(tree, "/chosen"), "bootargs", nullptr));
  if (line == nullptr) return;

  report("bootargs", line);
  if (strstr(line, "clock") != nullptr) report("clock", entry.clock);
  if (const char* peek = strstr(line, "peek=")) {
    report("peek", *pointer_to<volatile uint32_t>(parse_hex(peek + strlen("peek="))));
  }
}

}  // namespace

void boot_div_zero_trap() { stop(false); }
void boot_overflow_trap(const char* /*name*/) { stop(false); }

extern "C" [[noreturn]] void kernel_main(const entry_state& entry) {
  // First, while nothing has been written to them yet.
  const bool intact = matches_host_file(pointer_to<uint8_t>(entry.address));
  report("bytes", intact ? "as packed" : "WRONG");
  report("address", entry.address);
  report("r0", entry.r0);
  report("r1", entry.r1);
  report("r2", entry.r2);
  const bool processor_ready = report_processor();
  report_command_line(entry);

  const bool well_placed = entry.address % 0x200000 == boot_kernel_text_offset;
  const bool good = intact && well_placed && entry.r0 == 0 && processor_ready;
  report("verdict", good ? "a good boot" : "A BAD BOOT");
  stop(good);
}
