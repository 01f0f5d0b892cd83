// ChatGPT's tree of messages as a chat with versions: the shown path, the forks and their tails.
#include <gtest/gtest.h>

#include "history_import/chatgpt_tree.hpp"
#include "history_import/export_test_files.hpp"

namespace kavro::history_import {
namespace {

using nlohmann::json;
using testing::TestNode;

// The contents of a path of messages, in order.
std::vector<std::string> contents(const std::vector<ImportedMessage>& messages) {
  std::vector<std::string> out;
  for (const ImportedMessage& m : messages) out.push_back(m.content);
  return out;
}

// A conversation whose first answer was regenerated (a1, then a1b), the second version
// continued (u2b → a2b), and the first person message edited (u1 then u1c).
std::vector<TestNode> branched() {
  // a2b, at time 14, is the newest leaf, so the cases that fall back or continue downwards all end
  // there. u1c and a1c carry earlier times (5 and 6) although u1c is listed second under sys, so
  // the expected version numbers show that they follow the order of the children and not the time.
  // The hidden system node has no text and must not turn up in a shown path.
  return {
      {.id = "root", .children = {"sys"}},
      {.id = "sys", .parent = "root", .children = {"u1", "u1c"}, .role = "system", .text = "",
       .extra_metadata = {{"is_visually_hidden_from_conversation", true}}},
      {.id = "u1", .parent = "sys", .children = {"a1", "a1b"}, .role = "user", .text = "u1", .time = 10},
      {.id = "a1", .parent = "u1", .children = {}, .role = "assistant", .text = "a1", .time = 11},
      {.id = "a1b", .parent = "u1", .children = {"u2b"}, .role = "assistant", .text = "a1b", .time = 12},
      {.id = "u2b", .parent = "a1b", .children = {"a2b"}, .role = "user", .text = "u2b", .time = 13},
      {.id = "a2b", .parent = "u2b", .children = {}, .role = "assistant", .text = "a2b", .time = 14},
      {.id = "u1c", .parent = "sys", .children = {"a1c"}, .role = "user", .text = "u1c", .time = 5},
      {.id = "a1c", .parent = "u1c", .children = {}, .role = "assistant", .text = "a1c", .time = 6},
  };
}

struct TreeCase {
  const char* name;
  std::vector<TestNode> nodes;
  // Raw JSON and not a string, so that a case can pass null as well as an id.
  json current;
  std::vector<std::string> shown;
  // Compared character for character, so the order of keys matters. When empty, it is compared
  // only if the case's name contains "versions".
  std::string versions;
};

TEST(ChatgptTree, ShownPathAndVersions) {
  // In the expected texts, "at" is the index in the path where branches part, and "shown" and
  // "version" count siblings from 1. With a2b current, the fork at 0 shows u1 as version 1 and
  // sets u1c aside as 2; the fork at 1 shows a1b as 2 and sets a1 aside as 1. With a1c current,
  // a1's fork lies inside the set-aside u1 tail, yet its "at" is still 1, counted from the start
  // of the conversation.
  const std::vector<TreeCase> cases = {
      {"a chain without branches has no versions",
       {{.id = "root", .children = {"u"}},
        {.id = "u", .parent = "root", .children = {"a"}, .role = "user", .text = "hola", .time = 1},
        {.id = "a", .parent = "u", .children = {}, .role = "assistant", .text = "buenas", .time = 2}},
       "a",
       {"hola", "buenas"},
       ""},
      {"the current node's path is shown, every other branch set aside at its fork",
       branched(),
       "a2b",
       {"u1", "a1b", "u2b", "a2b"},
       R"({"forks":[{"at":0,"shown":1,"set_aside":[{"version":2,"messages":[)"
       R"({"content":"u1c","role":"user","status":"COMPLETE","time":5000},)"
       R"({"content":"a1c","model":"gpt-4o","role":"assistant","time":6000}],"forks":[]}]},)"
       R"({"at":1,"shown":2,"set_aside":[{"version":1,"messages":[)"
       R"({"content":"a1","model":"gpt-4o","role":"assistant","time":11000}],"forks":[]}]}]})"},
      {"a current node inside the path continues to the newest leaf below it",
       branched(),
       "u1",
       {"u1", "a1b", "u2b", "a2b"},
       ""},
      {"a current node that names no node falls back to the newest leaf",
       branched(),
       "gone",
       {"u1", "a1b", "u2b", "a2b"},
       ""},
      {"a missing current node falls back to the newest leaf",
       branched(),
       nullptr,
       {"u1", "a1b", "u2b", "a2b"},
       ""},
      {"a set-aside version holding a fork keeps it, counted on the whole path",
       branched(),
       "a1c",
       {"u1c", "a1c"},
       R"({"forks":[{"at":0,"shown":2,"set_aside":[{"version":1,"messages":[)"
       R"({"content":"u1","role":"user","status":"COMPLETE","time":10000},)"
       R"({"content":"a1b","model":"gpt-4o","role":"assistant","time":12000},)"
       R"({"content":"u2b","role":"user","status":"COMPLETE","time":13000},)"
       R"({"content":"a2b","model":"gpt-4o","role":"assistant","time":14000}],)"
       R"("forks":[{"at":1,"shown":2,"set_aside":[{"version":1,"messages":[)"
       R"({"content":"a1","model":"gpt-4o","role":"assistant","time":11000}],"forks":[]}]}]}]}]})"},
      {"a loop of parents reaches no root and is left out",
       {{.id = "x", .parent = "y", .children = {"y"}, .role = "user", .text = "x", .time = 1},
        {.id = "y", .parent = "x", .children = {"x"}, .role = "assistant", .text = "y", .time = 2}},
       "y",
       {},
       ""},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ChatTree tree = chatgpt_chat_tree(testing::chatgpt_mapping(c.nodes), c.current);
    EXPECT_EQ(contents(tree.shown), c.shown);
    // An empty expectation means two things, told apart by the name: the unbranched chain must
    // give an empty text, while the fallback and loop cases leave the versions unchecked. Renaming
    // a case can therefore change what it checks.
    if (c.versions.empty() && std::string(c.name).find("versions") != std::string::npos) {
      EXPECT_EQ(tree.versions, "");
    } else if (!c.versions.empty()) {
      EXPECT_EQ(tree.versions, c.versions);
      // When the comparison above holds, this also catches a slip in the expected JSON written by
      // hand.
      EXPECT_TRUE(json::accept(tree.versions));
    }
  }
}

TEST(ChatgptTree, AnAnswerRunningOverSeveralNodesIsOneMessageWithItsCodeAndOutput) {
  // The code node names no model, so chatgpt_mapping gives it gpt-4o, while the closing text node
  // says o3. The merged answer must take the later model, but the time of its first node: 2
  // seconds, hence 2000.
  const std::vector<TestNode> nodes = {
      {.id = "root", .children = {"u"}},
      {.id = "u", .parent = "root", .children = {"code"}, .role = "user", .text = "calcula", .time = 1},
      {.id = "code", .parent = "u", .children = {"out"}, .role = "assistant", .time = 2,
       .content = {{"content_type", "code"}, {"language", "python"}, {"text", "print(2+2)"}}},
      {.id = "out", .parent = "code", .children = {"text"}, .role = "tool", .time = 3,
       .content = {{"content_type", "execution_output"}, {"text", "4"}}},
      {.id = "text", .parent = "out", .children = {}, .role = "assistant", .text = "Da 4.", .time = 4,
       .extra_metadata = {{"model_slug", "o3"}}},
  };
  const ChatTree tree = chatgpt_chat_tree(testing::chatgpt_mapping(nodes), "text");
  ASSERT_EQ(tree.shown.size(), 2u);
  // Code is fenced with its language, output with a bare fence, and the pieces are parted by a
  // blank line.
  EXPECT_EQ(tree.shown[1].content, "```python\nprint(2+2)\n```\n\n```\n4\n```\n\nDa 4.");
  EXPECT_EQ(tree.shown[1].model, "o3");
  EXPECT_EQ(tree.shown[1].time, 2000u);
  // A merged answer counts once: one question and three answer nodes make 2.
  EXPECT_EQ(tree.messages, 2u);
}

TEST(ChatgptTree, ForksNestedPastTheLimitAreNotKept) {
  // Each person message has an older answer that the chat continued (deep) and a newer one left
  // as it was (leaf), each leaf older than the one above: the shown path takes the first leaf,
  // and every deeper level is a tail set aside inside the tail above it.
  std::vector<TestNode> nodes{{.id = "root", .children = {"u0"}}};
  const int depth = static_cast<int>(kMaxNestedForks) + 5;
  for (int i = 0; i < depth; ++i) {
    const std::string u = "u" + std::to_string(i);
    const std::string deep = "deep" + std::to_string(i);
    const std::string leaf = "leaf" + std::to_string(i);
    // u0 hangs from root and each later question from the deep answer above it, so every level
    // adds two messages to the path: u0, deep0, u1, deep1.
    nodes.push_back({.id = u, .parent = i == 0 ? "root" : "deep" + std::to_string(i - 1), .children = {deep, leaf},
                     .role = "user", .text = u, .time = 10.0 * i + 1});
    std::vector<std::string> next;
    if (i + 1 < depth) next.push_back("u" + std::to_string(i + 1));
    nodes.push_back({.id = deep, .parent = u, .children = next, .role = "assistant", .text = deep, .time = 10.0 * i + 2});
    // The falling times make leaf0 the newest leaf of all and leaf1 the newest below deep0, so
    // each tail ends at its own first leaf and leaves exactly one fork behind.
    nodes.push_back({.id = leaf, .parent = u, .children = {}, .role = "assistant", .text = leaf, .time = 100000.0 - i});
  }
  const ChatTree tree = chatgpt_chat_tree(testing::chatgpt_mapping(nodes), "leaf0");
  EXPECT_EQ(contents(tree.shown), (std::vector<std::string>{"u0", "leaf0"}));
  const json versions = json::parse(tree.versions);
  std::size_t levels = 0;
  // Each step enters the first set-aside version of the first fork, until no forks are left. Forks
  // sit at 1, 3, 5 and so on: at level 2 the path is u0, deep0, u1, leaf1, and the answers part at
  // index 3.
  for (const json* forks = &versions.at("forks"); !forks->empty(); forks = &(*forks)[0].at("set_aside")[0].at("forks")) {
    ++levels;
    EXPECT_EQ((*forks)[0].at("at"), 2 * levels - 1);
  }
  EXPECT_EQ(levels, kMaxNestedForks);
  // Three messages per level are counted, including those in the five levels too deep for their
  // versions to be kept.
  EXPECT_EQ(tree.messages, static_cast<std::uint64_t>(3 * depth));
}

}  // namespace
}  // namespace kavro::history_import
