/*
 * Keeps one entry per capability name in an ordered map, which add fills and find reads.
 */
#include "agent/operation_registry.hpp"

#include <fmt/format.h>

namespace kavro::agent {

std::expected<void, std::string> OperationRegistry::add(std::string_view capability, OperationRoot root,
                                                        OperationHandler run, OperationPreview new_file_preview) {
  if (run == nullptr) return std::unexpected(fmt::format("Capacidad sin ejecutor: {}", capability));
  // emplace inserts nothing when the name is taken, so the first handler stays in place.
  if (!entries_.emplace(std::string(capability), OperationEntry{root, run, new_file_preview}).second) {
    return std::unexpected(fmt::format("Capacidad registrada dos veces: {}", capability));
  }
  return {};
}

// The pointer stays valid while more capabilities are added, because a std::map does not move its
// elements.
const OperationEntry* OperationRegistry::find(std::string_view capability) const {
  auto found = entries_.find(capability);
  return found == entries_.end() ? nullptr : &found->second;
}

}  // namespace kavro::agent
