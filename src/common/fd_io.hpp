#pragma once
// Reads and whole-buffer writes on an open descriptor.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::common {

// Writes all of `bytes` to `fd`, retrying after interruptions and short writes; false on the
// first error (errno tells which).
bool write_all(int fd, std::string_view bytes);

// One read of up to `size` bytes into `buffer`, retried when a signal interrupts it: the count
// read (0 at the end), or -1 on an error (errno tells which).
ssize_t read_some(int fd, char* buffer, std::size_t size);

// Where a read of a source ends: at a read that gives nothing (any source), or also at a read that
// comes short with exactly the size looked at before (a regular file only, whose short read is its
// end: a pipe's is not), which spares the read that would give nothing.
enum class ReadEnd { at_empty_read, at_known_size };

// What `fd` gives until its end, but at most `limit` + 1 bytes: the caller tells a source over its
// limit (a file that grew since its size was looked at, say) by the size. `expected_size`, a
// file's size looked at before, sizes the first buffer, which is not zeroed first (for a
// file of megabytes that would touch each page once more); a buffer of tens of megabytes is asked
// to come in large pages. Nothing on a read error.
std::optional<std::string> read_capped(int fd, std::uint64_t limit, std::uint64_t expected_size = 0,
                                       ReadEnd end = ReadEnd::at_empty_read);

}  // namespace kavro::common
