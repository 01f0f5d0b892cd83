#pragma once
// The identity a conversation store belongs to: the one Google account whose credentials are
// accepted and the one cloud project that every request names. A stored file with other values is
// not read. The values this build was configured with: vertex/connection/configured_identity.hpp.
#include <string>

namespace kavro::vertex {

struct ConfiguredIdentity {
  std::string principal;  // the account's e-mail address
  std::string project;    // the cloud project identifier
  bool operator==(const ConfiguredIdentity&) const = default;
};

}  // namespace kavro::vertex
