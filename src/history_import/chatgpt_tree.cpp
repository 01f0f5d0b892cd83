#include "history_import/chatgpt_tree.hpp"

#include <optional>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "history_import/chatgpt_content.hpp"
#include "history_import/imported_chat.hpp"
#include "history_import/json_read.hpp"

namespace kavro::history_import {
namespace {

using nlohmann::json;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Node {
  const json* value = nullptr;
  std::size_t parent = kNone;
  std::vector<std::size_t> children{};
};

// One message of the chat: one node, or an answer's run of nodes.
struct Unit {
  std::size_t parent = kNone;
  std::vector<std::size_t> children{};
  ImportedMessage message;
  std::uint64_t newest = 0;  // the newest time in its subtree
};

struct Tree {
  std::vector<Node> nodes;
  std::unordered_map<std::string_view, std::size_t> index;
  std::vector<std::size_t> roots;
};

// The nodes with their edges: a node belongs to the first node whose `children` lists it (its
// own `parent` naming another one otherwise), so every node has one parent at most and a cycle
// never reaches a root.
Tree nodes_of(const json& mapping) {
  Tree tree;
  if (!mapping.is_object()) return tree;
  tree.nodes.reserve(mapping.size());
  for (auto it = mapping.begin(); it != mapping.end(); ++it) {
    tree.index.emplace(it.key(), tree.nodes.size());
    tree.nodes.push_back(Node{.value = &it.value()});
  }
  auto link = [&](std::size_t parent, std::size_t child) {
    if (child == parent || tree.nodes[child].parent != kNone) return;
    tree.nodes[child].parent = parent;
    tree.nodes[parent].children.push_back(child);
  };
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const json& children = member(*tree.nodes[i].value, "children");
    if (!children.is_array()) continue;
    for (const json& child : children) {
      if (!child.is_string()) continue;
      if (auto found = tree.index.find(child.get_ref<const std::string&>()); found != tree.index.end()) {
        link(i, found->second);
      }
    }
  }
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const json& parent = member(*tree.nodes[i].value, "parent");
    if (!parent.is_string()) continue;
    if (auto found = tree.index.find(parent.get_ref<const std::string&>()); found != tree.index.end()) {
      link(found->second, i);
    }
  }
  // A node whose parent chain loops never reaches a root: left out.
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    if (tree.nodes[i].parent == kNone) tree.roots.push_back(i);
  }
  return tree;
}

void merge_into(ImportedMessage& unit, NodeContent&& content) {
  if (!content.text.empty()) {
    if (!unit.content.empty()) unit.content += "\n\n";
    unit.content += content.text;
  }
  for (json& section : content.folded) unit.folded.push_back(std::move(section));
  unit.missing_images += content.missing_images;
  unit.refused_images += content.refused_images;
  for (json& item : content.media) unit.media.push_back(std::move(item));
  if (!content.model.empty()) unit.model = std::move(content.model);
  if (!unit.time) unit.time = content.time;
}

ImportedMessage message_of(NodeContent&& content) {
  ImportedMessage message;
  message.from_person = content.role == NodeRole::Person;
  message.content = std::move(content.text);
  message.folded = std::move(content.folded);
  message.missing_images = content.missing_images;
  message.refused_images = content.refused_images;
  message.media = std::move(content.media);
  message.time = content.time;
  message.model = std::move(content.model);
  return message;
}

struct Units {
  std::vector<Unit> units;            // [0] stands for the root above every first message
  std::vector<std::size_t> of_node;   // the unit each node's message went to (or the one above it)
};

// Walks the nodes from their roots (without recursion: a chat may be thousands deep).
Units units_of(const Tree& tree, const ImageLookup& images) {
  Units out;
  out.units.emplace_back();
  out.of_node.assign(tree.nodes.size(), 0);
  struct Step {
    std::size_t node;
    std::size_t unit;  // the unit its message joins or hangs under
    bool open;         // no branch since that unit's last message: an answer may run on in it
  };
  std::vector<Step> stack;
  for (auto it = tree.roots.rbegin(); it != tree.roots.rend(); ++it) stack.push_back({*it, 0, false});
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    const Node& node = tree.nodes[step.node];
    NodeContent content = chatgpt_node_content(member(*node.value, "message"), images);
    std::size_t unit = step.unit;
    bool open = step.open;
    if (content.role != NodeRole::Left) {
      const bool runs_on = content.role == NodeRole::Answer && open && unit != 0 && !out.units[unit].message.from_person;
      if (runs_on) {
        merge_into(out.units[unit].message, std::move(content));
      } else {
        Unit fresh;
        fresh.parent = unit;
        fresh.message = message_of(std::move(content));
        out.units.push_back(std::move(fresh));
        const std::size_t added = out.units.size() - 1;
        out.units[unit].children.push_back(added);
        unit = added;
      }
      open = true;
    }
    out.of_node[step.node] = unit;
    const bool one_child = node.children.size() == 1;
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
      stack.push_back({*it, unit, open && one_child});
    }
  }
  // Units are made parent first: the newest time of each subtree, from the leaves up.
  for (std::size_t i = out.units.size(); i-- > 1;) {
    Unit& u = out.units[i];
    u.newest = std::max(u.newest, u.message.time.value_or(0));
    out.units[u.parent].newest = std::max(out.units[u.parent].newest, u.newest);
  }
  return out;
}

// The child of `unit` whose subtree holds the newest message (the later one of equals).
std::size_t newest_child(const std::vector<Unit>& units, std::size_t unit) {
  std::size_t best = kNone;
  for (const std::size_t child : units[unit].children) {
    if (best == kNone || units[child].newest >= units[best].newest) best = child;
  }
  return best;
}

// `from`, then the newest branch below it down to a leaf.
void descend_newest(const std::vector<Unit>& units, std::size_t from, std::vector<std::size_t>& path) {
  for (std::size_t at = newest_child(units, from); at != kNone; at = newest_child(units, at)) path.push_back(at);
}

std::string message_text(const ImportedMessage& message) {
  const records::JsonTextValue stored = message.stored();
  if (const auto text = stored.text()) return std::string(*text);
  return message.to_json().dump(-1, ' ', false, json::error_handler_t::replace);
}

class VersionsWriter {
 public:
  explicit VersionsWriter(const std::vector<Unit>& units) : units_(units) {}

  // The forks along `path` (whose first message sits at index `base` of the whole path), the
  // first one skipped for a tail (its fork is the one that holds the tail).
  std::string forks(const std::vector<std::size_t>& path, std::size_t base, bool tail, std::size_t depth) {
    std::string out = "[";
    bool first = true;
    for (std::size_t i = tail ? 1 : 0; i < path.size(); ++i) {
      const Unit& above = units_[units_[path[i]].parent];
      if (above.children.size() < 2) continue;
      if (!first) out += ',';
      first = false;
      out += fork(above, path[i], base + i, depth);
    }
    out += ']';
    return out;
  }

 private:
  std::string fork(const Unit& above, std::size_t shown, std::size_t at, std::size_t depth) {
    std::size_t shown_number = 0;
    std::string tails;
    for (std::size_t n = 0; n < above.children.size(); ++n) {
      const std::size_t child = above.children[n];
      if (child == shown) {
        shown_number = n + 1;
        continue;
      }
      if (!tails.empty()) tails += ',';
      std::vector<std::size_t> tail{child};
      descend_newest(units_, child, tail);
      std::string messages = "[";
      for (std::size_t j = 0; j < tail.size(); ++j) {
        if (j > 0) messages += ',';
        messages += message_text(units_[tail[j]].message);
      }
      messages += ']';
      const std::string inner = depth + 1 < kMaxNestedForks ? forks(tail, at, true, depth + 1) : "[]";
      tails += fmt::format(R"({{"version":{},"messages":{},"forks":{}}})", n + 1, messages, inner);
    }
    return fmt::format(R"({{"at":{},"shown":{},"set_aside":[{}]}})", at, shown_number, tails);
  }

  const std::vector<Unit>& units_;
};

}  // namespace

ChatTree chatgpt_chat_tree(const json& mapping, const json& current_node, const ImageLookup& images) {
  const Tree tree = nodes_of(mapping);
  Units units = units_of(tree, images);
  std::size_t target = 0;
  if (current_node.is_string()) {
    if (auto found = tree.index.find(current_node.get_ref<const std::string&>()); found != tree.index.end()) {
      target = units.of_node[found->second];
    }
  }
  std::vector<std::size_t> path;
  for (std::size_t at = target; at != 0; at = units.units[at].parent) path.push_back(at);
  std::reverse(path.begin(), path.end());
  descend_newest(units.units, target, path);

  ChatTree chat;
  chat.messages = units.units.size() - 1;
  VersionsWriter writer(units.units);
  const std::string forks = writer.forks(path, 0, false, 0);
  if (forks != "[]") chat.versions = R"({"forks":)" + forks + "}";
  // The versions written, the shown path's messages are moved out.
  chat.shown.reserve(path.size());
  for (const std::size_t unit : path) chat.shown.push_back(std::move(units.units[unit].message));
  return chat;
}

}  // namespace kavro::history_import
