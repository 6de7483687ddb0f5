#pragma once

// Whether libfdt would ever get to the end of this device tree, or to an error. It takes a
// property's length as signed, and a damaged one can send each of its searches round in a circle.
[[nodiscard]] bool runtime_tree_walk_ends(const void* tree);
