/*
 * Checks how a store's JSON text becomes `Data` and how `Data` becomes text again. A typical case
 * builds a small document with `store_text`, reads it with `store_from_json_text` and either
 * expects a refusal or writes the result back through `text_of` to compare it. The tests share no
 * changing state, just the constant identity and the helpers, so they can run in any order.
 */
#include "vertex/store/store_data.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

namespace kavro::vertex {
namespace {

const ConfiguredIdentity kIdentity{"ana@example.com", "proyecto-7"};

// The failure is noted with EXPECT because ASSERT cannot be used in a function that returns a
// value. After a failed write the test goes on with an empty text.
std::string text_of(const Data& data) {
  auto text = store_to_json_text(data);
  EXPECT_TRUE(text.has_value()) << text.error();
  return text.value_or("");
}

// `conversations` goes inside the list's brackets: chats joined by commas, or nothing. `extra` is
// spliced in before `retain` and has to bring its own trailing comma, as `"old":1,` does.
// `schedules` and `chat_metadata` are left out, so these documents also rely on both being
// optional.
std::string store_text(std::string_view conversations, std::string_view extra = "") {
  return std::string(R"({"version":6,"consent":false,"principal":"ana@example.com","project":"proyecto-7",)") +
         std::string(extra) + R"("retain":true,"selected":"","conversations":[)" + std::string(conversations) +
         R"(],"activity":[]})";
}

TEST(StoreData, TheDefaultStoreIsWrittenInDeclaredOrder) {
  EXPECT_EQ(text_of(default_data(kIdentity)),
            R"({"schedules":[],"chat_metadata":{},"version":6,"consent":false,"principal":"ana@example.com",)"
            R"("project":"proyecto-7","retain":true,"selected":"","conversations":[],"activity":[]})");
}

// The input gives the chat's keys out of order and leaves out the five from `compacted` to
// `compaction_tokens`, which have defaults. The output puts the chat's keys in their fixed order,
// while the free values inside a message come out sorted by key, `a` before `z`.
TEST(StoreData, ConversationsReadTheirDefaultsAndWriteAllElevenKeys) {
  auto data = store_from_json_text(
      store_text(R"({"messages":[{"status":"OK","content":"hola","extra":{"z":1,"a":[1.5,-2,3]}}],)"
                 R"("thinking":"MINIMAL","model":"gemini-3.5-flash-lite","name":"Chat","id":"c1","project":null})"));
  ASSERT_TRUE(data.has_value()) << data.error();
  ASSERT_EQ(data->conversations.size(), 1u);
  const Conversation& c = data->conversations[0];
  EXPECT_FALSE(c.project.has_value());
  EXPECT_EQ(c.compacted, 0u);
  EXPECT_EQ(c.summary, "");
  EXPECT_TRUE(data->schedules.empty());
  EXPECT_TRUE(data->chat_metadata.empty());
  EXPECT_EQ(text_of(*data),
            R"({"schedules":[],"chat_metadata":{},"version":6,"consent":false,"principal":"ana@example.com",)"
            R"("project":"proyecto-7","retain":true,"selected":"","conversations":[{"id":"c1","name":"Chat",)"
            R"("project":null,"model":"gemini-3.5-flash-lite","thinking":"MINIMAL","messages":[{"content":"hola",)"
            R"("extra":{"a":[1.5,-2,3],"z":1},"status":"OK"}],"compacted":0,"summary":"","summary_hash":"",)"
            R"("context_tokens":0,"compaction_tokens":0}],"activity":[]})");
}

TEST(StoreData, UnknownKeysAreSkippedAndGoneAfterTheNextWrite) {
  auto data = store_from_json_text(store_text(
      R"({"id":"c1","name":"n","model":"m","thinking":"LOW","messages":[],"legacy":{"deep":[[[]]]}})", R"("old":1,)"));
  ASSERT_TRUE(data.has_value()) << data.error();
  const std::string written = text_of(*data);
  EXPECT_EQ(written.find("legacy"), std::string::npos);
  EXPECT_EQ(written.find("\"old\""), std::string::npos);
}

TEST(StoreData, RefusesMissingRequiredKeysWrongKindsAndRepeatedKeys) {
  // A complete document. The loops take one key at a time from a fresh copy of it, so a refusal
  // can be laid to that key alone.
  const nlohmann::json full = nlohmann::json::parse(store_text(
      R"({"id":"c1","name":"n","model":"m","thinking":"LOW","messages":[]})"));
  for (const char* key : {"version", "consent", "principal", "project", "retain", "selected", "conversations", "activity"}) {
    nlohmann::json without = full;
    without.erase(key);
    EXPECT_FALSE(store_from_json_text(without.dump()).has_value()) << key;
  }
  for (const char* key : {"id", "name", "model", "thinking", "messages"}) {
    nlohmann::json without = full;
    without["conversations"][0].erase(key);
    EXPECT_FALSE(store_from_json_text(without.dump()).has_value()) << key;
  }
  struct Case {
    const char* name;
    std::string text;
  };
  // A version has to be written as an integer, so 6.0 fails, and has to fit 32 unsigned bits:
  // 4294967296 is one past the largest, 4294967295. A repeated key is refused even when both
  // values agree, as with `retain`. After the store's closing brace nothing but white space may
  // follow.
  const Case refused[] = {
      {"version 6.0", R"({"version":6.0,"consent":false,"principal":"","project":"","retain":true,"selected":"","conversations":[],"activity":[]})"},
      {"version -6", R"({"version":-6,"consent":false,"principal":"","project":"","retain":true,"selected":"","conversations":[],"activity":[]})"},
      {"version 2^32", R"({"version":4294967296,"consent":false,"principal":"","project":"","retain":true,"selected":"","conversations":[],"activity":[]})"},
      {"consent text", R"({"version":6,"consent":"no","principal":"","project":"","retain":true,"selected":"","conversations":[],"activity":[]})"},
      {"chat_metadata list", R"({"chat_metadata":[],"version":6,"consent":false,"principal":"","project":"","retain":true,"selected":"","conversations":[],"activity":[]})"},
      {"repeated retain", R"({"version":6,"consent":false,"principal":"","project":"","retain":true,"retain":true,"selected":"","conversations":[],"activity":[]})"},
      {"repeated conversation id", store_text(R"({"id":"a","id":"b","name":"n","model":"m","thinking":"LOW","messages":[]})")},
      {"negative counter", store_text(R"({"id":"a","name":"n","model":"m","thinking":"LOW","messages":[],"compacted":-1})")},
      {"trailing text", store_text("") + " x"},
      {"two values", store_text("") + "{}"},
  };
  for (const auto& c : refused) EXPECT_FALSE(store_from_json_text(c.text).has_value()) << c.name;
  EXPECT_TRUE(store_from_json_text("  " + store_text("") + "\n").has_value());
}

// A repeated member of the store itself is refused, but `chat_metadata` holds free JSON. In the
// second `c1`, `kind` is first `code` and then `chat`, and `chat` is what remains.
TEST(StoreData, InsideFreeValuesTheLaterKeyWins) {
  auto data = store_from_json_text(store_text(
      "", R"("chat_metadata":{"c1":{"kind":"chat"},"c1":{"kind":"code","kind":"chat"}},)"));
  ASSERT_TRUE(data.has_value()) << data.error();
  EXPECT_EQ(data->chat_metadata.at("c1")->dump(), R"({"kind":"chat"})");
}

TEST(StoreData, NestingStopsAt127Levels) {
  // The store's object is level 1 and `activity` level 2, so a value there may open 125 more.
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // The nested lists are the single element of `activity`, so their depth adds to the two levels
  // already open: 2 + 125 = 127 is read, 2 + 126 = 128 is refused.
  auto with_activity = [&](int levels) {
    return std::string(R"({"version":6,"consent":false,"principal":"","project":"","retain":true,"selected":"",)"
                       R"("conversations":[],"activity":[)") + nested(levels) + "]}";
  };
  EXPECT_TRUE(store_from_json_text(with_activity(125)).has_value());
  EXPECT_FALSE(store_from_json_text(with_activity(126)).has_value());
}

// Members are told by position here, in the order the object form is written. `consent` is true
// and `retain` false, the reverse of the default store, so a swap of the two would show. The chat
// is a list too, and it may stop after its messages.
TEST(StoreData, TheArrayFormIsReadToo) {
  auto data = store_from_json_text(
      R"([[],{},6,true,"ana@example.com","proyecto-7",false,"c1",[["c1","n",null,"m","LOW",[]]],[]])");
  ASSERT_TRUE(data.has_value()) << data.error();
  EXPECT_TRUE(data->consent);
  EXPECT_FALSE(data->retain);
  EXPECT_EQ(data->conversations.at(0).id, "c1");
}

// A long store's chats are read on several threads: whatever the text, the store read (or the
// failure, to the letter) is the one the reading in order gives.
TEST(StoreData, ChatsReadOnSeveralThreadsGiveTheStoreReadInOrder) {
  const auto chat = [](int n, std::string_view messages = R"({"content":"hola","role":"user"})", std::string_view more = "") {
    return R"({"id":"c)" + std::to_string(n) + R"(","name":"n","model":"m","thinking":"LOW","messages":[)" +
           std::string(messages) + "]" + std::string(more) + "}";
  };
  // Joins `count` chats with commas, with `odd` in place of the chat at index `odd_at`. The
  // default of -1 replaces none, since `n` starts at 0.
  const auto chats = [&](int count, int odd_at = -1, const std::string& odd = "") {
    std::string list;
    for (int n = 0; n < count; ++n) list += (n ? "," : "") + (n == odd_at ? odd : chat(n));
    return list;
  };
  const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const std::string versions =
      R"(,"versions":{"forks":[{"at":0,"shown":2,"set_aside":[{"version":1,"messages":[{"content":"x","role":"user"}],"forks":[]}]}]})";
  const std::string bad_versions = R"(,"versions":{"forks":[{"at":5,"shown":2,"set_aside":[]}]})";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"many chats", store_text(chats(40))},
      {"no chat", store_text("")},
      {"white space everywhere", "\n {\"version\" : 6 ,\"consent\":false,\"principal\":\"\",\"project\":\"\",\"retain\":true,"
                                 "\"selected\":\"\",\"conversations\" : [ " + chat(1) + " ,\n " + chat(2) + " ] ,\"activity\":[]}\n"},
      {"versions in a chat", store_text(chats(9, 4, chat(4, R"({"role":"user"},{"role":"assistant"})", versions)))},
      {"versions that break their form", store_text(chats(9, 6, chat(6, R"({"role":"user"})", bad_versions)))},
      {"a chat refused half way", store_text(chats(9, 5, R"({"id":"c5","name":"n","model":"m","thinking":"NEVER","messages":[]})"))},
      {"a chat that is not an object", store_text(chats(9, 3, "[]"))},
      {"nesting one level within the limit", store_text(chats(5, 2, chat(2, R"({"content":)" + nested(122) + "}")))},
      {"nesting one level past the limit", store_text(chats(5, 2, chat(2, R"({"content":)" + nested(123) + "}")))},
      {"the chats named twice", store_text(chats(3), R"("conversations":[],)")},
      {"the chats' name escaped", R"({"version":6,"consent":false,"principal":"","project":"","retain":true,"selected":"",)"
                                  R"("conversation\u0073":[)" + chats(3) + R"(],"activity":[]})"},
      {"the chats not a list", R"({"version":6,"consent":false,"principal":"","project":"","retain":true,"selected":"","conversations":{},"activity":[]})"},
      {"the array form", R"([[],{},6,true,"ana@example.com","proyecto-7",false,"c1",[["c1","n",null,"m","LOW",[]]],[]])"},
      {"trailing text", store_text(chats(4)) + " x"},
  };
  for (const auto& c : cases) {
    // The second argument is the only difference between the two reads: the largest size_t for the
    // read in order, 0 for the one on several threads.
    const auto in_order = store_from_json_text(c.text, std::numeric_limits<std::size_t>::max());
    const auto side_by_side = store_from_json_text(c.text, 0);
    ASSERT_EQ(side_by_side.has_value(), in_order.has_value()) << c.name;
    if (!in_order) {
      EXPECT_EQ(side_by_side.error(), in_order.error()) << c.name;
      continue;
    }
    EXPECT_EQ(text_of(*side_by_side), text_of(*in_order)) << c.name;
    ASSERT_EQ(side_by_side->conversations.size(), in_order->conversations.size()) << c.name;
    for (std::size_t i = 0; i < in_order->conversations.size(); ++i) {
      EXPECT_EQ(side_by_side->conversations[i].versions.has_value(), in_order->conversations[i].versions.has_value()) << c.name;
    }
  }
  // The cases above hold what they say: some read, some refused, the nesting limit straddled.
  EXPECT_TRUE(store_from_json_text(cases[7].text, 0).has_value());
  // A message's content starts below five open levels: store, conversations, chat, messages,
  // message. With 122 nested lists it reaches 127 and is read; with 123 it reaches 128 and is
  // refused.
  EXPECT_FALSE(store_from_json_text(cases[8].text, 0).has_value());
  EXPECT_EQ(store_from_json_text(cases[0].text, 0)->conversations.size(), 40u);
}

TEST(StoreData, TextsEscapeOnlyQuotesBackslashesAndControls) {
  Data data = default_data(kIdentity);
  data.selected = "\"\\/\b\t\n\f\r\x01\x1f\x7f é";
  const std::string text = text_of(data);
  EXPECT_NE(text.find(R"("selected":"\"\\/\b\t\n\f\r\u0001\u001f)" "\x7f" R"( é")"), std::string::npos) << text;
  // The byte 0xff never occurs in UTF-8, so the write fails instead of giving text that is not
  // valid JSON.
  data.selected = "\xff";
  EXPECT_FALSE(store_to_json_text(data).has_value());
}

// A chat's versions set aside are its twelfth key, in the order of their form, read back as they
// were; a chat without them is written with its eleven keys as before.
TEST(StoreData, VersionsAreTheTwelfthKeyOfAChatThatHoldsThem) {
  const std::string versions =
      R"({"forks":[{"at":0,"shown":2,"set_aside":[{"version":1,"messages":[{"content":"hola","role":"user"}],"forks":[],)"
      R"("compaction":{"compacted":1,"summary":"s","summary_hash":"h","context_tokens":5,"compaction_tokens":2}}]}]})";
  const std::string chat = R"({"id":"c1","name":"n","project":null,"model":"m","thinking":"LOW","messages":[{"content":"hi","role":"user"}],)"
                           R"("compacted":0,"summary":"","summary_hash":"","context_tokens":0,"compaction_tokens":0)";
  const std::string one = R"({"id":"c2","name":"n","project":null,"model":"m","thinking":"LOW","messages":[],)"
                          R"("compacted":0,"summary":"","summary_hash":"","context_tokens":0,"compaction_tokens":0})";
  // The text has to match the writer's output byte for byte, so the two keys that `store_text`
  // leaves out go in front. They bring their own opening brace, and `substr(1)` drops the one
  // `store_text` starts with.
  const std::string text = R"({"schedules":[],"chat_metadata":{},)" +
                           store_text(chat + R"(,"versions":)" + versions + "}," + one).substr(1);
  auto data = store_from_json_text(text);
  ASSERT_TRUE(data.has_value()) << data.error();
  ASSERT_TRUE(data->conversations[0].versions.has_value());
  EXPECT_EQ(data->conversations[0].versions->forks.at(0).set_aside.at(0).compaction->summary, "s");
  EXPECT_FALSE(data->conversations[1].versions.has_value());
  EXPECT_EQ(text_of(*data), text);
}

// A `versions` member that breaks its form fails the whole store's read, as any malformed member
// does: nothing of the store is half-read.
TEST(StoreData, MalformedVersionsFailTheStoresRead) {
  const auto with = [](std::string_view messages, std::string_view versions) {
    return store_text(std::string(R"({"id":"c1","name":"n","model":"m","thinking":"LOW","messages":[)") +
                      std::string(messages) + R"(],"versions":)" + std::string(versions) + "}");
  };
  // The chat's own path has two messages, so a fork may stand at index 0 or 1, and 2 is already
  // past the end.
  const std::string two = R"({"role":"user"},{"role":"assistant"})";
  const std::string tail = R"({"version":1,"messages":[{}],"forks":[]})";
  struct Case {
    const char* name;
    std::string messages;
    std::string versions;
  };
  // The rules behind the cases: unknown keys are refused here, though a chat skips its own. Forks
  // rise strictly by `at`. A fork has at least one version set aside, and its versions, the shown
  // one included, are numbered from 1 without repeats: with one tail the count is 2, so `shown` 3
  // is too high and `shown` 1 clashes with the tail's own 1. Tails go by rising number and hold at
  // least one message. A fork inside a tail cannot stand at index 0, and a compaction covers no
  // more messages than its tail has.
  const Case refused[] = {
      {"not an object", two, "[]"},
      {"no forks", two, "{}"},
      {"an unknown key", two, R"({"forks":[],"branches":[]})"},
      {"a fork past the path", two, R"({"forks":[{"at":2,"shown":2,"set_aside":[)" + tail + "]}]}"},
      {"forks out of order", two,
       R"({"forks":[{"at":1,"shown":2,"set_aside":[)" + tail + R"(]},{"at":0,"shown":2,"set_aside":[)" + tail + "]}]}"},
      {"two forks at one message", two,
       R"({"forks":[{"at":0,"shown":2,"set_aside":[)" + tail + R"(]},{"at":0,"shown":2,"set_aside":[)" + tail + "]}]}"},
      {"a fork with one version", two, R"({"forks":[{"at":0,"shown":1,"set_aside":[]}]})"},
      {"shown 0", two, R"({"forks":[{"at":0,"shown":0,"set_aside":[)" + tail + "]}]}"},
      {"shown past the count", two, R"({"forks":[{"at":0,"shown":3,"set_aside":[)" + tail + "]}]}"},
      {"a number twice", two, R"({"forks":[{"at":0,"shown":1,"set_aside":[)" + tail + "]}]}"},
      {"tails out of order", two,
       R"({"forks":[{"at":0,"shown":1,"set_aside":[{"version":3,"messages":[{}],"forks":[]},{"version":2,"messages":[{}],"forks":[]}]}]})"},
      {"an empty tail", two, R"({"forks":[{"at":0,"shown":2,"set_aside":[{"version":1,"messages":[],"forks":[]}]}]})"},
      {"an inner fork at its own message", two,
       R"({"forks":[{"at":0,"shown":2,"set_aside":[{"version":1,"messages":[{},{}],"forks":[{"at":0,"shown":2,"set_aside":[)" + tail + "]}]}]}]}"},
      {"an inner fork past its tail", two,
       R"({"forks":[{"at":0,"shown":2,"set_aside":[{"version":1,"messages":[{},{}],"forks":[{"at":2,"shown":2,"set_aside":[)" + tail + "]}]}]}]}"},
      {"a compaction past its tail", two,
       R"({"forks":[{"at":0,"shown":2,"set_aside":[{"version":1,"messages":[{}],"forks":[],"compaction":{"compacted":2,"summary":"","summary_hash":"","context_tokens":0,"compaction_tokens":0}}]}]})"},
      {"a compaction without its counts", two,
       R"({"forks":[{"at":0,"shown":2,"set_aside":[{"version":1,"messages":[{}],"forks":[],"compaction":{"compacted":1}}]}]})"},
      {"a negative index", two, R"({"forks":[{"at":-1,"shown":2,"set_aside":[)" + tail + "]}]}"},
  };
  for (const Case& c : refused) EXPECT_FALSE(store_from_json_text(with(c.messages, c.versions)).has_value()) << c.name;
  // The same forms made sound read.
  for (const std::string& sound : std::vector<std::string>{
           R"({"forks":[]})", R"({"forks":[{"at":1,"shown":1,"set_aside":[{"version":2,"messages":[{}],"forks":[]}]}]})",
        R"({"forks":[{"at":0,"shown":2,"set_aside":[{"version":1,"messages":[{},{}],"forks":[{"at":1,"shown":2,"set_aside":[)" + tail + "]}]}]}]}"}) {
    // In the second text version 1 is shown and 2 is set aside, so the shown one need not have the
    // highest number. In the third the inner fork stands at index 1 of two messages, between the
    // refused places 0 and 2.
    EXPECT_TRUE(store_from_json_text(with(two, sound)).has_value()) << sound;
  }
}

}  // namespace
}  // namespace kavro::vertex
