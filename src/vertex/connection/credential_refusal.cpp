#include "vertex/connection/credential_refusal.hpp"

#include "common/secret_detector.hpp"

namespace kavro::vertex {

std::expected<void, std::string> refuse_credentials(std::string_view text) {
  if (common::contains_secret_like_text(text)) return std::unexpected(std::string(kNoCredentials));
  return {};
}

}  // namespace kavro::vertex
