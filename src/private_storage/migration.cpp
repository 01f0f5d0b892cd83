#include "private_storage/migration.hpp"

namespace kavro::private_storage {

std::expected<void, std::string> migrate_earlier_state(const std::filesystem::path& /*root*/,
                                                       const WriterLock& /*lock*/,
                                                       const std::filesystem::path& /*app_local_private_r8*/) {
  return {};
}

}  // namespace kavro::private_storage
