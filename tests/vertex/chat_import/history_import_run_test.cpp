// An import into a real store in a temporary folder: batches, the stop, and what is saved.
#include "vertex/chat_import/history_import_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <set>

#include "history_import/export_test_files.hpp"
#include "history_import/imported_chat.hpp"
#include "intake/image_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "vertex/chat_import/imported_images.hpp"
#include "vertex/store/store_file.hpp"

namespace kavro::vertex {
namespace {

namespace fs = std::filesystem;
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

TEST_F(HistoryImportRunTest, AHistoryOfManyBatchesIsWrittenWholeOnceAtTheEnd) {
  // A store holding one chat of its own, then twelve imported two at a time: every batch is
  // appended to the log however long it grows, and the last save folds it into the base.
  testing::write_file(exports_ / "own.json", chatgpt_export(1));
  ASSERT_TRUE(import_history(state_, exports_ / "own.json", {}, {}).has_value());
  json more = json::array();
  for (int i = 0; i < 11; ++i) more.push_back(testing::chatgpt_simple("more-" + std::to_string(i), "Más " + std::to_string(i), 3));
  // One answer regenerated: a chat with a version set aside.
  more.push_back(testing::chatgpt_conversation(
      "more-11", "Ramas",
      {{.id = "root", .children = {"u"}},
       {.id = "u", .parent = "root", .children = {"a1", "a2"}, .role = "user", .text = "¿Qué es un árbol?", .time = 1},
       {.id = "a1", .parent = "u", .role = "assistant", .text = "Una planta leñosa", .time = 2},
       {.id = "a2", .parent = "u", .role = "assistant", .text = "Un grafo sin ciclos", .time = 3}},
      "a2"));
  testing::write_file(exports_ / "more.json", more.dump());
  std::vector<std::string> steps;
  state_.lock()->writer->step = [&](std::string_view step) { steps.emplace_back(step); };
  auto done = import_history(state_, exports_ / "more.json", {}, {}, 2);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(done->imported, 12u);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "append"), 6);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "base"), 1);
  EXPECT_EQ(steps.back(), "log");  // the whole store written last, its log started again
  EXPECT_FALSE(history_fold_due(*state_.lock()));

  auto stored = read_stored_store(folder_.path());
  ASSERT_TRUE(stored.has_value()) << stored.error();
  EXPECT_EQ(stored->conversations.size(), 13u);
  EXPECT_LT(fs::file_size(folder_.path() / "gateway-r7.changes"), 100u);

  // The search's folded texts, made as the chats were read, are those the store makes itself.
  auto store = state_.lock();
  FoldedChats own;
  own.refresh(store->data.conversations);
  for (const auto& chat : store->data.conversations) {
    SCOPED_TRACE(chat.name);
    const FoldedChat* made = store->folded.find(chat.id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, own.find(chat.id)->name);
    EXPECT_EQ(made->text, own.find(chat.id)->text);
    ASSERT_EQ(made->versions.size(), own.find(chat.id)->versions.size());
    for (std::size_t v = 0; v < made->versions.size(); ++v) EXPECT_EQ(made->versions[v].texts.text, own.find(chat.id)->versions[v].texts.text);
  }
  const auto branched = std::find_if(store->data.conversations.begin(), store->data.conversations.end(),
                                     [](const auto& chat) { return chat.name == "Ramas"; });
  ASSERT_NE(branched, store->data.conversations.end());
  ASSERT_EQ(store->folded.find(branched->id)->versions.size(), 1u);
  EXPECT_NE(store->folded.find(branched->id)->versions[0].texts.text.find("planta"), std::string::npos);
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

// A chat whose person's message shows the picture `pointer` names above the text "mira".
json chat_with_picture(const std::string& id, const std::string& pointer) {
  const json content{{"content_type", "multimodal_text"},
                     {"parts", {{{"content_type", "image_asset_pointer"}, {"asset_pointer", pointer}}, "mira"}}};
  return testing::chatgpt_conversation(id, id, {{.id = "root", .children = {"u"}},
                                                {.id = "u", .parent = "root", .children = {"a"}, .role = "user", .content = content},
                                                {.id = "a", .parent = "u", .role = "assistant", .text = "bonita"}},
                                       "a");
}

// Every file below `root`'s media folder, relative to it.
std::set<std::string> media_files(const fs::path& root) {
  std::set<std::string> files;
  if (!fs::exists(root / "media")) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root / "media")) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root / "media").string());
  }
  return files;
}

TEST_F(HistoryImportRunTest, APictureTheZipHoldsIsKeptWithItsMessage) {
  const std::string png = intake::testing::png_image(4, 3);
  const std::string jpeg = intake::testing::jpeg_image(5, 6);
  struct Case {
    const char* name;
    std::string pointer;
    std::string kept_mime;  // empty: not kept
    std::string bytes;      // what is kept
    const char* count;      // the message's count of pictures not kept
    std::string shown = {}; // the name the picture is shown by
  };
  const std::vector<Case> cases = {
      {"a PNG at the root, named by its upload's id", "file-service://file-Png1", "image/png", png, "", "foto de playa.png"},
      {"a JPEG in a folder, the newer pointer", "sediment://file_00aa11", "image/jpeg", jpeg, "", "sanitized.jpeg"},
      {"a PNG stored as .dat: told by its bytes", "file-service://file-Dat2", "image/png", png, "", "file-Dat2.dat"},
      {"a file the export does not hold", "file-service://file-Gone3", "", "", "missing_images"},
      {"text named .png", "file-service://file-Text4", "", "", "refused_images"},
      {"a picture over 8 MB", "file-service://file-Huge5", "", "", "refused_images"},
      {"a pointer that climbs", "file-service://file-Png1/../../../../escape", "", "", "missing_images"},
      {"a pointer of another scheme", "https://example.com/file-Png1", "", "", "missing_images"},
  };
  json chats = json::array();
  for (std::size_t i = 0; i < cases.size(); ++i) chats.push_back(chat_with_picture("c" + std::to_string(i), cases[i].pointer));
  const fs::path zip = exports_ / "export.zip";
  testing::write_zip(zip, {{"conversations.json", chats.dump()},
                           {"file-Png1-foto de playa.png", png},
                           {"user-abc/file_00aa11-sanitized.jpeg", jpeg},
                           {"file-Dat2.dat", png},
                           {"file-Text4-nota.png", "no soy una imagen"},
                           {"file-Huge5-grande.png", png + std::string(8'000'001, '\0')}});

  auto done = import_history(state_, zip, {}, {});
  ASSERT_TRUE(done.has_value()) << done.error();
  ASSERT_EQ(done->imported, cases.size());

  auto stored = read_stored_store(folder_.path());
  ASSERT_TRUE(stored.has_value()) << stored.error();
  std::set<std::string> expected_files;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string chat = history_import::imported_chat_id(history_import::ExportFormat::ChatGpt, "c" + std::to_string(i));
    const Conversation* found = find_conversation(*stored, chat);
    ASSERT_NE(found, nullptr);
    const json& person = *found->messages[0];
    EXPECT_EQ(person["content"], "mira");
    if (c.kept_mime.empty()) {
      EXPECT_FALSE(person.contains("media"));
      EXPECT_EQ(person.value(c.count, 0), 1);
      continue;
    }
    EXPECT_FALSE(person.contains("missing_images"));
    ASSERT_EQ(person["media"].size(), 1u);
    const json& record = person["media"][0];
    EXPECT_EQ(record["mime"], c.kept_mime);
    EXPECT_EQ(record["bytes"], c.bytes.size());
    EXPECT_EQ(record["kind"], "image");
    EXPECT_EQ(record["meta"]["name"], c.shown);
    const std::string file = chat + "/" + record["id"].get<std::string>() + (c.kept_mime == "image/png" ? ".png" : ".jpg");
    EXPECT_EQ(testing::read_file(folder_ / "media" / file), c.bytes);
    expected_files.insert(file);
  }
  // Nothing else in the media folder; nothing of the export's names outside it.
  EXPECT_EQ(media_files(folder_.path()), expected_files);
  EXPECT_FALSE(fs::exists(folder_.path().parent_path() / "escape"));

  // Imported again: nothing added, nothing written twice.
  auto again = import_history(state_, zip, {}, {});
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->already, cases.size());
  EXPECT_EQ(media_files(folder_.path()), expected_files);
}

TEST_F(HistoryImportRunTest, PicturesOfChatsTheStoreDoesNotHoldAreTakenBack) {
  const std::string png = intake::testing::png_image(2, 2);
  json chats = json::array();
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 5; ++i) {
    const std::string file = "file-P" + std::to_string(i);
    chats.push_back(chat_with_picture("c" + std::to_string(i), "file-service://" + file));
    entries.emplace_back(file + ".png", png);
  }
  entries.insert(entries.begin(), {"conversations.json", chats.dump()});
  const fs::path zip = exports_ / "export.zip";
  testing::write_zip(zip, entries);
  // What a kill halfway through an earlier import left: pictures of a chat never saved; beside it
  // a chat's generated picture, which is not the import's to take.
  fs::create_directories(folder_ / "media" / "left-by-a-kill");
  fs::create_directories(folder_ / "media" / "not-imported");
  testing::write_file(folder_ / "media" / "left-by-a-kill" / (std::string(kImportedMediaPrefix) + "0123.png"), png);
  testing::write_file(folder_ / "media" / "not-imported" / "media-1-0.png", png);

  // Stopped once the first batch of two is saved: the third chat, read as the stop came, is not kept.
  const auto stop = common::make_cancel_flag();
  auto done = import_history(state_, zip, stop, [&](const json& event) {
    if (event.value("done", 0) == 2) stop->store(true);
  }, 2);
  ASSERT_TRUE(done.has_value()) << done.error();
  ASSERT_EQ(done->imported, 2u);

  std::set<std::string> folders;
  for (const auto& entry : fs::directory_iterator(folder_ / "media")) folders.insert(entry.path().filename().string());
  std::set<std::string> expected{"not-imported"};
  for (const Conversation& chat : state_.lock()->data.conversations) expected.insert(chat.id);
  EXPECT_EQ(folders, expected);
}

}  // namespace
}  // namespace kavro::vertex
