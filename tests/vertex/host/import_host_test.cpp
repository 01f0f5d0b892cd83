// Importing another assistant's export through the real command host (build/kavro-host): the
// chats join the store with their marks, a second import adds nothing, the file chooser's seam
// gives the path, a bad export leaves the private folder exactly as it was, and a kill at any
// moment of an import leaves each chat whole or absent.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "history_import/export_test_files.hpp"
#include "intake/image_fixtures.hpp"
#include "host/host_client.hpp"
#include "support/temp_dir.hpp"

namespace kavro::vertex {
namespace {

namespace fs = std::filesystem;
using kavro::testing::host_request;
using kavro::testing::HostOptions;
using kavro::testing::HostSession;
using kavro::testing::read_file;
using kavro::testing::TempDir;
using kavro::testing::write_file;
using nlohmann::json;

// `count` chats of two turns each; every third one archived.
std::string chatgpt_export(int count) {
  json all = json::array();
  for (int i = 0; i < count; ++i) {
    json chat = testing::chatgpt_simple("conv-" + std::to_string(i), "Chat " + std::to_string(i), 2, 1700000000.0 + i * 100);
    // The remainder test marks indexes 2, 5, 8 and so on. Five chats therefore hold one archived
    // chat (index 2), which is the count the first import test expects.
    chat["is_archived"] = i % 3 == 2;
    all.push_back(std::move(chat));
  }
  return all.dump();
}

// Every file below `root` with its bytes.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> files;
  // A missing root gives an empty map, because the directory iterator would throw on a path that
  // does not exist.
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Folders are recorded too, under a marker instead of bytes, so a stray empty folder makes two
    // listings differ just as a changed file does.
    files[fs::relative(entry.path(), root).string()] = entry.is_regular_file() ? read_file(entry.path()) : "<folder>";
  }
  return files;
}

// Each helper call starts a host run of its own on the same home_, so what one call leaves for the
// next passes through the disk, not through memory. That is how the tests see what was really
// saved.
class ImportHostTest : public ::testing::Test {
 protected:
  HostOptions options(const std::vector<std::string>& picks = {}) const {
    HostOptions options{home_.path(), {}, std::chrono::milliseconds(120000)};
    // The seam carries the paths the file chooser is to answer with, in order. With the default
    // empty list there is nothing to pick, and the host reports a cancelled import.
    options.environment["KAVRO_TEST_SEAMS"] = json{{"pick", picks}}.dump();
    return options;
  }
  json snapshot() const {
    const auto run = testing::run_host({host_request("s", "vertex_snapshot")}, options());
    const auto answer = run.answer("s");
    // A fatal ASSERT needs a function returning void, so this one records the failure and goes on.
    // The caller then gets a null JSON value when no answer came.
    EXPECT_TRUE(answer && answer->contains("ok")) << (answer ? answer->dump() : "no answer");
    return answer ? answer->value("ok", json()) : json();
  }
  json import(const fs::path& path, std::vector<json>* events = nullptr) const {
    const auto run = testing::run_host(
        {host_request("i", "vertex_import", {{"path", path.string()}, {"onEvent", {{"$channel", "progress"}}}})}, options());
    if (events) *events = run.channel("progress");
    // A run without an answer becomes a null value, which has no "ok" key, so the caller's ASSERT
    // fails and prints it.
    return run.answer("i").value_or(json());
  }

  TempDir home_;
  // Export files live outside the home, so writing them cannot alter the listings of the private
  // folder that the tests compare.
  TempDir exports_;
};

TEST_F(ImportHostTest, TheChatsJoinTheStoreOnceWithTheirMarks) {
  const fs::path file = exports_ / "conversations.json";
  write_file(file, chatgpt_export(5));
  std::vector<json> events;
  const json first = import(file, &events);
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  EXPECT_EQ(first["ok"]["imported"], 5);
  EXPECT_EQ(first["ok"]["archived"], 1);
  EXPECT_EQ(first["ok"]["already"], 0);
  EXPECT_EQ(first["ok"]["format"], "chatgpt");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), (json{{"phase", "checking"}}));
  // The last progress event must have reached the total, so an import that stopped reporting part
  // way would fail here.
  EXPECT_EQ(events.back(), (json{{"done", 5}, {"phase", "importing"}, {"total", 5}}));

  const json store = snapshot();
  ASSERT_EQ(store["conversations"].size(), 5u);
  const json& chat = store["conversations"][0];
  EXPECT_EQ(first["ok"]["first"], chat["id"]);
  EXPECT_EQ(chat["name"], "Chat 0");
  // Two turns make four messages, a question and an answer for each.
  EXPECT_EQ(chat["messages"].size(), 4u);
  // The marks are kept apart from the conversation, in a map keyed by the chat's id in the store.
  // The id it had in the export, conv-0, survives inside imported_from.
  const json& marks = store["chat_metadata"][chat["id"].get<std::string>()];
  EXPECT_EQ(marks["imported_from"], (json{{"format", "chatgpt"}, {"id", "conv-0"}}));
  // The store keeps milliseconds while the export gives seconds: this is 100.25 seconds after the
  // 1700000000.0 handed to chat 0.
  EXPECT_EQ(marks["updated"], 1700000100250u);
  EXPECT_EQ(store["chat_metadata"][store["conversations"][2]["id"].get<std::string>()]["archived"], true);

  // The same export again, as a ZIP: nothing added, every chat counted as already there.
  const fs::path zip = exports_ / "export.zip";
  // This export holds conv-0 to conv-5. The first five are recognised by their ids although they
  // now come in a ZIP, and conv-5 is new, hence 1 imported, 5 already there and 6 in the store.
  testing::write_zip(zip, {{"conversations.json", chatgpt_export(6)}});
  const json second = import(zip);
  ASSERT_TRUE(second.contains("ok")) << second.dump();
  EXPECT_EQ(second["ok"]["imported"], 1);
  EXPECT_EQ(second["ok"]["already"], 5);
  EXPECT_EQ(snapshot()["conversations"].size(), 6u);
}

TEST_F(ImportHostTest, TheFileChooserGivesThePathAndACancelImportsNothing) {
  const fs::path file = exports_ / "claude.json";
  write_file(file, json::array({testing::claude_conversation("k1", "De Claude", {{{"sender", "human"}, {"text", "hola"}}})}).dump());
  // A null path is what sends the host to the file chooser.
  auto run = testing::run_host({host_request("i", "vertex_import", {{"path", nullptr}, {"onEvent", {{"$channel", "p"}}}})},
                               options({file.string()}));
  ASSERT_TRUE(run.answer("i")->contains("ok")) << run.answer("i")->dump();
  EXPECT_EQ((*run.answer("i"))["ok"]["format"], "claude");
  run = testing::run_host({host_request("i", "vertex_import", {{"path", nullptr}, {"onEvent", {{"$channel", "p"}}}})}, options());
  EXPECT_EQ((*run.answer("i"))["error"], "Importación cancelada");
  // The one chat is from the first run; the cancelled run added none.
  EXPECT_EQ(snapshot()["conversations"].size(), 1u);
}

TEST_F(ImportHostTest, ABadExportWritesNothing) {
  const fs::path folder = home_.path() / ".kavro";
  const std::string good = chatgpt_export(3);
  struct Bad {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string error;
  };
  const std::vector<Bad> cases = {
      {"a photo", [](const fs::path& p) { write_file(p, "\x89PNG\r\n"); },
       "El archivo no es un ZIP ni un JSON: elige el .zip de la exportación o su conversations.json."},
      {"a cut-off export", [&](const fs::path& p) { write_file(p, good.substr(0, good.size() / 2)); },
       "El archivo está cortado: termina antes que sus conversaciones."},
      {"a ZIP climbing out", [&](const fs::path& p) { testing::write_zip(p, {{"conversations.json", good}, {"../x", "x"}}); },
       "El ZIP contiene rutas que salen de su carpeta."},
  };
  // A store with one chat of its own, as it is on disk before each bad import.
  write_file(exports_ / "one.json", chatgpt_export(1));
  ASSERT_TRUE(import(exports_ / "one.json").contains("ok"));
  // Taken after a good import, so the folder already holds a store that a bad import could damage.
  // Every case is compared with this same listing.
  const auto before = files_below(folder);
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is named after its case and has no extension, so the expected errors must come from
    // its contents.
    const fs::path file = exports_ / c.name;
    c.make(file);
    const json answer = import(file);
    EXPECT_EQ(answer.value("error", ""), c.error) << answer.dump();
    EXPECT_EQ(files_below(folder), before);
  }
}

TEST_F(ImportHostTest, AKillAtAnyMomentLeavesEachChatWholeOrAbsent) {
  constexpr int kChats = 600;
  const std::string picture = intake::testing::png_image(2, 2);
  // The JSON alone, and a ZIP whose every chat's first message shows a picture the ZIP holds.
  std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> exports = {
      {"big.json", [&](const fs::path& p) { write_file(p, chatgpt_export(kChats)); }},
      {"big.zip", [&](const fs::path& p) {
         json all = json::parse(chatgpt_export(kChats));
         // The JSON entry is placed first but stays empty until the loop has put a picture into
         // every chat.
         std::vector<std::pair<std::string, std::string>> entries{{"conversations.json", ""}};
         for (std::size_t i = 0; i < all.size(); ++i) {
           const std::string file = "file-Pic" + std::to_string(i);
           all[i]["mapping"]["n1"]["message"]["content"] =
               json{{"content_type", "multimodal_text"},
                    {"parts", {{{"content_type", "image_asset_pointer"}, {"asset_pointer", "file-service://" + file}}, "pregunta 1"}}};
           entries.emplace_back(file + "-foto.png", picture);
         }
         entries[0].second = all.dump();
         testing::write_zip(p, entries);
       }},
  };
  for (const auto& [name, make] : exports) {
    SCOPED_TRACE(name);
    // Each export starts from an empty home; chats left by the previous one would be counted as
    // already there.
    fs::remove_all(home_.path());
    fs::create_directories(home_.path());
    const fs::path file = exports_ / name;
    make(file);
    {
      HostSession host(options());
      const std::size_t from = host.send(
          host_request("i", "vertex_import", {{"path", file.string()}, {"onEvent", {{"$channel", "progress"}}}}));
      // Killed once the first batch is saved, or at the end when the import runs faster than that.
      (void)host.wait_line([](const json& line) {
        // The checking event has no "done" and reads as 0, so it does not trigger the kill. The
        // answer's id ends the wait if no such progress line comes first.
        return (line.contains("channel") && line["message"].value("done", 0) > 0) || line.value("id", "") == "i";
      }, from);
      host.kill_now();
    }
    // A new host reads what the killed one left on disk. Any number of chats may have been kept,
    // but each needs its four messages and its marks.
    const json store = snapshot();
    const std::size_t kept = store["conversations"].size();
    for (const json& chat : store["conversations"]) {
      EXPECT_EQ(chat["messages"].size(), 4u) << chat["id"];
      EXPECT_TRUE(store["chat_metadata"].contains(chat["id"].get<std::string>()));
    }
    const json again = import(file);
    ASSERT_TRUE(again.contains("ok")) << again.dump();
    // Chats saved before the kill must be recognised, not doubled: with 50 kept, the second import
    // reports 50 already there and 550 imported.
    EXPECT_EQ(again["ok"]["already"], kept);
    EXPECT_EQ(again["ok"]["imported"], kChats - kept);
    const json whole = snapshot();
    EXPECT_EQ(whole["conversations"].size(), static_cast<std::size_t>(kChats));
    // Every picture in the private folder is one a stored message names: what the kill left of
    // chats never saved was swept by the next import.
    std::set<std::string> named;
    for (const json& chat : whole["conversations"]) {
      // The pictures were put in each chat's first message. Messages without media give an empty
      // list, so the plain JSON export names none.
      for (const json& item : chat["messages"][0].value("media", json::array())) {
        named.insert(chat["id"].get<std::string>() + "/" + item["id"].get<std::string>() + ".png");
      }
    }
    std::set<std::string> pictures;
    for (const auto& [path, bytes] : files_below(home_.path())) {
      const auto at = path.find("/media/");
      // Skipping the seven characters of "/media/" leaves chat id, slash and file name, the same
      // form as the names gathered above.
      if (at != std::string::npos && bytes != "<folder>") pictures.insert(path.substr(at + 7));
    }
    EXPECT_EQ(pictures, named);
    // Two empty sets would also be equal, so the count proves that the ZIP's pictures really
    // arrived, one for each chat.
    EXPECT_EQ(named.size(), name == "big.zip" ? static_cast<std::size_t>(kChats) : 0u);
  }
}

}  // namespace
}  // namespace kavro::vertex
