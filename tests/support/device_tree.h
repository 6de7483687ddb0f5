// Reading and making flattened device trees.
#pragma once

#include <optional>
#include <string>

#include "tests/support/bytes.h"

// What dtc makes of the body of a root node. `preamble` goes before that node.
Bytes compile_tree(const std::string& root, const std::string& preamble = "");

// The properties as text without its NUL, and as a number of one or two cells.
std::optional<std::string> text_property(const void* tree, const char* path, const char* name);
uint64_t number_property(const void* tree, const char* path, const char* name, int cells);
