#include "boot/fatal.h"

#include "boot/console.h"

[[gnu::noinline]] void boot_fatal(const char* message) {
  boot_console_write("\n\n");
  boot_console_write(message);
  boot_console_write("\n\n -- System halted");
  // For a debugger that is attached after the fact: the label tells it where the image is running,
  // and the operand keeps the message in a register.
  asm volatile("boot_halt: b boot_halt" : : "r"(message));
  __builtin_unreachable();
}

void boot_div_zero_trap() { boot_fatal("Attempting division by 0!"); }

void boot_overflow_trap(const char* /*name*/) { boot_fatal("detected buffer overflow"); }
