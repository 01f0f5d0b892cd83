/*
 * Tests whether the last content of a request is a bare greeting. It checks the JSON shape step by
 * step, answering false at the first mismatch, then normalizes the single text and looks it up in
 * a fixed list.
 */
#include "vertex/intent/greeting.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "vertex/intent/phrase_marks.hpp"

namespace kavro::vertex::intent {
namespace {

constexpr std::array<std::string_view, 12> kGreetings = {
    "hi", "hey", "hola", "olá", "hello", "buenas", "bom dia", "boa tarde", "boa noite",
    "buenos días", "buenas tardes", "buenas noches",
};

}  // namespace

bool vertex_is_greeting_only(const nlohmann::json& contents) {
  if (!contents.is_array() || contents.empty()) return false;
  const nlohmann::json& last = contents.back();
  if (!last.is_object()) return false;
  const auto parts = last.find("parts");
  // A greeting sent along with a second part, such as an image, does not count.
  if (parts == last.end() || !parts->is_array() || parts->size() != 1) return false;
  const nlohmann::json& part = (*parts)[0];
  if (!part.is_object()) return false;
  const auto text = part.find("text");
  if (text == part.end() || !text->is_string()) return false;
  // White space is trimmed again after the marks because removing them can expose more: " ¡Hola !
  // " becomes "¡Hola !", then "Hola ", then "Hola".
  const std::string_view trimmed = common::trim_unicode_whitespace(
      trim_phrase_marks(common::trim_unicode_whitespace(text->get_ref<const std::string&>())));
  const std::string lowered = common::lower_case_unicode(trimmed);
  return std::find(kGreetings.begin(), kGreetings.end(), std::string_view(lowered)) != kGreetings.end();
}

}  // namespace kavro::vertex::intent
