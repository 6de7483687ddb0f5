// A small snprintf that needs neither memory nor division.
//
// Flags "-+ #0", width and precision (also as '*'), the modifiers hh, h, l and ll, and the
// conversions c, d, i, o, p, s, u, x and X. Any other conversion ends the output. "l" means 32
// bits.
//
// "%ls" and "%lc" take UTF-16 and give UTF-8, with U+FFFD for an unpaired surrogate. Width and
// precision count output bytes, and neither the precision nor the buffer's end splits a character.
// Text needs no terminator where the precision ends it. A null string shows as "(null)", or as
// nothing when the precision would cut that.
#pragma once

#include <cstdarg>
#include <cstdint>

// Both store at most `size` bytes, the last of them a NUL, and return the length of the whole
// output, also when it did not fit.
int stub_vformat(char* buffer, uint32_t size, const char* format, va_list arguments);
int stub_format(char* buffer, uint32_t size, const char* format, ...);
