#pragma once
// How a turn ends short of a record: stopped by the person, or failed, with the text the person
// reads. Each is said where the turn notices it: a stop where the cancel flag is seen (or a model
// call ended on it), a failure where a step's error is taken as the turn's. A text never becomes
// a failed turn by itself.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex {

enum class TurnEnd : std::uint8_t {
  Failed,
  Stopped,  // the person stopped the turn
};

struct TurnError {
  TurnError(TurnEnd end_of_turn, std::string why) : end(end_of_turn), text(std::move(why)) {}

  TurnEnd end = TurnEnd::Failed;
  std::string text;
  // A stopped chat answer's words as the person saw them stream; empty when nothing of it is kept
  // (stopped_answer.hpp says when they are).
  std::string kept_words;

  friend bool operator==(const TurnError&, const TurnError&) = default;
};

// A failure with its text.
inline std::unexpected<TurnError> turn_failed(std::string text) {
  return std::unexpected(TurnError(TurnEnd::Failed, std::move(text)));
}

// A stop with its text.
inline std::unexpected<TurnError> turn_stopped(std::string_view text) {
  return std::unexpected(TurnError(TurnEnd::Stopped, std::string(text)));
}

// A step's outcome, its failure taken as the turn's failure.
template <typename T>
std::expected<T, TurnError> as_turn_failure(std::expected<T, std::string> step) {
  if (!step) return turn_failed(std::move(step).error());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*step);
  }
}

// The answer or outcome record of a turn, or how it ended short.
using TurnResult = std::expected<nlohmann::json, TurnError>;

}  // namespace kavro::vertex
