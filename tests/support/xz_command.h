#pragma once

#include "tests/support/bytes.h"
#include "tests/support/process.h"

// What the xz command makes of `data`. The check is CRC32 unless `options` name another.
Bytes xz_compress(const Bytes& data, const Command& options);
