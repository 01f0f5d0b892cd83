// The operations on a chat's versions: setting a turn's path aside and choosing another version,
// each checked against the stored form it leaves (read back through the store's own reader).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "records/record_table.hpp"
#include "vertex/store/chat_versions.hpp"
#include "vertex/store/store_data.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using records::Conversation;

// "u1" a message of the person, "a1" an answer, "F…" a failed answer, "S…" an answer stopped with
// the words it had streamed.
json message_of(const std::string& word) {
  // The missing "stopped" member is what sets a failed answer apart from a stopped one, though
  // both carry an error. In the cases below "u2 F2" at the end of a path is dropped by "aside 2",
  // while "u2 S2" is kept as version 1.
  if (word.starts_with("F")) return json{{"content", word}, {"error", "HTTP 500"}, {"role", "assistant"}};
  if (word.starts_with("S")) return json{{"content", word}, {"error", "Generación detenida"}, {"role", "assistant"}, {"stopped", true}};
  return json{{"content", word}, {"role", word.starts_with("u") ? "user" : "assistant"}};
}

// Splits the path at whitespace, one message per word, so an empty path gives a chat without
// messages. Each compaction field is derived from the one number, which lets a case's expected
// tree be worked out by hand: 4 gives "resumen 4", "h4", 400 context tokens and 40 compaction
// tokens. With 0 those fields keep their defaults, which stands for a chat never compacted.
Conversation chat_of(const std::string& path, std::uint64_t compacted = 0) {
  Conversation chat;
  chat.id = "c1";
  chat.name = "Chat";
  chat.model = "m";
  chat.thinking = "LOW";
  std::istringstream words(path);
  for (std::string word; words >> word;) chat.messages.emplace_back(message_of(word));
  if (compacted > 0) {
    chat.compacted = compacted;
    chat.summary = "resumen " + std::to_string(compacted);
    chat.summary_hash = "h" + std::to_string(compacted);
    chat.context_tokens = 100 * compacted;
    chat.compaction_tokens = 10 * compacted;
  }
  return chat;
}

// The inverse of chat_of for words parted by single spaces. It reads the content alone, so a lost
// error or status would not show here; the comparison of whole chats at the end of each case
// covers that.
std::string path_of(const Conversation& chat) {
  std::string out;
  for (const auto& message : chat.messages) out += (out.empty() ? "" : " ") + message->at("content").get<std::string>();
  return out;
}

// Messages shown by their words, so that a case reads as the tree it leaves.
void words_for_messages(json& value) {
  // The messages of this level become plain strings first, then the loop below goes down through
  // forks and set_aside, so a tail nested inside another tail is shortened as well.
  if (value.is_object() && value.contains("messages")) {
    // The content is copied into the by-value parameter of json's assignment before the message
    // that holds it is overwritten.
    for (json& message : value["messages"]) message = message["content"];
  }
  if (value.is_structured()) {
    for (json& inner : value) words_for_messages(inner);
  }
}

// Goes through the store's own writer, then parses and dumps again, so the text compared has no
// spaces and its keys in alphabetical order. Expected trees must be written that way. An empty
// string means the chat holds no versions at all, which differs from a tree with an empty list of
// forks.
std::string versions_of(const Conversation& chat) {
  if (!chat.versions) return "";
  std::string text;
  EXPECT_TRUE(records::write_json(*chat.versions, text).has_value());
  json value = json::parse(text);
  words_for_messages(value);
  return value.dump();
}

// Runs "aside AT", "add WORDS…", "choose AT N", "compact N" (a compaction of the first N) steps separated by ";"; the last step's error.
std::string run_steps(Conversation& chat, const std::string& steps) {
  std::string error;
  std::istringstream list(steps);
  for (std::string step; std::getline(list, step, ';');) {
    // Reading the verb with >> skips the space left after each ";". A verb that matches no branch
    // does nothing and leaves the error empty, so a misspelt step shows only through the state it
    // fails to produce.
    std::istringstream words(step);
    std::string verb;
    words >> verb;
    // Cleared at every step: an error from an earlier step is forgotten once a later one runs, so
    // a case that expects a refusal must put it last.
    error.clear();
    if (verb == "aside") {
      std::size_t at = 0;
      words >> at;
      if (auto done = set_aside(chat, at); !done) error = done.error();
    } else if (verb == "choose") {
      std::uint64_t at = 0, n = 0;
      words >> at >> n;
      if (auto done = choose_version(chat, at, n); !done) error = done.error();
    } else if (verb == "compact") {
      std::uint64_t n = 0;
      words >> n;
      // The new chat is complete before it is assigned, so the lambda still reads the old messages
      // and versions. Starting from chat_of with an empty path fills every compaction field
      // consistently for n.
      chat = [&] {
        Conversation compacted = chat_of("", n);
        compacted.messages = chat.messages;
        compacted.versions = chat.versions;
        return compacted;
      }();
    } else if (verb == "add") {
      for (std::string word; words >> word;) chat.messages.emplace_back(message_of(word));
    }
  }
  return error;
}

// A compacted or compacted_after of 0 means no compaction, and an empty error means the last step
// succeeded.
struct Case {
  const char* name;
  const char* path;
  std::uint64_t compacted;
  const char* steps;
  const char* shown;     // the path after the steps
  const char* versions;  // the tree, messages as words; "" for none
  std::uint64_t compacted_after;
  const char* error;     // of the last step
};

TEST(ChatVersions, EachStepLeavesTheTreeOfRulingForm) {
  // In the expected trees the version shown is never in set_aside; its number stands in "shown"
  // and its messages are the chat's own path. With three versions, "choose 0 2" leaves 1 and 3
  // aside and shown 2. Numbers stay with their versions, and a dropped failure uses none up: after
  // "aside 0; add u1b F1; aside 0" the new attempt is still version 2, with only version 1 aside.
  const Case cases[] = {
      {"an edit of the first of three turns keeps the whole path aside", "u1 a1 u2 a2 u3 a3", 0, "aside 0; add u1b a1b",
       "u1b a1b",
       R"({"forks":[{"at":0,"set_aside":[{"forks":[],"messages":["u1","a1","u2","a2","u3","a3"],"version":1}],"shown":2}]})",
       0, ""},
      {"a second edit of the same turn is version 3", "u1 a1", 0, "aside 0; add u1b a1b; aside 0; add u1c a1c",
       "u1c a1c",
       R"({"forks":[{"at":0,"set_aside":[{"forks":[],"messages":["u1","a1"],"version":1},{"forks":[],"messages":["u1b","a1b"],"version":2}],"shown":3}]})",
       0, ""},
      {"an edit above a fork carries the fork into its tail", "u1 a1 u2 a2", 0, "aside 2; add u2b a2b; aside 0; add u1b a1b",
       "u1b a1b",
       R"({"forks":[{"at":0,"set_aside":[{"forks":[{"at":2,"set_aside":[{"forks":[],"messages":["u2","a2"],"version":1}],"shown":2}],"messages":["u1","a1","u2b","a2b"],"version":1}],"shown":2}]})",
       0, ""},
      {"an edit below a fork leaves it where it is", "u1 a1 u2 a2", 0, "aside 0; add u1b a1b u2 a2; aside 2; add u2b a2b",
       "u1b a1b u2b a2b",
       R"({"forks":[{"at":0,"set_aside":[{"forks":[],"messages":["u1","a1","u2","a2"],"version":1}],"shown":2},{"at":2,"set_aside":[{"forks":[],"messages":["u2","a2"],"version":1}],"shown":2}]})",
       0, ""},
      {"a failed answer with nothing after it is replaced, not kept", "u1 a1 u2 F2", 0, "aside 2; add u2 a2", "u1 a1 u2 a2",
       "", 0, ""},
      {"an answer stopped with its words is kept", "u1 a1 u2 S2", 0, "aside 2; add u2 a2", "u1 a1 u2 a2",
       R"({"forks":[{"at":2,"set_aside":[{"forks":[],"messages":["u2","S2"],"version":1}],"shown":2}]})", 0, ""},
      {"a message with no answer at all is replaced", "u1 a1 u2", 0, "aside 2; add u2b a2b", "u1 a1 u2b a2b", "", 0, ""},
      {"a retry after a failed version keeps the fork's numbers", "u1 a1", 0, "aside 0; add u1b F1; aside 0; add u1b a1b",
       "u1b a1b", R"({"forks":[{"at":0,"set_aside":[{"forks":[],"messages":["u1","a1"],"version":1}],"shown":2}]})", 0, ""},
      {"a failed answer with turns after it is kept", "u1 F1 u2 a2", 0, "aside 0; add u1b a1b", "u1b a1b",
       R"({"forks":[{"at":0,"set_aside":[{"forks":[],"messages":["u1","F1","u2","a2"],"version":1}],"shown":2}]})", 0, ""},
      {"a compaction past the turn goes with its tail", "u1 a1 u2 a2", 4, "aside 2; add u2b a2b", "u1 a1 u2b a2b",
       R"({"forks":[{"at":2,"set_aside":[{"compaction":{"compacted":4,"compaction_tokens":40,"context_tokens":400,"summary":"resumen 4","summary_hash":"h4"},"forks":[],"messages":["u2","a2"],"version":1}],"shown":2}]})",
       0, ""},
      {"a compaction before the turn stays", "u1 a1 u2 a2", 2, "aside 2; add u2b a2b", "u1 a1 u2b a2b",
       R"({"forks":[{"at":2,"set_aside":[{"forks":[],"messages":["u2","a2"],"version":1}],"shown":2}]})", 2, ""},
      {"a message past the end", "u1 a1", 0, "aside 2", "u1 a1", "", 0, "Ese mensaje ya no está en este chat"},
      {"choosing the first version brings its path back", "u1 a1 u2 a2", 0, "aside 0; add u1b a1b; choose 0 1",
       "u1 a1 u2 a2",
       R"({"forks":[{"at":0,"set_aside":[{"forks":[],"messages":["u1b","a1b"],"version":2}],"shown":1}]})", 0, ""},
      {"a chosen tail brings back its forks as they were", "u1 a1 u2 a2", 0,
       "aside 2; add u2b a2b; aside 0; add u1b a1b; choose 0 1", "u1 a1 u2b a2b",
       R"({"forks":[{"at":0,"set_aside":[{"forks":[],"messages":["u1b","a1b"],"version":2}],"shown":1},{"at":2,"set_aside":[{"forks":[],"messages":["u2","a2"],"version":1}],"shown":2}]})",
       0, ""},
      {"walking three versions of an answer", "u1 a1", 0, "aside 0; add u1 a1b; aside 0; add u1 a1c; choose 0 2",
       "u1 a1b",
       R"({"forks":[{"at":0,"set_aside":[{"forks":[],"messages":["u1","a1"],"version":1},{"forks":[],"messages":["u1","a1c"],"version":3}],"shown":2}]})",
       0, ""},
      {"a chosen tail restores its compaction", "u1 a1 u2 a2", 4, "aside 2; add u2b a2b; choose 2 1", "u1 a1 u2 a2",
       R"({"forks":[{"at":2,"set_aside":[{"forks":[],"messages":["u2b","a2b"],"version":2}],"shown":1}]})", 4, ""},
      {"a chosen tail kept without compaction leaves the chat with none", "u1 a1 u2 a2", 0,
       "aside 2; add u2b a2b; compact 3; choose 2 1", "u1 a1 u2 a2",
       R"({"forks":[{"at":2,"set_aside":[{"compaction":{"compacted":3,"compaction_tokens":30,"context_tokens":300,"summary":"resumen 3","summary_hash":"h3"},"forks":[],"messages":["u2b","a2b"],"version":2}],"shown":1}]})",
       0, ""},
      {"and choosing back restores the compaction of that version", "u1 a1 u2 a2", 0,
       "aside 2; add u2b a2b; compact 3; choose 2 1; choose 2 2", "u1 a1 u2b a2b",
       R"({"forks":[{"at":2,"set_aside":[{"forks":[],"messages":["u2","a2"],"version":1}],"shown":2}]})", 3, ""},
      {"choosing the version shown changes nothing", "u1 a1", 0, "aside 0; add u1b a1b; choose 0 2", "u1b a1b",
       R"({"forks":[{"at":0,"set_aside":[{"forks":[],"messages":["u1","a1"],"version":1}],"shown":2}]})", 0, ""},
      {"no fork at that message", "u1 a1 u2 a2", 0, "aside 0; add u1b a1b u2 a2; choose 2 1", "u1b a1b u2 a2",
       R"({"forks":[{"at":0,"set_aside":[{"forks":[],"messages":["u1","a1","u2","a2"],"version":1}],"shown":2}]})", 0,
       "Esa versión no existe"},
      {"version 0", "u1 a1", 0, "aside 0; add u1b a1b; choose 0 0", "u1b a1b",
       R"({"forks":[{"at":0,"set_aside":[{"forks":[],"messages":["u1","a1"],"version":1}],"shown":2}]})", 0,
       "Esa versión no existe"},
      {"a version past the last", "u1 a1", 0, "aside 0; add u1b a1b; choose 0 3", "u1b a1b",
       R"({"forks":[{"at":0,"set_aside":[{"forks":[],"messages":["u1","a1"],"version":1}],"shown":2}]})", 0,
       "Esa versión no existe"},
      {"a chat with one version", "u1 a1", 0, "choose 0 1", "u1 a1", "", 0, "Esa versión no existe"},
  };
  // Each case builds its own chat, so none depends on another. The EXPECT checks let the remaining
  // cases run after a mismatch, and the trace names the case that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Conversation chat = chat_of(c.path, c.compacted);
    EXPECT_EQ(run_steps(chat, c.steps), c.error);
    EXPECT_EQ(path_of(chat), c.shown);
    EXPECT_EQ(versions_of(chat), c.versions);
    EXPECT_EQ(chat.compacted, c.compacted_after);
    // The count alone could be right while the other fields were left over from another version,
    // so the summary is checked with it. Since the summary holds its number, a restored count of 3
    // must come with "resumen 3".
    if (c.compacted_after == 0) {
      EXPECT_EQ(chat.summary, "");
      EXPECT_EQ(chat.context_tokens, 0u);
    } else {
      EXPECT_EQ(chat.summary, "resumen " + std::to_string(c.compacted_after));
    }
    // What the steps leave is a store the reader takes back as it was.
    Data data;
    // Pushes a copy, so the chat stays whole for the comparison after the reading.
    data.conversations.push_back(chat);
    const auto text = store_to_json_text(data);
    // ASSERT, as the value is dereferenced next; a failure here ends the whole test, not just this
    // case.
    ASSERT_TRUE(text.has_value()) << text.error();
    const auto read = store_from_json_text(*text);
    ASSERT_TRUE(read.has_value()) << read.error();
    // Compares the whole conversation, including what the word forms above leave out, such as
    // roles, errors and the stopped mark.
    EXPECT_EQ(read->conversations.at(0), chat);
  }
}

// The setup leaves the path "u1 a1 u2b a2b" with one fork, at 2, where version 2 is shown and
// version 1 is aside. Each step then fails for its own reason: 9 is past the four messages,
// version 5 was never made, versions start at 1 so 0 is none, and messages 1 and 0 have no fork.
TEST(ChatVersions, ARefusedStepChangesNothing) {
  Conversation chat = chat_of("u1 a1 u2 a2", 3);
  ASSERT_EQ(run_steps(chat, "aside 2; add u2b a2b"), "");
  // A full copy, taken once. The steps run one after another on the same chat, so a change made by
  // one refused step would also show in those after it.
  const Conversation before = chat;
  for (const char* steps : {"aside 9", "choose 2 5", "choose 1 1", "choose 2 0", "choose 0 1"}) {
    SCOPED_TRACE(steps);
    // Only some error is required here; the exact wording is checked by the table above.
    EXPECT_NE(run_steps(chat, steps), "");
    EXPECT_EQ(chat, before);
  }
}

}  // namespace
}  // namespace kavro::vertex
