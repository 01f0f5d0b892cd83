#include "private_storage/directory_pin.hpp"

#include "common/fail.hpp"
#include "common/file_links.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace kavro::private_storage {
namespace {

using common::fail;

}  // namespace

std::expected<DirectoryPin, std::string> private_directory_pin(const std::filesystem::path& folder) {
  const std::filesystem::path own = common::without_trailing_separators(folder);
  if (common::path_is_reparse_point(own)) return fail("PRIVATE_STORAGE_DIRECTORY_LINK_DENIED");

  common::UniqueFd fd(::open(own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // A file, or a link put in place since the check above, is not a folder to pin.
    if (errno == ENOTDIR || errno == ELOOP) return fail("PRIVATE_STORAGE_DIRECTORY_LINK_DENIED");
    return fail("PRIVATE_STORAGE_DIRECTORY_PIN_FAILED");
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail("PRIVATE_STORAGE_METADATA_FAILED");
  if (!S_ISDIR(info.st_mode)) return fail("PRIVATE_STORAGE_DIRECTORY_LINK_DENIED");
  return DirectoryPin{std::move(fd), info.st_dev, info.st_ino};
}

}  // namespace kavro::private_storage
