#include "app/large_blocks.hpp"

#include <malloc.h>

namespace kavro::app {

void keep_large_blocks_mapped() {
  // Setting the threshold also stops glibc from moving it.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes));
}

}  // namespace kavro::app
