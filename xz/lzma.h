// The LZMA decoder: turns range-coded literals and matches into bytes in the window.
#pragma once

#include "xz/chunk_state.h"

// Forgets all that the model has learnt. The properties (lc, lp, pb) stay.
void xzd_lzma_reset(xzd_chunk_state& chunk);

// Fills the window up to `window_stop`, beginning with any pending match, but starts no symbol
// beyond `source_limit`. A margin of bytes from `source_limit` on must be readable.
// Returns false when a match reaches back beyond the window.
[[nodiscard]] bool xzd_lzma_symbols(xzd_chunk_state& chunk);
