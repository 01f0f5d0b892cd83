#pragma once
// Reading open files and opening folders below a root without following links.
#include "common/unique_fd.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::local {

using FileHandle = common::UniqueFd;

// Reads from the current position until the end or until `limit` bytes have arrived. Fails only
// on a read error.
std::expected<std::string, int> read_up_to(int fd, std::size_t limit);

// The descriptor of the folder `root/relative-folder`, reached one name at a time from `root`
// without following any link. `names` are plain names. Fails with errno.
std::expected<FileHandle, int> open_folder_beneath(const std::string& root,
                                                   const std::vector<std::string_view>& names);

}  // namespace kavro::local
