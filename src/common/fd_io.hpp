#pragma once
// Whole-buffer writes to an open descriptor.
#include <string_view>

namespace kavro::common {

// Writes all of `bytes` to `fd`, retrying after interruptions and short writes; false on the
// first error (errno tells which).
bool write_all(int fd, std::string_view bytes);

}  // namespace kavro::common
