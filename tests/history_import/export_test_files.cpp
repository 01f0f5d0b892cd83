/*
 * Builds small ChatGPT and Claude exports as JSON values and packs texts into ZIP files. For
 * ChatGPT, a list of nodes becomes a mapping, the mapping goes into a conversation, and a plain
 * chain can be had from a number of turns alone. Links between nodes are written as given, without
 * checking that parents and children agree, so a test can describe a loop or a dangling id.
 * Callers dump the JSON themselves before writing it. No state is kept between calls.
 */
#include "history_import/export_test_files.hpp"

#include <stdexcept>

#include <zip.h>

namespace kavro::testing {

using nlohmann::json;

json chatgpt_mapping(const std::vector<TestNode>& nodes) {
  json mapping = json::object();
  for (const TestNode& node : nodes) {
    json message = nullptr;
    if (!node.role.empty()) {
      json metadata = node.extra_metadata;
      // An assistant node gets a model unless the test names one, so expected answers carry gpt-4o
      // by default.
      if (node.role == "assistant" && !metadata.contains("model_slug")) metadata["model_slug"] = "gpt-4o";
      message = json{{"id", node.id},
                     {"author", {{"role", node.role}, {"name", nullptr}, {"metadata", json::object()}}},
                     {"create_time", node.time > 0 ? json(node.time) : json(nullptr)},
                     {"content", node.content.is_null() ? json{{"content_type", "text"}, {"parts", {node.text}}} : node.content},
                     {"metadata", metadata}};
    }
    // Keyed by id: a second node with the same id replaces the first. A missing parent becomes
    // null, not an empty string.
    mapping[node.id] = json{{"id", node.id},
                            {"message", message},
                            {"parent", node.parent.empty() ? json(nullptr) : json(node.parent)},
                            {"children", node.children}};
  }
  return mapping;
}

json chatgpt_conversation(std::string id, std::string title, const std::vector<TestNode>& nodes, std::string current_node,
                          bool archived) {
  return json{{"title", title},
              {"create_time", 1700000000.5},
              {"update_time", 1700000100.25},
              {"mapping", chatgpt_mapping(nodes)},
              {"moderation_results", json::array()},
              {"current_node", current_node},
              {"is_archived", archived},
              {"conversation_id", id},
              {"id", id}};
}

json chatgpt_simple(std::string id, std::string title, int turns, double start_time) {
  // The root always names n1 as its child, so `turns` must be at least 1 for that node to exist.
  std::vector<TestNode> nodes{{.id = "root", .children = {"n1"}}};
  std::string previous = "root";
  for (int i = 1; i <= 2 * turns; ++i) {
    const std::string node_id = "n" + std::to_string(i);
    std::vector<std::string> children;
    if (i < 2 * turns) children.push_back("n" + std::to_string(i + 1));
    // Odd nodes are questions and even ones answers, and both halves of a turn share its number: i
    // / 2 + i % 2 gives 1, 1, 2, 2 for i from 1 to 4.
    nodes.push_back({.id = node_id, .parent = previous, .children = children, .role = i % 2 == 1 ? "user" : "assistant",
                     .text = (i % 2 == 1 ? "pregunta " : "respuesta ") + std::to_string(i / 2 + i % 2), .time = start_time + i});
    previous = node_id;
  }
  return chatgpt_conversation(std::move(id), std::move(title), nodes, previous);
}

json claude_conversation(std::string uuid, std::string name, json messages) {
  return json{{"uuid", uuid},
              {"name", name},
              {"created_at", "2024-03-01T10:00:00.000000Z"},
              {"updated_at", "2024-03-02T11:30:00.500000+00:00"},
              {"account", {{"uuid", "acc"}}},
              {"chat_messages", std::move(messages)}};
}

void write_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open");
  for (const auto& [name, data] : entries) {
    // The final 0 leaves the buffer with the caller. libzip reads it only at zip_close, so `data`
    // must refer to the entry itself and not to a copy local to the loop.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      // zip_file_add takes over the source only when it succeeds, so after a failure, such as a
      // repeated name, it is still ours to free. Freeing a null source does nothing.
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("zip_file_add");
    }
  }
  // The entries are compressed and written here, so a path that cannot be written may show up only
  // now.
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
}

}  // namespace kavro::testing
