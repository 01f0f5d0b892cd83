#pragma once
// Reads and whole-buffer writes on an open descriptor.
#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace kavro::common {

// Writes all of `bytes` to `fd`, retrying after interruptions and short writes; false on the
// first error (errno tells which).
bool write_all(int fd, std::string_view bytes);

// One read of up to `size` bytes into `buffer`, retried when a signal interrupts it: the count
// read (0 at the end), or -1 on an error (errno tells which).
ssize_t read_some(int fd, char* buffer, std::size_t size);

}  // namespace kavro::common
