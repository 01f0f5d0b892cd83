#include "vertex/generation/streamed_answer.hpp"

#include "common/try.hpp"
#include "records/json_value.hpp"
#include "vertex/generation/stream_reader.hpp"

namespace kavro::vertex {

std::expected<nlohmann::json, GenerationError> StreamedAnswer::whole() && {
  auto read = records::json_value_from_text(parts);
  // The text was written from parts the reader had taken whole: it reads back unless memory fails.
  if (!read) return std::unexpected(GenerationError{GenerationFailure::Failed, std::string(kStreamInvalid)});
  fields["parts"] = std::move(*read);
  return std::move(fields);
}

std::expected<nlohmann::json, GenerationError> whole_answer(std::expected<StreamedAnswer, GenerationError> answer) {
  StreamedAnswer read = KAVRO_TRY(std::move(answer));
  return std::move(read).whole();
}

}  // namespace kavro::vertex
