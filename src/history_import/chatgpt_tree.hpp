#pragma once
// A ChatGPT conversation's tree of messages (`mapping`, each node's `parent`, `children` and
// `message`) as KAVRO keeps a chat with versions: the shown path is the one that ends at
// `current_node` (below it, and when it is missing or names no node, the newest leaf is
// followed), and every other branch is a tail set aside at the fork where it leaves the path.
//
// Messages left out (hidden, system, empty) pass their children to the message above them; an
// answer that runs on over several nodes with no branch between them (a code call, its output,
// the answer's text) is one message. Versions at a fork are numbered in the order of the
// `children` that hold them. A tail nested deeper than kMaxNestedForks forks inside set-aside
// tails is not kept (the stored chat's nesting stays within what the store reads).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history_import/imported_chat.hpp"

namespace kavro::history_import {

inline constexpr std::size_t kMaxNestedForks = 24;

struct ChatTree {
  std::vector<ImportedMessage> shown;  // the shown path's messages, oldest first
  std::string versions;               // `{"forks":[...]}`, or empty when nothing is set aside
  std::uint64_t messages = 0;         // every message kept, on every branch
};

// Images are looked up in `images` (chatgpt_content.hpp).
ChatTree chatgpt_chat_tree(const nlohmann::json& mapping, const nlohmann::json& current_node,
                           const ImageLookup& images = {});

}  // namespace kavro::history_import
