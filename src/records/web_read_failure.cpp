/*
 * Writes the error text of a refused source status and reads stored texts back into a failure and
 * a number. Both directions share the header's constants, so changing one of them also stops older
 * stored errors from being recognised.
 */
#include "records/web_read_failure.hpp"

#include <charconv>

namespace kavro::records {

std::string web_read_status_text(long status, bool redirect_refused) {
  std::string text(web_read_failure::kSourceStatusPrefix);
  text += std::to_string(status);
  if (redirect_refused) text += web_read_failure::kRedirectRefusedSuffix;
  return text;
}

WebReadFailureRead web_read_failure_of(std::string_view error) {
  if (error == web_read_failure::kCancelled) return {WebReadFailure::Cancelled, 0};
  if (!error.starts_with(web_read_failure::kSourceStatusPrefix)) return {};
  const std::string_view rest = error.substr(web_read_failure::kSourceStatusPrefix.size());
  long status = 0;
  const auto [end, problem] = std::from_chars(rest.data(), rest.data() + rest.size(), status);
  const std::string_view after(end, static_cast<std::size_t>(rest.data() + rest.size() - end));
  // Exactly three characters must be read as the number: "404" passes, while "4040" and "40x" read
  // as Other.
  if (problem != std::errc() || end - rest.data() != 3) return {};
  // A stored excerpt may cut the redirect sentence short.
  if (!after.empty() && !web_read_failure::kRedirectRefusedSuffix.starts_with(after)) return {};
  return {WebReadFailure::SourceStatus, status};
}

}  // namespace kavro::records
