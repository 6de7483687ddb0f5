// Included ahead of every C++ file of the image. Declaring everything hidden makes the compiler
// reach variables relative to the program counter, instead of through a table of addresses that
// somebody would have to relocate. Inline variables defeat this, so none may have its address
// taken.
#pragma once

#pragma GCC visibility push(hidden)
