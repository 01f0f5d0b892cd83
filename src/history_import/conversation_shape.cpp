#include "history_import/conversation_shape.hpp"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "history_import/chatgpt_chat.hpp"
#include "history_import/claude_chat.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::history_import {

// The readers' budget (records/json_text_reader.hpp): 127 levels read, a 128th refused.
constexpr std::size_t kMaxNesting = 127;

// Its first buffers; a longer conversation grows them, keeping the nesting limit.
constexpr std::size_t kFirstCapacity = 1 << 20;

struct ShapeReader::Parser {
  simdjson::dom::parser parser;
};

ShapeReader::ShapeReader() : parser_(std::make_unique<Parser>()) {
  // Without its buffers the parser allocates them at the first parse, with the default limit: a
  // failure here leaves it so, and every check then refuses (shape_of tells the limit apart).
  if (parser_->parser.allocate(kFirstCapacity, kMaxNesting) != simdjson::SUCCESS) return;
}
ShapeReader::~ShapeReader() = default;

std::expected<ExportFormat, ImportFailure> ShapeReader::shape_of(std::string& element) {
  const std::size_t size = element.size();
  if (element.capacity() < size + simdjson::SIMDJSON_PADDING) element.reserve(size + simdjson::SIMDJSON_PADDING);
  simdjson::dom::element document;
  if (parser_->parser.max_depth() != kMaxNesting || parser_->parser.parse(element.data(), size, false).get(document) != simdjson::SUCCESS) {
    // What simdjson refuses, the reading decides (it takes an integer past 64 bits, for one).
    auto value = records::read_json_text(element);
    if (!value) return std::unexpected(ImportFailure::InvalidJson);
    if (is_chatgpt_conversation(*value)) return ExportFormat::ChatGpt;
    if (is_claude_conversation(*value)) return ExportFormat::Claude;
    return std::unexpected(ImportFailure::OtherShape);
  }
  simdjson::dom::object object;
  if (document.get(object) != simdjson::SUCCESS) return std::unexpected(ImportFailure::OtherShape);
  bool mapping = false;
  bool chat_messages = false;
  for (const auto field : object) {
    if (field.key == "mapping") mapping = field.value.is_object();
    if (field.key == "chat_messages") chat_messages = field.value.is_array();
  }
  if (mapping) return ExportFormat::ChatGpt;
  if (chat_messages) return ExportFormat::Claude;
  return std::unexpected(ImportFailure::OtherShape);
}

}  // namespace kavro::history_import
