/*
 * Both tests reduce the message to a bare core and compare it with the phrase tables below. The
 * continuation test works on a plain message: a length check first, then a search for complaints
 * anywhere in the core, then a whole match. The greeting test first digs the text out of the
 * newest element of a JSON list, and a shape it does not expect gives false. Nothing is kept
 * between calls.
 */
#include "vertex/connection/message_intent.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "common/unicode_case.hpp"
#include "common/utf8.hpp"

namespace kavro::vertex {
namespace {

// Counted on the message as it arrives, outer white space included: 180 characters pass and 181 do
// not.
constexpr std::size_t kContinuationMaxCharacters = 180;

constexpr std::array<std::string_view, 9> kComplaints = {
    "no diste",       "no me diste",       "no entregaste", "no me entregaste", "no respondiste",
    "no me respondiste", "no hiciste",     "no investigaste", "no me dio nada",
};

constexpr std::array<std::string_view, 12> kContinuations = {
    "retoma",           "continua",          "continúa",           "continua ahora",
    "continúa ahora",   "retoma por favor",  "continua por favor", "continúa por favor",
    "sigue con lo pendiente", "retoma donde te quedaste", "continua donde te quedaste",
    "continúa donde te quedaste",
};

constexpr std::array<std::string_view, 12> kGreetings = {
    "hi", "hey", "hola", "olá", "hello", "buenas", "bom dia", "boa tarde", "boa noite",
    "buenos días", "buenas tardes", "buenas noches",
};

// Held as strings rather than single characters because "¿" and "¡" take two bytes each in UTF-8.
constexpr std::array<std::string_view, 5> kTrimMarks = {".", "!", "?", "¿", "¡"};

// Repeats until a whole pass removes nothing, since the marks are tried in a fixed order:
// "¿¡hola!?" becomes "hola!" in the first pass and "hola" in the second.
std::string_view trim_marks(std::string_view text) {
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto mark : kTrimMarks) {
      if (text.starts_with(mark)) {
        text.remove_prefix(mark.size());
        changed = true;
      }
      if (text.ends_with(mark)) {
        text.remove_suffix(mark.size());
        changed = true;
      }
    }
  }
  return text;
}

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& phrases) {
  return std::find(phrases.begin(), phrases.end(), text) != phrases.end();
}

}  // namespace

bool is_continuation_request(std::string_view message) {
  if (common::has_at_least_scalars(message, kContinuationMaxCharacters + 1)) return false;
  const std::string lower = common::lower_case_unicode(message);
  const std::string_view trimmed = trim_marks(common::trim_unicode_whitespace(lower));
  for (const auto complaint : kComplaints) {
    if (trimmed.find(complaint) != std::string_view::npos) return true;
  }
  return is_one_of(trimmed, kContinuations);
}

bool vertex_is_greeting_only(const nlohmann::json& contents) {
  if (!contents.is_array() || contents.empty()) return false;
  const nlohmann::json& last = contents.back();
  if (!last.is_object()) return false;
  const auto parts = last.find("parts");
  // A greeting sent along with a second part is more than a greeting.
  if (parts == last.end() || !parts->is_array() || parts->size() != 1) return false;
  const nlohmann::json& part = (*parts)[0];
  if (!part.is_object()) return false;
  const auto text = part.find("text");
  if (text == part.end() || !text->is_string()) return false;
  // The second white space trim handles a gap before the marks: "hola !" becomes "hola " and then
  // "hola".
  const std::string_view trimmed = common::trim_unicode_whitespace(
      trim_marks(common::trim_unicode_whitespace(text->get_ref<const std::string&>())));
  return is_one_of(std::string_view(common::lower_case_unicode(trimmed)), kGreetings);
}

}  // namespace kavro::vertex
