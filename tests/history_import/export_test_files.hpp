#pragma once
// Small exports for tests, built from the formats: ChatGPT's nodes and conversations, Claude's
// conversations, and ZIP files with any entry names.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kavro::testing {

// A ChatGPT node: `message` null when `role` is empty.
struct TestNode {
  std::string id;
  std::string parent{};  // empty: none
  std::vector<std::string> children{};
  std::string role{};  // "user", "assistant", "system", "tool"; empty: no message
  std::string text{};
  double time = 0;     // seconds; 0: none
  nlohmann::json extra_metadata = nlohmann::json::object();
  nlohmann::json content = nullptr;  // replaces the text content when given
};

nlohmann::json chatgpt_mapping(const std::vector<TestNode>& nodes);
nlohmann::json chatgpt_conversation(std::string id, std::string title, const std::vector<TestNode>& nodes,
                                    std::string current_node, bool archived = false);
// A chain root → user → assistant … of `turns` pairs, current at its end.
nlohmann::json chatgpt_simple(std::string id, std::string title, int turns, double start_time = 1700000000);

nlohmann::json claude_conversation(std::string uuid, std::string name, nlohmann::json messages);

// Writes a ZIP at `path` with the entries in order (names kept exactly as given).
void write_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace kavro::testing
