#include "runtime/tree_walk.h"

#include <libfdt.h>

bool runtime_tree_walk_ends(const void* tree) {
  int next = 0;
  for (int offset = 0; fdt_next_tag(tree, offset, &next) != FDT_END; offset = next) {
    if (next <= offset) return false;
  }
  return true;
}
