#pragma once
// What one message of a ChatGPT export shows: its text (a code part as a fenced block in its
// language, an execution's output as a block, citations as links, an image the export does not
// hold counted), its folded sections (thinking, a tool's result), its time and model. Messages
// hidden from the conversation, system messages and empty ones are left out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "history_import/imported_chat.hpp"

namespace kavro::history_import {

enum class NodeRole { Person, Answer, Left };

struct NodeContent {
  NodeRole role = NodeRole::Left;
  std::string text;
  nlohmann::json folded = nlohmann::json::array();
  std::uint32_t missing_images = 0;
  std::uint32_t refused_images = 0;
  nlohmann::json media = nlohmann::json::array();  // the images kept
  std::optional<std::uint64_t> time;
  std::string model;
};

// `message`: a node's `message` member (null, or an object of any shape). An image part is looked
// up by its file's id in `images`.
NodeContent chatgpt_node_content(const nlohmann::json& message, const ImageLookup& images = {});

// The uploaded file's id an image part's `asset_pointer` names ("file-service://file-XXXX",
// "sediment://file_XXXX"); empty for any other text.
std::string_view asset_file_id(std::string_view pointer);

// `text` with ChatGPT's citation marks (`metadata.citations` by their character places, and
// `metadata.content_references` by their matched text) made Markdown links.
std::string text_with_citations(std::string text, const nlohmann::json& metadata);

}  // namespace kavro::history_import
