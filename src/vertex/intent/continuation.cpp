#include "vertex/intent/continuation.hpp"

#include <algorithm>
#include <array>

#include "common/utf8.hpp"
#include "vertex/intent/phrase_marks.hpp"

namespace kavro::vertex::intent {
namespace {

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

}  // namespace

bool is_continuation_request(const PreparedMessage& message) {
  if (common::has_at_least_scalars(message.text, kContinuationMaxCharacters + 1)) return false;
  const std::string_view trimmed = trim_phrase_marks(common::trim_unicode_whitespace(message.lowered));
  for (const auto complaint : kComplaints) {
    if (trimmed.find(complaint) != std::string_view::npos) return true;
  }
  return std::find(kContinuations.begin(), kContinuations.end(), trimmed) != kContinuations.end();
}

}  // namespace kavro::vertex::intent
