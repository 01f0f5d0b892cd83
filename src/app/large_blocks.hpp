#pragma once

#include <cstddef>

namespace kavro::app {

// The size from which a block the program allocates lives in a mapping of its own, returned to
// the system when freed.
inline constexpr std::size_t kOwnMappingBytes = 128 * 1024;

// Keeps large blocks in mappings of their own. glibc raises its mmap threshold past each large
// block freed, so that the next one is cut from a heap instead; the store's text and its snapshots
// for the pages are such blocks, a little larger with every turn, and each one cut from a heap
// leaves a hole that the next one does not fit: the program grew 12 to 20 MiB per 100 turns. A
// fixed threshold ends that. Call before any other thread starts.
void keep_large_blocks_mapped();

}  // namespace kavro::app
