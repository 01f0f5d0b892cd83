/*
 * Builds the pair of original and lower-case text that the intent tests read, keeping both in
 * step.
 */
#include "vertex/intent/prepared_message.hpp"

#include "common/unicode_case.hpp"

namespace kavro::vertex::intent {
namespace {

// The ASCII white space at which common::lower_case_unicode breaks its case context.
bool ends_with_context_break(std::string_view text) {
  return !text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' || text.back() == '\r');
}

}  // namespace

PreparedMessage prepare_message(std::string text) {
  // Must come before `text` is moved from in the next line.
  std::string lowered = common::lower_case_unicode(text);
  return PreparedMessage{std::move(text), std::move(lowered)};
}

PreparedMessage prefixed_message(std::string_view prefix, const PreparedMessage& message) {
  std::string text(prefix);
  text += message.text;
  // Lower case can depend on neighbouring letters, as with the Greek final sigma, so any other
  // ending, or an empty prefix, has the joined text lowered afresh.
  if (!ends_with_context_break(prefix)) return prepare_message(std::move(text));
  std::string lowered = common::lower_case_unicode(prefix);
  lowered += message.lowered;
  return PreparedMessage{std::move(text), std::move(lowered)};
}

}  // namespace kavro::vertex::intent
