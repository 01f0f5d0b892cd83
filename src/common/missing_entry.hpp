#pragma once
// What a failed look-up by name says about the entry.
#include <cerrno>

namespace kavro::common {

// Only a name that cannot stand there (no such entry, or a folder on its way that is not one) is a
// missing entry; any other failure to look (no right to look, too many links…) says nothing of it.
inline bool names_nothing(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace kavro::common
