#pragma once
// How a turn ends short of a record: stopped by the person, or failed, with the text the person
// reads. The stop is said where the turn notices it (the cancel flag, a model call that ended on
// it); a failure's text passed on from a step converts as it stands, so only the places that
// notice a stop name it.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex {

enum class TurnEnd : std::uint8_t {
  Failed,
  Stopped,  // the person stopped the turn
};

struct TurnError {
  TurnError(std::string failure) : text(std::move(failure)) {}  // NOLINT: a step's failure passed on
  TurnError(TurnEnd end_of_turn, std::string_view why) : end(end_of_turn), text(why) {}

  TurnEnd end = TurnEnd::Failed;
  std::string text;

  friend bool operator==(const TurnError&, const TurnError&) = default;
};

// A stop with its text.
inline std::unexpected<TurnError> turn_stopped(std::string_view text) {
  return std::unexpected(TurnError(TurnEnd::Stopped, text));
}

// The answer or outcome record of a turn, or how it ended short.
using TurnResult = std::expected<nlohmann::json, TurnError>;

}  // namespace kavro::vertex
