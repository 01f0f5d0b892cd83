// A kill at any moment of moving a chat to the Papelera, restoring it, deleting it for good or
// emptying the Papelera: each write of those steps is atomic, so a kill leaves the private folder
// as it stands between two of them. Each case lays out one such moment and starts the command
// host over it: the chat is then whole in exactly one place (outside, in the Papelera), or gone
// with every file of it, never half.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "host/host_client.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

namespace kavro::vertex {
namespace {

namespace fs = std::filesystem;
using kavro::testing::host_request;
using kavro::testing::read_file;
using kavro::testing::write_file;
using nlohmann::json;

constexpr std::uint64_t kKilledAt = 1'760'000'000'000;

enum class Where { outside, trash, gone };

struct Moment {
  const char* name;
  std::vector<const char*> trashed;        // chats in the Papelera in the store file
  std::vector<const char*> removed;        // chats the store file no longer holds
  bool pending = false;                    // a cut-short save left its pending file, with
  std::vector<const char*> pending_trash;  // these chats in the Papelera
  std::vector<const char*> noted;          // the chats the delete-for-good note names
  std::vector<const char*> files_gone;     // chats whose media folder is already gone
  std::vector<std::pair<const char*, Where>> expected;
};

const Moment kMoments[] = {
    {"trash: pending save written, not renamed", {}, {}, true, {"a"}, {}, {}, {{"a", Where::outside}, {"b", Where::outside}}},
    {"trash: store saved", {"a"}, {}, false, {}, {}, {}, {{"a", Where::trash}, {"b", Where::outside}}},
    {"restore: pending save written, not renamed", {"a"}, {}, true, {}, {}, {}, {{"a", Where::trash}}},
    {"restore: store saved", {}, {}, false, {}, {}, {}, {{"a", Where::outside}}},
    {"purge: note written, store not saved", {"a"}, {}, false, {}, {"a"}, {}, {{"a", Where::trash}, {"b", Where::outside}}},
    {"purge: store saved, files left", {}, {"a"}, false, {}, {"a"}, {}, {{"a", Where::gone}, {"b", Where::outside}}},
    {"purge: store saved, files removed, note left", {}, {"a"}, false, {}, {"a"}, {"a"}, {{"a", Where::gone}, {"b", Where::outside}}},
    {"empty: note written, store not saved", {"a", "b"}, {}, false, {}, {"a", "b"}, {}, {{"a", Where::trash}, {"b", Where::trash}}},
    {"empty: store saved, one chat's files removed", {}, {"a", "b"}, false, {}, {"a", "b"}, {"b"}, {{"a", Where::gone}, {"b", Where::gone}}},
};

bool holds(const std::vector<const char*>& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

Data store_with(const std::vector<const char*>& trashed, const std::vector<const char*>& removed) {
  Data data = default_data(configured_identity());
  for (const char* id : {"a", "b"}) {
    if (holds(removed, id)) continue;
    records::Conversation chat;
    chat.id = id;
    chat.name = std::string("Chat ") + id;
    chat.messages.emplace_back(json{{"content", std::string("secreto-") + id}, {"role", "user"}});
    data.conversations.push_back(std::move(chat));
    json marks{{"archived", false}, {"kind", "chat"}, {"pinned", false}};
    if (holds(trashed, id)) marks["deleted_at"] = kKilledAt - 1000;
    data.chat_metadata[id] = marks;
  }
  return data;
}

class TrashKillHostTest : public ::testing::TestWithParam<Moment> {};

TEST_P(TrashKillHostTest, AStartAfterAKillFindsEachChatWholeInOnePlace) {
  const std::string digest(64, 'b');
  {
    const Moment& moment = GetParam();
    SCOPED_TRACE(moment.name);
    kavro::testing::TempDir home;
    const fs::path folder = home.path() / ".kavro" / "private-r8";
    fs::create_directories(folder / "reports");
    write_file(folder / "gateway-r7.json", store_to_json_text(store_with(moment.trashed, moment.removed)).value());
    if (moment.pending) {
      write_file(folder / "gateway-r7.pending", store_to_json_text(store_with(moment.pending_trash, {})).value());
    }
    if (!moment.noted.empty()) write_file(folder / "chats-purging-r8.json", json{{"chats", moment.noted}}.dump());
    for (const char* id : {"a", "b"}) {
      if (holds(moment.files_gone, id)) continue;
      fs::create_directories(folder / "media" / id);
      write_file(folder / "media" / id / "media-1-1.png", std::string("secreto-") + id);
      write_file(folder / "reports" / (std::string("research-") + id + "-" + digest + ".md"), std::string("secreto-") + id);
    }

    kavro::testing::HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
    options.environment["KAVRO_TEST_SEAMS"] = json{{"now_ms", kKilledAt}}.dump();
    const auto result = kavro::testing::run_host({host_request("snap", "vertex_snapshot")}, options);
    ASSERT_EQ(result.exit_code, 0);
    const json snapshot = result.answer("snap").value()["ok"];

    for (const auto& [id, where] : moment.expected) {
      SCOPED_TRACE(id);
      int copies = 0;
      for (const auto& chat : snapshot["conversations"]) {
        if (chat["id"] != id) continue;
        ++copies;
        EXPECT_EQ(chat["messages"].size(), 1u);
      }
      const bool media = fs::exists(folder / "media" / id / "media-1-1.png");
      const bool report = fs::exists(folder / "reports" / (std::string("research-") + id + "-" + digest + ".md"));
      if (where == Where::gone) {
        EXPECT_EQ(copies, 0);
        EXPECT_FALSE(media);
        EXPECT_FALSE(report);
        continue;
      }
      EXPECT_EQ(copies, 1);
      EXPECT_TRUE(media);
      EXPECT_TRUE(report);
      EXPECT_EQ(snapshot["chat_metadata"][id].contains("deleted_at"), where == Where::trash);
    }
    EXPECT_FALSE(fs::exists(folder / "chats-purging-r8.json"));
    EXPECT_FALSE(fs::exists(folder / "gateway-r7.pending"));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMoment, TrashKillHostTest, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<Moment>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace kavro::vertex
