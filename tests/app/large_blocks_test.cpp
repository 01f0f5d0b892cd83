// Large blocks kept in mappings of their own, whatever was freed before them.
#include "app/large_blocks.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>

namespace kavro::app {
namespace {

// The bytes of blocks living in mappings of their own while `size` bytes are allocated and written.
std::size_t mapped_while_holding(std::size_t size) {
  auto* block = static_cast<volatile char*>(std::malloc(size));
  for (std::size_t at = 0; at < size; at += 4096) block[at] = 1;
  const std::size_t mapped = mallinfo2().hblkhd;
  std::free(const_cast<char*>(block));
  return mapped;
}

TEST(LargeBlocks, ABlockFreedDoesNotSendTheNextSmallerOnesIntoTheHeap) {
  keep_large_blocks_mapped();
  // Blocks each a little larger than the last, as the store's text grows, after a larger one was
  // freed: without the fixed threshold glibc would cut them from the heap. (A free chunk of the
  // heap large enough is still used first: these are larger than any the other tests leave.)
  (void)mapped_while_holding(16 * 1024 * 1024);
  for (std::size_t size : {std::size_t{8 * 1024 * 1024}, std::size_t{9 * 1024 * 1024}}) {
    const std::size_t idle = mallinfo2().hblkhd;
    EXPECT_GE(mapped_while_holding(size), idle + size) << size;
  }
}

}  // namespace
}  // namespace kavro::app
