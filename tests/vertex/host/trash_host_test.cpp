// The Papelera through the real command host (build/kavro-host) at a pinned clock: a chat moved
// there and back, deleted for good alone or with the whole Papelera, the refusals with their
// texts, what leaves it out (search, scheduled tasks), the 30 days a start keeps it, and a chat
// deleted for good leaving nothing of its messages in the private folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "host/host_client.hpp"
#include "support/temp_dir.hpp"
#include "support/stored_store.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

namespace kavro::vertex {
namespace {

namespace fs = std::filesystem;
using kavro::testing::host_request;
using kavro::testing::read_file;
using kavro::testing::write_file;
using nlohmann::json;

// The clock every host in these tests runs at, in milliseconds; pinning it lets stamps and the
// 30-day limit be compared exactly.
constexpr std::uint64_t kNow = 1'760'000'000'000;
// 24 × 60 × 60 × 1000 milliseconds, the same unit as kNow, so the two add and subtract directly.
constexpr std::uint64_t kDay = 86'400'000;
// No other fixture text contains this word, so finding it in a file means that something of a
// marked chat is still there.
constexpr const char* kWord = "zafiroquimera";
const std::string kDigest(64, 'a');

// `request` becomes the answer's id, by which tests look answers up, so it must differ between
// requests of one run; `value` is sent even when empty.
json manage(std::string request, std::string action, std::string id, std::string value = "") {
  return host_request(std::move(request), "vertex_manage", {{"action", std::move(action)}, {"id", std::move(id)}, {"value", std::move(value)}});
}

// The id is copied because the name still needs it, while the text can be moved; the single
// message is dated a day before the pinned clock.
records::Conversation chat(std::string id, std::string text) {
  records::Conversation out;
  out.id = id;
  out.name = "Chat " + id;
  out.messages.emplace_back(json{{"content", std::move(text)}, {"role", "user"}, {"time", kNow - kDay}});
  return out;
}

// gtest builds a new fixture for each test, so every test starts from its own home and no store
// carries over to the next.
class TrashHostTest : public ::testing::Test {
 protected:
  fs::path folder() const { return home_.path() / ".kavro" / "private-r8"; }
  // Reads the file back from disk, so a check on it covers what was saved and not just what the
  // host answered.
  Data stored() const { return store_from_json_text(kavro::testing::read_store_file(folder() / "gateway-r7.json")).value(); }
  // Call it before starting a host, so that the start finds this store; the folder has to exist
  // before a file can be written in it.
  void seed(const Data& data) const {
    fs::create_directories(folder());
    write_file(folder() / "gateway-r7.json", store_to_json_text(data).value());
  }
  // Hands over all the requests at once and returns the finished run with its exit code, so the
  // files can be read straight afterwards.
  kavro::testing::HostRun run(const std::vector<json>& requests, std::uint64_t now = kNow) const {
    kavro::testing::HostOptions options{home_.path(), {}, std::chrono::milliseconds(60000)};
    options.environment["KAVRO_TEST_SEAMS"] = json{{"now_ms", now}}.dump();
    return kavro::testing::run_host(requests, options);
  }
  // Keeps the store's order, so comparing with a vector checks the order of the chats as well as
  // which remain.
  static std::vector<std::string> ids_of(const Data& data) {
    std::vector<std::string> ids;
    for (const auto& c : data.conversations) ids.push_back(c.id);
    return ids;
  }
  // The presence of `deleted_at` is the mark, whatever its value; a chat with no metadata counts
  // as outside.
  static bool trashed(const Data& data, const std::string& id) {
    const auto found = data.chat_metadata.find(id);
    return found != data.chat_metadata.end() && found->second->contains("deleted_at");
  }

  kavro::testing::TempDir home_;
};

// Each step's answer, in order, on a store of three chats; a refusal leaves the store as it was.
TEST_F(TrashHostTest, MovesRestoresAndDeletesForGoodWithTheirRefusals) {
  Data data = default_data(configured_identity());
  data.consent = true;
  // All three chats hold the word, so a search for it shows exactly which chats are being
  // searched.
  for (const char* id : {"c1", "c2", "c3"}) data.conversations.push_back(chat(id, std::string("Mensaje ") + kWord));
  data.selected = "c1";
  // Due a day after the pinned clock, so the task does not fall due during the test and its change
  // of status comes from moving c1.
  data.schedules.emplace_back(json{{"id", "t1"}, {"chat", "c1"}, {"message", "Resume"}, {"next", kNow + kDay},
                                   {"cadence", 0}, {"status", "READY"}, {"created", kNow}, {"background", false},
                                   {"execution", "chat"}});
  seed(data);

  // One request at a time: each answer is in before the next request goes.
  kavro::testing::HostOptions options{home_.path(), {}, std::chrono::milliseconds(60000)};
  options.environment["KAVRO_TEST_SEAMS"] = json{{"now_ms", kNow}}.dump();
  // One process serves all the calls below, so each works on the state the one before it left.
  kavro::testing::HostSession host(options);
  // A failed expectation does not stop the test: it is recorded and null is returned in place of
  // the "ok" payload.
  const auto ok = [&](const json& request) {
    const json answer = host.call(request);
    EXPECT_TRUE(answer.contains("ok")) << answer;
    return answer.value("ok", json());
  };
  // `id` names the request, not a chat. The set drops the order of the results and counts a chat
  // once however many of its messages match.
  const auto found_in = [&](const char* id) {
    const json answer = ok(host_request(id, "vertex_search", {{"query", kWord}}));
    std::set<std::string> chats;
    for (const auto& message : answer["messages"]) chats.insert(message["chat"].get<std::string>());
    return chats;
  };
  // These texts depend on the moment they are sent: c1 and its task t1 in the Papelera, c2 still
  // outside, and "nadie" in neither place.
  const std::pair<json, const char*> refusals[] = {
      {manage("again", "trash", "c1"), "La conversación ya está en la Papelera"},
      {host_request("authorize", "vertex_schedule", {{"action", "authorize"}, {"id", "t1"}, {"request", nullptr}}),
       "La conversación está en la Papelera: restáurala para continuar"},
      {manage("purge-outside", "purge", "c2"), "La conversación no está en la Papelera"},
      {manage("untrash-outside", "untrash", "c2"), "La conversación no está en la Papelera"},
      {manage("trash-missing", "trash", "nadie"), "Conversación inexistente"},
  };

  const json after_trash = ok(manage("trash", "trash", "c1"));
  EXPECT_EQ(after_trash["chat_metadata"]["c1"]["deleted_at"], kNow);
  // c1 was the selected chat; the selection is emptied and does not pass to c2 or c3.
  EXPECT_EQ(after_trash["selected"], "");
  EXPECT_EQ(after_trash["schedules"][0]["status"], "PAUSED");
  // Moving a chat only marks it: it stays among the conversations, so search has to leave it out
  // by its mark.
  EXPECT_EQ(after_trash["conversations"].size(), 3u);
  EXPECT_EQ(found_in("search-out"), (std::set<std::string>{"c2", "c3"}));
  // Taken as raw text, so the comparison after the refusals also catches a change in a field no
  // other check reads.
  const std::string kept = kavro::testing::read_store_file(folder() / "gateway-r7.json");
  for (const auto& [request, error] : refusals) {
    // The whole answer is compared, so a refusal carries its id and its error and nothing else.
    EXPECT_EQ(host.call(request), (json{{"id", request["id"]}, {"error", error}})) << request;
  }
  EXPECT_EQ(kavro::testing::read_store_file(folder() / "gateway-r7.json"), kept) << "a refusal saves nothing";

  // Restoring removes the key itself; a null left in its place would still count as present.
  EXPECT_FALSE(ok(manage("untrash", "untrash", "c1"))["chat_metadata"]["c1"].contains("deleted_at"));
  EXPECT_EQ(found_in("search-back"), (std::set<std::string>{"c1", "c2", "c3"}));
  // c2 and c3 both go in so that one can be deleted alone and the other by emptying.
  ok(manage("trash2", "trash", "c2"));
  ok(manage("trash3", "trash", "c3"));
  // Three chats less c2 leaves c1 and c3; emptying then takes c3, and c1, restored earlier, stays.
  EXPECT_EQ(ok(manage("purge", "purge", "c2"))["conversations"].size(), 2u);
  EXPECT_EQ(ok(manage("empty", "empty", ""))["conversations"].size(), 1u);
  // Emptying an empty Papelera is answered as a success and changes nothing.
  EXPECT_EQ(ok(manage("empty-again", "empty", ""))["conversations"].size(), 1u);
  // The host has to end before the store is read from disk below.
  EXPECT_EQ(host.finish(), 0);

  const Data after = stored();
  EXPECT_EQ(ids_of(after), (std::vector<std::string>{"c1"}));
  EXPECT_FALSE(trashed(after, "c1"));
  EXPECT_EQ(after.schedules.size(), 1u) << "a restored chat keeps its paused task";
}

// A start deletes for good what the Papelera has held 30 days or more, and keeps the rest.
TEST_F(TrashHostTest, AStartDeletesWhatThePapeleraHeldThirtyDays) {
  Data data = default_data(configured_identity());
  // The limit includes its own edge: "viejo" has been held exactly 2,592,000,000 ms and goes,
  // while "reciente", one millisecond short of that, stays.
  const std::pair<const char*, std::uint64_t> chats[] = {
      {"viejo", kNow - 30 * kDay}, {"antiguo", kNow - 400 * kDay}, {"reciente", kNow - 30 * kDay + 1}};
  for (const auto& [id, since] : chats) {
    data.conversations.push_back(chat(id, "texto"));
    data.chat_metadata[id] = json{{"archived", false}, {"deleted_at", since}, {"kind", "chat"}, {"pinned", false}};
  }
  // This chat has no metadata at all, so the start must also keep a chat without an entry there.
  data.conversations.push_back(chat("fuera", "texto"));
  seed(data);

  // A snapshot asks for no deletion, so whatever is missing afterwards was removed by the start
  // itself.
  const auto result = run({host_request("snap", "vertex_snapshot")});
  ASSERT_EQ(result.exit_code, 0);
  EXPECT_EQ(ids_of(stored()), (std::vector<std::string>{"reciente", "fuera"}));
  EXPECT_EQ(result.answer("snap").value()["ok"]["conversations"].size(), 2u);
}

// Every text under `root` that holds `word`, by path.
std::vector<std::string> files_holding(const fs::path& root, const std::string& word) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && read_file(entry.path()).find(word) != std::string::npos) {
      found.push_back(fs::relative(entry.path(), root).string());
    }
    // Names count too, those of folders included; a file that matches by both content and name is
    // listed twice.
    if (entry.path().filename().string().find(word) != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

// A chat deleted for good takes its messages, media, report, attachment reference, memories and
// journal events with it, in the private folder's files and in the copies an earlier version left
// of them; another chat's keep theirs, and so does the person's own folder.
TEST_F(TrashHostTest, AChatDeletedForGoodLeavesNothingOfItsWordsInThePrivateFolder) {
  Data data = default_data(configured_identity());
  data.conversations.push_back(chat("c9", std::string("El código es ") + kWord));
  data.conversations.push_back(chat("c8", "Otra cosa"));
  seed(data);
  // Beside the private folder and not inside it, so files_holding(folder(), ...) never looks here.
  const fs::path mine = home_.path() / "documentos";
  fs::create_directories(mine);
  write_file(mine / "escrito.txt", kWord);
  fs::create_directories(folder() / "media" / "c9");
  // The word stands in for image bytes so that the text search can find this file.
  write_file(folder() / "media" / "c9" / "media-1-1.png", kWord);
  fs::create_directories(folder() / "media" / "c8");
  write_file(folder() / "media" / "c8" / "media-1-2.png", "imagen de c8");
  fs::create_directories(folder() / "reports");
  write_file(folder() / "reports" / ("research-c9-" + kDigest + ".md"), std::string("# Informe ") + kWord);
  write_file(folder() / "reports" / ("research-c8-" + kDigest + ".md"), "# Informe de c8");
  // Both references point at the same file of the person's; only c9's carries the word, in its
  // name.
  const auto reference = [&](const char* chat, const std::string& name) {
    return json{{"id", std::string("att-") + chat}, {"conversation", chat}, {"name", name}, {"mime", "text/plain"},
                {"bytes", 10}, {"sha256", kDigest}, {"path", (mine / "escrito.txt").string()},
                {"selected_at_ms", kNow}};
  };
  write_file(folder() / "attachment-references-r8.json",
             json::array({reference("c8", "notas.txt"), reference("c9", std::string(kWord) + ".txt")}).dump());
  // Both chats share this one file, so c9's entry has to be cut out of it while c8's survives.
  write_file(folder() / "memory-r8.json",
             json{{"chats", {{"c9", {{"memories", {{{"text", std::string("Prefiere ") + kWord}}}}, {"signature", "1:1"}}},
                             {"c8", {{"memories", {{{"text", "Prefiere té"}}}}, {"signature", "1:1"}}}}},
                  {"version", 3}}
                 .dump());
  const auto event = [](const char* chat, const std::string& detail) {
    return json{{"capability", "report"}, {"conversation_id", chat}, {"event_id", std::string("evt-") + chat},
                {"execution_status", "RECORDED"}, {"safe_details", {{"note", detail}}}, {"timestamp", kNow}};
  };
  // The empty lists are spelled json::array() because empty braces would not produce an array.
  const json journal{{"default_mode", "Ask"}, {"mode_preferences", {{"c9", "Ask"}}}, {"operations", json::array()},
                     {"events", {event("c8", "nada"), event("c9", kWord)}}, {"missions", json::array()}};
  write_file(folder() / "agent-r7.json", journal.dump());
  // Copies an earlier version left: the move's backups of the store, the journal and the
  // references, and the store of the revision before.
  fs::create_directories(folder() / "migration-backups");
  write_file(folder() / "migration-backups" / ("gateway-r7.json-" + kDigest + ".json"), store_to_json_text(data).value());
  write_file(folder() / "migration-backups" / ("agent-r7.json-" + kDigest + ".json"), journal.dump());
  // c9 comes first here and last in the live file, so its reference must be found by chat and not
  // by position.
  write_file(folder() / "migration-backups" / ("attachment-references-r8.json-" + kDigest + ".json"),
             json::array({reference("c9", std::string(kWord) + ".txt"), reference("c8", "notas.txt")}).dump());
  write_file(folder() / "gateway-r6.json", store_to_json_text(data).value());
  // Six live files (store, media, report, references, memory, journal), three backups and the
  // earlier store make ten; without this check, an empty result below could come from a fixture
  // that never held the word.
  ASSERT_EQ(files_holding(folder(), kWord).size(), 10u) << "the fixture holds the word in each place";

  // The move has to come first, since a chat outside the Papelera is refused deletion.
  const auto result = run({manage("trash", "trash", "c9"), manage("purge", "purge", "c9")});
  ASSERT_EQ(result.exit_code, 0);
  // The exit code cannot show a refusal: the first test's host ends with 0 after refusing five
  // requests.
  ASSERT_TRUE(result.answer("purge").value().contains("ok")) << result.answer("purge").value();

  // Compared as a list, so a failure prints the paths that still hold the word.
  EXPECT_EQ(files_holding(folder(), kWord), std::vector<std::string>{});
  // Deleting c9's reference must not reach the file that reference pointed to.
  EXPECT_EQ(read_file(mine / "escrito.txt"), kWord);
  EXPECT_TRUE(fs::exists(folder() / "media" / "c8" / "media-1-2.png"));
  EXPECT_TRUE(fs::exists(folder() / "reports" / ("research-c8-" + kDigest + ".md")));
  EXPECT_NE(read_file(folder() / "attachment-references-r8.json").find("notas.txt"), std::string::npos);
  EXPECT_NE(read_file(folder() / "memory-r8.json").find("Prefiere té"), std::string::npos);
  EXPECT_NE(read_file(folder() / "agent-r7.json").find("evt-c8"), std::string::npos);
  // The earlier store is rewritten without c9, not removed whole, so c8's message is still in it.
  EXPECT_NE(read_file(folder() / "gateway-r6.json").find("Otra cosa"), std::string::npos);
  EXPECT_NE(read_file(folder() / "migration-backups" / ("agent-r7.json-" + kDigest + ".json")).find("evt-c8"), std::string::npos);
  EXPECT_NE(read_file(folder() / "migration-backups" / ("attachment-references-r8.json-" + kDigest + ".json")).find("notas.txt"),
            std::string::npos);
  // The note naming the chats being deleted has to be gone once their files are.
  EXPECT_FALSE(fs::exists(folder() / "chats-purging-r8.json"));
}

}  // namespace
}  // namespace kavro::vertex
