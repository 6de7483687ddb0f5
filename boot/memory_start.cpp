#include "boot/memory_start.h"

#include <libfdt.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "runtime/address.h"
#include "runtime/tree_walk.h"

namespace {

constexpr uint32_t dtprep_ram_start_alignment = 0x200000;
constexpr uint32_t dtprep_no_bank_found = 0xffffffff;

using cell_list = std::span<const fdt32_t>;

// The shape of an (address, size) entry.
struct cell_counts {
  uint32_t address;
  uint32_t size;
  uint32_t entry = address + size;
};

struct memory_range {
  uint32_t base;
  uint64_t end;
};

// The alignment comes first: libfdt would refuse such a blob too, but on a path that ARMv4 can't
// run.
bool is_device_tree(const void* blob) {
  return blob != nullptr && address_of(blob) % 8 == 0 && fdt_magic(blob) == FDT_MAGIC &&
         runtime_tree_is_walkable(blob);
}

// The whole cells of a property. Their address is null when the node or the property is missing.
cell_list property_cells(const void* blob, int node, const char* name) {
  int length = 0;
  const void* value = node >= 0 ? fdt_getprop(blob, node, name, &length) : nullptr;
  if (value == nullptr || length < 0) return {};
  return {static_cast<const fdt32_t*>(value), static_cast<uint32_t>(length) / sizeof(fdt32_t)};
}

uint32_t dtprep_root_cell_count(const void* blob, const char* name) {
  const cell_list cells = property_cells(blob, fdt_path_offset(blob, "/"), name);
  return cells.empty() ? 1 : fdt32_ld(cells.data());
}

uint64_t dtprep_read_cells(const fdt32_t* cells, uint32_t count) {
  const uint64_t first = fdt32_ld(cells);
  return count >= 2 ? first << 32 | fdt32_ld(cells + 1) : first;
}

// Nothing for an entry that is empty or starts above 4 GiB.
std::optional<memory_range> read_range(cell_list entry, const cell_counts& counts) {
  const uint64_t base = dtprep_read_cells(entry.data(), counts.address);
  const uint64_t size = dtprep_read_cells(entry.data() + counts.address, counts.size);
  if (size == 0 || base > UINT32_MAX) return std::nullopt;
  return memory_range{static_cast<uint32_t>(base), base + size};
}

// Empty for a node that does not describe memory.
cell_list memory_banks(const void* blob, int node) {
  const auto* type = static_cast<const char*>(fdt_getprop(blob, node, "device_type", nullptr));
  if (type == nullptr || strcmp(type, "memory") != 0) return {};
  const cell_list usable = property_cells(blob, node, "kelvo,usable-memory");
  return usable.data() != nullptr ? usable : property_cells(blob, node, "reg");
}

// The lowest address of any bank within `usable`. Without such a range, dtprep_no_bank_found also
// stands for "a bank holds the guess".
uint32_t lowest_bank_address(const void* blob, const cell_counts& counts,
                             const std::optional<memory_range>& usable, uint32_t guess) {
  uint32_t lowest = dtprep_no_bank_found;
  for (int node = fdt_next_node(blob, -1, nullptr); node >= 0;
       node = fdt_next_node(blob, node, nullptr)) {
    for (cell_list banks = memory_banks(blob, node); banks.size() >= counts.entry;
         banks = banks.subspan(counts.entry)) {
      const std::optional<memory_range> bank = read_range(banks, counts);
      if (!bank) continue;
      if (usable) {
        const uint32_t start = std::max(bank->base, usable->base);
        if (start < std::min(bank->end, usable->end)) lowest = std::min(lowest, start);
      } else {
        if (bank->base <= guess && guess < bank->end) return dtprep_no_bank_found;
        lowest = std::min(lowest, bank->base);
      }
    }
  }
  return lowest;
}

}  // namespace

uint32_t dtprep_find_memory_start(uint32_t guess, const void* blob) {
  if (!is_device_tree(blob)) return guess;
  const cell_counts counts{.address = dtprep_root_cell_count(blob, "#address-cells"),
                           .size = dtprep_root_cell_count(blob, "#size-cells")};
  if (counts.address < 1 || counts.address > 2 || counts.size < 1 || counts.size > 2) return guess;

  std::optional<memory_range> usable;
  const cell_list range =
      property_cells(blob, fdt_path_offset(blob, "/chosen"), "kelvo,usable-memory-range");
  if (range.size() >= counts.entry) {
    usable = read_range(range, counts);
    if (!usable) return guess;
  }

  // dtprep_no_bank_found rounds up to 4 GiB, like any address too high to be of use.
  const uint64_t start =
      align_up(lowest_bank_address(blob, counts, usable, guess), dtprep_ram_start_alignment);
  return start > UINT32_MAX ? guess : static_cast<uint32_t>(start);
}
