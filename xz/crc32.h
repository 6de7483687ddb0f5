// The CRC-32 of IEEE 802.3, which the .xz format uses for all its checks.
#pragma once

#include <cstdint>

// Fills xzd_crc32_table. Must run before the first xzd_crc32_update.
void xzd_crc32_table_build();

// Continues `crc` over `length` more bytes. A fresh computation starts from 0.
[[nodiscard]] uint32_t xzd_crc32_update(const uint8_t* bytes, uint32_t length, uint32_t crc);
