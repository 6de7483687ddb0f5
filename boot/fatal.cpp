#include "boot/fatal.h"

#include "boot/console.h"

void boot_fatal(const char* message) {
  boot_console_write("\n\n");
  boot_console_write(message);
  boot_console_write("\n\n -- System halted");
  // Keeps the message in a register, for a debugger that is attached after the fact.
  for (;;) asm volatile("" : : "r"(message));
}

void boot_div_zero_trap() { boot_fatal("Attempting division by 0!"); }

void boot_overflow_trap(const char* /*name*/) { boot_fatal("detected buffer overflow"); }
