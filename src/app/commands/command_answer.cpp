/*
 * Turns one answer into either the text for the page or a JSON value; written_ takes precedence
 * over value_ whenever it is set, even when the text is empty.
 */
#include "app/commands/command_answer.hpp"

#include "app/json_text.hpp"
#include "records/json_text_reader.hpp"

#include <nlohmann/json.hpp>

namespace kavro::app {

CommandAnswer::CommandAnswer(nlohmann::json value) : value_(std::move(value)) {}

CommandAnswer CommandAnswer::written(std::string text) {
  CommandAnswer answer;
  answer.written_ = std::move(text);
  return answer;
}

std::expected<std::string, std::string> CommandAnswer::text() const {
  if (written_) return *written_;
  return json_text(value_.get());
}

nlohmann::json CommandAnswer::value() const {
  if (!written_) return value_.get();
  // Text that does not parse becomes JSON null, so a discarded value does not reach the caller.
  nlohmann::json read = records::read_json_text_or_discarded(*written_);
  return read.is_discarded() ? nlohmann::json() : read;
}

std::expected<CommandAnswer, std::string> written_answer(std::expected<std::string, std::string> text) {
  if (!text) return std::unexpected(std::move(text.error()));
  return CommandAnswer::written(std::move(*text));
}

}  // namespace kavro::app
