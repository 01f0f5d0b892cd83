// Turning off the saved history through the real command host (build/kavro-host): the chats it
// would take off the disk go only with the person's confirmation; without it the store file stays
// byte for byte as it was, whatever else the call says.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>

#include "host/host_client.hpp"
#include "support/temp_dir.hpp"
#include "support/stored_store.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/connection/conversation_commands.hpp"
#include "vertex/store/store_data.hpp"

namespace kavro::vertex {
namespace {

namespace fs = std::filesystem;
using kavro::testing::host_request;
using kavro::testing::read_file;
using kavro::testing::write_file;
using nlohmann::json;

// Builds "retain" requests for vertex_manage, seeds a store file in a temporary home, runs the
// requests through the host and compares its answers with what the file holds afterwards. Each
// test seeds before it runs, because the host is started on the same home that the seed was
// written into. The confirmed key is left out when the argument is nullopt, so a missing key and
// an explicit null are two different requests.
json retain(std::string request, std::string value, std::optional<json> confirmed) {
  json args{{"action", "retain"}, {"id", ""}, {"value", std::move(value)}};
  if (confirmed) args["confirmed"] = *confirmed;
  return host_request(std::move(request), "vertex_manage", std::move(args));
}

// Ids and names follow the index: a count of 2 adds c0 "Chat c0" and c1 "Chat c1", each with one
// user message, and a count of 0 adds nothing to the default data.
Data store_with_chats(int count) {
  Data data = default_data(configured_identity());
  for (int i = 0; i < count; ++i) {
    records::Conversation chat;
    chat.id = "c" + std::to_string(i);
    chat.name = "Chat " + chat.id;
    chat.messages.emplace_back(json{{"content", "Pregunta " + chat.id}, {"role", "user"}});
    data.conversations.push_back(std::move(chat));
  }
  return data;
}

class KeepHistoryHostTest : public ::testing::Test {
 protected:
  fs::path store_file() const { return home_.path() / ".kavro" / "private-r8" / "gateway-r7.json"; }
  void seed(const Data& data) const {
    // The folders have to exist before the file is written, and a fresh temporary home may not
    // have them yet.
    fs::create_directories(store_file().parent_path());
    write_file(store_file(), store_to_json_text(data).value());
  }
  kavro::testing::HostRun run(const std::vector<json>& requests) const {
    return kavro::testing::run_host(requests, {home_.path(), {}, std::chrono::milliseconds(60000)});
  }
  kavro::testing::TempDir home_;
};

TEST_F(KeepHistoryHostTest, TurningItOffWithoutTheConfirmationLeavesTheStoreFileUnchanged) {
  seed(store_with_chats(3));
  const std::string before = kavro::testing::read_store_file(store_file());
  // Each case alone on the seeded store: nothing of it may reach the disk.
  const std::pair<const char*, json> unconfirmed[] = {
      {"absent", retain("absent", "false", std::nullopt)},
      {"null", retain("null", "false", json(nullptr))},
      {"declined", retain("declined", "false", false)},
      {"other word", retain("other word", "TRUE", std::nullopt)},
  };
  // The case name doubles as the request id, so it finds the answer and also appears in the
  // expected JSON. "TRUE" gets the same refusal as "false": it does not count as turning the
  // history on.
  for (const auto& [name, request] : unconfirmed) {
    SCOPED_TRACE(name);
    const auto result = run({request});
    // A refused request is an ordinary answer, so the host still ends with 0.
    ASSERT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.answer(name).value(), (json{{"id", name}, {"error", std::string(kRetainUnconfirmed)}}));
    EXPECT_EQ(kavro::testing::read_store_file(store_file()), before);
  }
  // The string "true" is not the boolean true: it fails as a wrong argument, with another error
  // than the missing confirmation.
  const auto wrong = run({retain("text", "false", "true")});
  EXPECT_TRUE(wrong.answer("text").value().value("error", "").starts_with("invalid args")) << wrong.answer("text").value();
  EXPECT_EQ(kavro::testing::read_store_file(store_file()), before);
}

TEST_F(KeepHistoryHostTest, ConfirmedItTakesTheChatsOffTheDiskAndKeepsThemForThisRun) {
  seed(store_with_chats(2));
  // Both requests share one run, so the snapshot sees the chats still held in memory; a second run
  // would start from the emptied file.
  const auto result = run({retain("off", "false", true), host_request("seen", "vertex_snapshot", json::object())});
  ASSERT_EQ(result.exit_code, 0);
  const json off = result.answer("off").value();
  ASSERT_TRUE(off.contains("ok")) << off;
  EXPECT_EQ(off["ok"]["retain"], false);
  EXPECT_EQ(off["ok"]["conversations"].size(), 2u);
  EXPECT_EQ(result.answer("seen").value()["ok"]["conversations"].size(), 2u);
  const Data stored = store_from_json_text(kavro::testing::read_store_file(store_file())).value();
  EXPECT_FALSE(stored.retain);
  EXPECT_TRUE(stored.conversations.empty());
}

TEST_F(KeepHistoryHostTest, NothingToLoseAsksNothing) {
  // No chat kept, or the history already off, or turned back on: no confirmation is needed.
  seed(store_with_chats(0));
  const auto empty = run({retain("off", "false", std::nullopt), retain("on", "true", std::nullopt)});
  EXPECT_TRUE(empty.answer("off").value().contains("ok")) << empty.answer("off").value();
  EXPECT_TRUE(empty.answer("on").value().contains("ok")) << empty.answer("on").value();

  // Two chats are in the file while retain is false, so it is the flag, not an empty list, that
  // makes the confirmation unnecessary here.
  Data already_off = store_with_chats(2);
  already_off.retain = false;
  seed(already_off);
  const auto again = run({retain("again", "false", std::nullopt), retain("back", "true", std::nullopt)});
  EXPECT_TRUE(again.answer("again").value().contains("ok")) << again.answer("again").value();
  EXPECT_EQ(again.answer("back").value()["ok"]["retain"], true);
  EXPECT_TRUE(store_from_json_text(kavro::testing::read_store_file(store_file())).value().retain);
}

}  // namespace
}  // namespace kavro::vertex
