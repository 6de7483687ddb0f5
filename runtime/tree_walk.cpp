/*
 * Steps through a device tree's tags and refuses one whose next tag does not lie further on.
 */
#include "runtime/tree_walk.h"

#include <libfdt.h>

bool runtime_tree_is_walkable(const void* tree) {
  if (fdt_off_dt_struct(tree) % FDT_TAGSIZE != 0) return false;
  int next = 0;
  for (int offset = 0; fdt_next_tag(tree, offset, &next) != FDT_END; offset = next) {
    if (next <= offset) return false;
  }
  return true;
}
