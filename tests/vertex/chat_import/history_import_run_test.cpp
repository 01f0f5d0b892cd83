// An import into a real store in a temporary folder: batches, the stop, and what is saved.
#include "vertex/chat_import/history_import_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "history_import/export_test_files.hpp"
#include "support/temp_dir.hpp"
#include "vertex/store/store_file.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

const ConfiguredIdentity kIdentity{"ana@example.com", "proyecto-7"};

std::string chatgpt_export(int count) {
  json all = json::array();
  for (int i = 0; i < count; ++i) all.push_back(testing::chatgpt_simple("conv-" + std::to_string(i), "Chat " + std::to_string(i), 1));
  return all.dump();
}

class HistoryImportRunTest : public ::testing::Test {
 protected:
  testing::TempDir folder_;
  testing::TempDir exports_;
  VertexState state_{load_vertex_store(folder_.path(), kIdentity)};
};

TEST_F(HistoryImportRunTest, EachBatchIsOneSaveAndAStopKeepsTheBatchesSaved) {
  testing::write_file(exports_ / "c.json", chatgpt_export(7));
  std::vector<json> events;
  std::vector<std::uint64_t> saves;
  state_.lock()->writer->saved = [&](std::uint64_t number, const std::string&) { saves.push_back(number); };
  const auto stop = common::make_cancel_flag();
  // The person stops once the second batch is saved.
  auto done = import_history(state_, exports_ / "c.json", stop, [&](const json& event) {
    events.push_back(event);
    if (event.value("done", 0) == 4) stop->store(true);
  }, 2);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_TRUE(done->stopped);
  EXPECT_EQ(done->imported, 4u);
  EXPECT_EQ(done->total, 7u);
  EXPECT_EQ(saves.size(), 2u);
  EXPECT_EQ(events.back(), (json{{"done", 4}, {"phase", "importing"}, {"total", 7}}));

  // What a start reads: the four chats whole, searchable names folded.
  auto stored = read_stored_store(folder_.path());
  ASSERT_TRUE(stored.has_value()) << stored.error();
  ASSERT_EQ(stored->conversations.size(), 4u);
  EXPECT_EQ(stored->conversations[3].name, "Chat 3");
  EXPECT_EQ(stored->conversations[3].messages.size(), 2u);
  EXPECT_NE(state_.lock()->folded.find(stored->conversations[3].id), nullptr);

  // Again, to the end: the four are already there, the other three join in one save.
  auto rest = import_history(state_, exports_ / "c.json", {}, {}, 200);
  ASSERT_TRUE(rest.has_value()) << rest.error();
  EXPECT_EQ(rest->already, 4u);
  EXPECT_EQ(rest->imported, 3u);
  EXPECT_FALSE(rest->stopped);
  EXPECT_EQ(saves.size(), 3u);
}

TEST_F(HistoryImportRunTest, AnUnreadableStoreRefusesBeforeReading) {
  testing::TempDir broken;
  testing::write_file(broken / std::string(kStoreFileName), "{not json");
  VertexState unreadable(load_vertex_store(broken.path(), kIdentity));
  testing::write_file(exports_ / "c.json", chatgpt_export(1));
  auto done = import_history(unreadable, exports_ / "c.json", {}, {});
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), kHistoryUnreadableNotice);
}

TEST_F(HistoryImportRunTest, TheSameChatTwiceInOneExportIsAddedOnce) {
  json twice = json::array({testing::chatgpt_simple("same", "Uno", 1), testing::chatgpt_simple("same", "Uno bis", 1)});
  testing::write_file(exports_ / "c.json", twice.dump());
  auto done = import_history(state_, exports_ / "c.json", {}, {});
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(done->imported, 1u);
  EXPECT_EQ(done->already, 1u);
}

}  // namespace
}  // namespace kavro::vertex
