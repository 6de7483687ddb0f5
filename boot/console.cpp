#include "boot/console.h"

void boot_console_write(const char* text) {
  for (const volatile char* next = text; *next != '\0'; ++next) continue;
}
