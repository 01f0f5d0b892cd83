#pragma once
// A command's answer on success, as it goes to the page: a JSON value, or the compact JSON text
// that a record's writer produced. A JSON value holds its objects' members in ascending key
// order, so a record answered as one would reach the page with its keys sorted; answered as its
// written text, it keeps its declared order.
#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <optional>
#include <string>

#include "records/json_value.hpp"

namespace kavro::app {

class CommandAnswer {
 public:
  CommandAnswer() = default;  // JSON null
  CommandAnswer(nlohmann::json value);  // NOLINT(google-explicit-constructor)

  // `text` is one compact JSON value as a record writer wrote it; it goes out unchanged.
  static CommandAnswer written(std::string text);

  // The compact JSON text the page receives: the written text as it is, or the value's text
  // (which fails with the serialiser's text when a string is not UTF-8).
  std::expected<std::string, std::string> text() const;
  // The answer as a JSON value. A written text is read back, so its objects' keys come sorted.
  nlohmann::json value() const;

 private:
  records::JsonValue value_;
  std::optional<std::string> written_;
};

// A record's written text as a command's answer, or the writer's error as its error.
std::expected<CommandAnswer, std::string> written_answer(std::expected<std::string, std::string> text);

}  // namespace kavro::app
