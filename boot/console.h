#pragma once

// Takes the start-up side's messages. There is no output device: the text is read and dropped.
// A breakpoint here shows what a board would have said.
extern "C" void boot_console_write(const char* text);
