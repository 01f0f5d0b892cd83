/*
 * Recognizes short messages that only push for pending work. Long messages are turned away first;
 * the trimmed lower case is then searched for a complaint and, failing that, compared as a whole
 * with the continuation phrases.
 */
#include "vertex/intent/continuation.hpp"

#include <algorithm>
#include <array>

#include "common/utf8.hpp"
#include "vertex/intent/phrase_marks.hpp"

namespace kavro::vertex::intent {
namespace {

// Counted in Unicode scalars of the original text, not in bytes. The test asks for 181 or more, so
// a message of exactly 180 still passes.
constexpr std::size_t kContinuationMaxCharacters = 180;

// Spanish, then Portuguese and English.
constexpr std::array<std::string_view, 18> kComplaints = {
    "no diste",       "no me diste",       "no entregaste", "no me entregaste", "no respondiste",
    "no me respondiste", "no hiciste",     "no investigaste", "no me dio nada",
    "você não entregou", "voce nao entregou", "não me deu nada", "nao me deu nada", "você não respondeu",
    "you didn't deliver", "you did not deliver", "you didn't answer", "you gave me nothing",
};

// These must equal the whole trimmed message, so each variant with an accent or a courtesy needs
// its own entry: "continúa" matches, "continúa con el informe" does not.
constexpr std::array<std::string_view, 33> kContinuations = {
    "retoma",           "continua",          "continúa",           "continua ahora",
    "continúa ahora",   "retoma por favor",  "continua por favor", "continúa por favor",
    "sigue con lo pendiente", "retoma donde te quedaste", "continua donde te quedaste",
    "continúa donde te quedaste",
    // Portuguese
    "continue",         "continuar",         "continue por favor", "por favor continue", "continue agora",
    "prossiga",         "retome",            "retome por favor",   "continue de onde parou",
    "continue de onde você parou", "pode continuar",
    // English
    "please continue",  "continue please",   "go on",              "please go on",       "keep going",
    "carry on",         "resume",            "continue now",       "continue where you left off",
    "pick up where you left off",
};

}  // namespace

bool is_continuation_request(const PreparedMessage& message) {
  if (common::has_at_least_scalars(message.text, kContinuationMaxCharacters + 1)) return false;
  const std::string_view trimmed = trim_phrase_marks(common::trim_unicode_whitespace(message.lowered));
  // A complaint counts wherever it stands, even inside a longer message: "creo que no hiciste la
  // tabla" is accepted.
  for (const auto complaint : kComplaints) {
    if (trimmed.find(complaint) != std::string_view::npos) return true;
  }
  return std::find(kContinuations.begin(), kContinuations.end(), trimmed) != kContinuations.end();
}

}  // namespace kavro::vertex::intent
