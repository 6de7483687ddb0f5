// GUIDs for tests, which spell them out again so that a slip in the stub's constants shows.
#pragma once

#include <cstring>
#include <string>

#include "uefi/base.h"

// From the usual form, "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
inline EFI_GUID guid_of(const std::string& text) {
  const auto field = [&](size_t at, size_t digits) {
    return std::stoul(text.substr(at, digits), nullptr, 16);
  };
  EFI_GUID guid{uint32_t(field(0, 8)), uint16_t(field(9, 4)), uint16_t(field(14, 4))};
  for (size_t i = 0; i < 8; ++i) guid.Data4[i] = uint8_t(field((i < 2 ? 19 : 20) + 2 * i, 2));
  return guid;
}

inline bool operator==(const EFI_GUID& left, const EFI_GUID& right) {
  return std::memcmp(&left, &right, sizeof left) == 0;
}
