/*
 * Strips sentence marks from both ends of a text by narrowing the view, without copying.
 */
#include "vertex/intent/phrase_marks.hpp"

#include <array>

namespace kavro::vertex::intent {
namespace {

// Kept as strings because "¿" and "¡" take two bytes each in UTF-8.
constexpr std::array<std::string_view, 5> kTrimMarks = {".", "!", "?", "¿", "¡"};

}  // namespace

std::string_view trim_phrase_marks(std::string_view text) {
  // Removing one mark can expose another already tested: "hola.!" loses "!" in the first pass and
  // "." in the second.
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

}  // namespace kavro::vertex::intent
