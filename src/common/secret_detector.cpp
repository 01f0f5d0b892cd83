#include "common/secret_detector.hpp"

#include "common/marker_search.hpp"
#include "common/unicode_case.hpp"

#include <array>

namespace kavro::common {
namespace {

// Sought in this order; the first hit decides.
constexpr std::array<std::string_view, 10> kMarkers = {
    "-----begin ",            // PEM pre-encapsulation boundary, whatever label follows
    "sk-proj-",               // OpenAI project API key
    "sk-ant",                 // Anthropic API key
    "ghp_",                   // GitHub classic personal access token
    "github_pat_",            // GitHub fine-grained personal access token
    "private_key",            // field of a service-account key file
    "api_key=",               // assignment
    "api_key\":",             // JSON member
    "authorization: bearer",  // bearer authorization header
    "password=",              // assignment
};

}  // namespace

bool contains_secret_like_text(std::string_view text) {
  std::string lowered;
  return contains_secret_like_text(text, lowered);
}

bool contains_secret_like_text(std::string_view text, std::string& scratch) {
  common::lower_case_unicode_into(text, scratch);
  return common::contains_any_marker(scratch, kMarkers);
}

}  // namespace kavro::common
