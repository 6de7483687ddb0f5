#pragma once

// Whether libfdt can search this device tree and come to its end, or to an error. It loads tags as
// aligned words wherever the header says they lie. It also takes a property's length as signed, and
// a damaged one can send each of its searches round in a circle.
[[nodiscard]] bool runtime_tree_is_walkable(const void* tree);
