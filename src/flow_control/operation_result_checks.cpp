/*
 * Judges operations by their recorded status, proposal and JSON result, and judges a text against
 * the URL of a page. String fields of a result go through one lookup that answers null for a
 * missing or wrongly typed value, so a malformed result counts as one without evidence. Whether a
 * later project run makes up for a failed script rests on the manifest check, which in turn uses
 * the digest check. Nothing is kept between calls apart from the set a caller passes in.
 */
#include "flow_control/operation_result_checks.hpp"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/utf8.hpp"
#include "common/url/web_address.hpp"
#include "records/capability.hpp"
#include "records/command_profile.hpp"
#include "records/web_read_failure.hpp"
#include "records/project_run_failure.hpp"

namespace kavro::flow_control {
namespace {

using agent::Operation;

// Points into the operation's own JSON, not at a copy, so the result must stay alive and unchanged
// while the pointer is used. An empty string still gives a non-null pointer.
const std::string* result_string(const Operation& operation, std::string_view key) {
  const nlohmann::json& result = operation.result.get();
  if (!result.is_object()) return nullptr;
  const auto found = result.find(key);
  if (found == result.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

bool is_token_separator(UChar32 c) {
  // U8_NEXT gives a negative value for ill-formed UTF-8; such bytes stay inside the token instead
  // of splitting it.
  if (c < 0) return false;
  if (c == '"' || c == '\'' || c == '<' || c == '>' || c == '[' || c == ']' || c == '`') return true;
  return u_isUWhiteSpace(c) || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

std::size_t find_https_ignoring_case(std::string_view token) {
  constexpr std::string_view kScheme = "https://";
  if (token.size() < kScheme.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + kScheme.size() <= token.size(); ++i) {
    bool equal = true;
    for (std::size_t j = 0; j < kScheme.size() && equal; ++j) {
      char c = token[i + j];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      equal = c == kScheme[j];
    }
    if (equal) return i;
  }
  return std::string_view::npos;
}

bool is_integer_equal_to_zero(const nlohmann::json& value) {
  return value.is_number_integer() && (value.is_number_unsigned() ? value.get<std::uint64_t>() == 0 : value.get<std::int64_t>() == 0);
}

// Unsigned values are read as unsigned, since one above the signed maximum could turn negative
// otherwise. A float such as 3.0 is refused.
bool is_positive_integer(const nlohmann::json& value) {
  if (!value.is_number_integer()) return false;
  return value.is_number_unsigned() ? value.get<std::uint64_t>() > 0 : value.get<std::int64_t>() > 0;
}

}  // namespace

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

bool source_urls_match(std::string_view text, std::string_view url) {
  // Settles plain occurrences before any parsing; an empty `url` is found in every text.
  if (text.find(url) != std::string_view::npos) return true;
  const auto reference = common::url::web_address_without_fragment(url);
  if (!reference) return true;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  std::int32_t start = 0;
  auto token_matches = [&](std::string_view token) {
    const std::size_t scheme = find_https_ignoring_case(token);
    if (scheme == std::string_view::npos) return false;
    std::string_view candidate = token.substr(scheme);
    while (!candidate.empty() && (candidate.back() == ')' || candidate.back() == ',' || candidate.back() == ';')) {
      candidate.remove_suffix(1);
    }
    // A dot may belong to the address, so the candidate is tried with it first and without it
    // next: one ending in `.),` loses `),` above, then the dot below. `reference` holds a value
    // here, so a candidate that fails to parse cannot equal it.
    if (common::url::web_address_without_fragment(candidate) == reference) return true;
    if (candidate.ends_with('.')) {
      candidate.remove_suffix(1);
      if (common::url::web_address_without_fragment(candidate) == reference) return true;
    }
    return false;
  };
  while (at < length) {
    // U8_NEXT moves `at` past the whole code point, so its first byte is remembered as the end of
    // the token before it.
    const std::int32_t here = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (is_token_separator(c)) {
      if (here > start && token_matches(text.substr(start, here - start))) return true;
      start = at;
    }
  }
  // The last token has no separator after it, so the loop leaves it unchecked.
  return length > start && token_matches(text.substr(start));
}

bool web_read_is_substantive(const Operation& operation) { return agent::operation_completed_web_read_query(operation); }

bool web_read_failed_at_source(const Operation& operation) {
  if (operation.status != records::OperationStatus::FAILED ||
      operation.proposal.capability != records::capability::kWebRead) {
    return false;
  }
  const std::string* error = result_string(operation, "error");
  if (!error) return false;
  // The journal stores the failure as its text alone; the table the reader writes it with reads it back.
  return records::web_read_failure_of(*error).failure != records::WebReadFailure::Cancelled;
}

bool json_list_sha256_for_path(const nlohmann::json& manifest, std::string_view path) {
  if (!manifest.is_array()) return false;
  // Malformed entries are skipped, and a right path with a bad digest does not end the search, so
  // a later duplicate can still match.
  for (const auto& entry : manifest) {
    if (!entry.is_object()) continue;
    const auto entry_path = entry.find("path");
    const auto digest = entry.find("sha256");
    if (entry_path != entry.end() && entry_path->is_string() && entry_path->get_ref<const std::string&>() == path &&
        digest != entry.end() && digest->is_string() && is_sha256_hex(digest->get_ref<const std::string&>())) {
      return true;
    }
  }
  return false;
}

// No times are compared, so the caller must know that `later` came after `failed`.
bool operation_failure_superseded(const Operation& failed, const Operation& later) {
  if (failed.status != records::OperationStatus::FAILED || later.status != records::OperationStatus::COMPLETED) {
    return false;
  }
  if (failed.conversation != later.conversation || failed.root != later.root) return false;
  if (failed.proposal.capability != later.proposal.capability || failed.proposal.query != later.proposal.query) {
    return false;
  }
  if (failed.proposal.path == later.proposal.path) return true;
  if (failed.proposal.capability != records::capability::kIsolatedCommand ||
      failed.proposal.query != records::command_profile::kPythonTest) {
    return false;
  }
  // From here on, a failed run of one script is weighed against a run with an empty path, which
  // stands for the whole project.
  if (!failed.proposal.path.ends_with(".py") || !later.proposal.path.empty()) return false;
  const std::string* error = result_string(failed, "error");
  // The journal stores the run's failure as its text alone; the runners' table reads it back.
  if (!error || !records::project_run_exited_with_one(*error)) return false;
  const nlohmann::json& result = later.result.get();
  if (!result.is_object()) return false;
  const std::string* profile = result_string(later, "profile");
  const auto exit_code = result.find("exit_code");
  const auto test_count = result.find("test_count_observed");
  const auto manifest = result.find("source_manifest");
  // Exit code 0 with 12 observed tests and the script in the manifest passes; exit code 0 with 0
  // tests does not, as no test ran.
  return profile && *profile == records::command_profile::kPythonTest && exit_code != result.end() &&
         is_integer_equal_to_zero(*exit_code) && test_count != result.end() && is_positive_integer(*test_count) &&
         manifest != result.end() &&
         json_list_sha256_for_path(*manifest, failed.proposal.path);
}

void collect_substantive_read_urls(const std::vector<Operation>& operations, std::set<std::string>& urls) {
  for (const auto& operation : operations) {
    if (operation.status != records::OperationStatus::COMPLETED ||
        operation.proposal.capability != records::capability::kWebRead) {
      continue;
    }
    const std::string* text = result_string(operation, "text");
    const std::string* digest = result_string(operation, "sha256");
    const std::string* url = result_string(operation, "url");
    if (text && digest && url && common::has_at_least_scalars(*text, 400) && common::scalar_count(*digest) == 64) {
      urls.insert(*url);
    }
  }
}

}  // namespace kavro::flow_control
