#include "private_storage/sensitive_text.hpp"

#include "common/marker_search.hpp"
#include "common/unicode_case.hpp"
#include "common/secret_detector.hpp"

#include <array>

namespace kavro::private_storage {
namespace {

// Sought in this order; the first hit decides.
constexpr std::array<std::string_view, 15> kExtendedMarkers = {
    "-----begin ",            // PEM pre-encapsulation boundary, whatever label follows
    "sk-proj-",               // OpenAI project API key
    "ghp_",                   // GitHub classic personal access token
    "github_pat_",            // GitHub fine-grained personal access token
    "akia",                   // AWS access key id
    "private_key",            // field name
    "api_key=",               // assignment
    "api_key\":",             // JSON member
    "password=",              // assignment
    "authorization: bearer",  // bearer authorization header
    "client_secret",          // field name
    "refresh_token",          // field name
    "access_token",           // field name
    "password\"",             // JSON member
    "api_key\"",              // JSON member
};

}  // namespace

bool contains_secret_like_text_extended(std::string_view text) {
  const std::string lowered = common::lower_case_unicode(text);
  return common::contains_any_marker(lowered, kExtendedMarkers);
}

bool text_is_sensitive(std::string_view text) {
  if (text.size() > kSensitiveTextMaxBytes) return true;
  return contains_secret_like_text_extended(text) || common::contains_secret_like_text(text);
}

}  // namespace kavro::private_storage
