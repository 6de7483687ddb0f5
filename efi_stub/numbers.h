// Parsers for numbers in options. None skips white space, and all wrap on overflow. Where `end`
// is not null it receives the first byte that was not taken.
#pragma once

#include <cstdint>

// Reads an unsigned number in a base up to 16. Base 0 goes by the prefix: "0x", "0" or none.
uint64_t stub_parse_u64(const char* text, const char** end, uint32_t base);

// The same in 32 bits, after an optional '-'.
int32_t stub_parse_int(const char* text, const char** end, uint32_t base);

// Reads a number with an optional suffix K, M, G, T, P or E in either case, for powers of 1024.
uint64_t stub_parse_size(const char* text, const char** end);

// What came after an integer in a list.
enum stub_list_step : int {
  stub_list_no_number = 0,
  stub_list_last = 1,
  stub_list_comma = 2,  // The cursor is past it.
  stub_list_range = 3,  // The cursor is on the '-'.
};

// Takes the list's next number and advances the cursor. `value` may be null.
stub_list_step stub_list_next_int(const char** cursor, int32_t* value);

// Reads a list such as "1,3-5,9" into ints[1] to ints[nints - 1], and returns where it stopped.
// ints[0] receives the count, which exceeds what was stored when a range did not fit. With `nints`
// 0 the list is only counted. A range that runs backwards or overflows the count ends the list.
const char* stub_list_parse_ints(const char* text, int32_t nints, int32_t* ints);
