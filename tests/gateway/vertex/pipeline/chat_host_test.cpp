// The chat commands through the real command host (build/kavro-host), with the fake cloud
// service behind the host map and a temporary HOME holding the store and the credentials.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "gateway/vertex/connection/configured_identity.hpp"
#include "gateway/vertex/connection/store_data.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"

namespace kavro::vertex {
namespace {

using kavro::testing::HostOptions;
using kavro::testing::run_host;
using nlohmann::json;

// Given to the host as its clock through the test seams, so results do not depend on the real
// time.
constexpr std::uint64_t kNow = 1'760'000'000'000;

// One command line for the host. The id comes back with the answer and is how `answer_of` finds it
// among several.
json call(std::string id, std::string cmd, json args = json::object()) {
  return json{{"id", std::move(id)}, {"cmd", std::move(cmd)}, {"args", std::move(args)}};
}

// Each test gets its own HOME. The store must be written before `run_host`, since the host is a
// separate process and shares only files and environment with the test.
class ChatHostTest : public ::testing::Test {
 protected:
  std::filesystem::path store_folder() const { return home_.path() / ".kavro" / "private-r8"; }
  std::filesystem::path store_file() const { return store_folder() / "gateway-r7.json"; }
  std::string read(const std::filesystem::path& path) const { return kavro::testing::read_file(path); }
  // The folder is made first because a fresh HOME has none. Data that cannot be serialised makes
  // `value()` throw, so a broken store is not written.
  void write_store(const Data& data) const {
    std::filesystem::create_directories(store_folder());
    kavro::testing::write_file(store_file(), store_to_json_text(data).value());
  }
  // The clock is set last and replaces any `now_ms` the caller passed; other seams are kept.
  HostOptions options(json seams = json::object()) const {
    seams["now_ms"] = kNow;
    HostOptions out{home_.path(), {}, std::chrono::milliseconds(60000)};
    out.environment["KAVRO_TEST_SEAMS"] = seams.dump();
    out.environment["GOOGLE_APPLICATION_CREDENTIALS"] = (home_.path() / "adc.json").string();
    return out;
  }
  // A missing answer is recorded as a failure and returned as null, so the caller's comparisons
  // fail as well without reading an empty optional.
  static json answer_of(const kavro::testing::HostRun& run, const std::string& id) {
    auto answer = run.answer(id);
    EXPECT_TRUE(answer) << id << ": no answer";
    return answer ? *answer : json();
  }

  kavro::testing::TempDir home_;
};

records::Conversation conversation(std::string id, std::vector<json> messages) {
  records::Conversation chat;
  chat.id = std::move(id);
  chat.name = "Chat";
  chat.model = "gemini-3.7-flash";
  chat.thinking = "LOW";
  for (json& message : messages) chat.messages.emplace_back(std::move(message));
  return chat;
}

TEST_F(ChatHostTest, TheContextReportAddsTheTokensOfEveryMessageAndNamesTheLimits) {
  Data data = default_data(configured_identity());
  // A message counts its `turn_total_tokens` if that is a non-negative integer; otherwise its
  // usage total is tried under the same rule. The first answer therefore adds 500, not 700; -1
  // falls back to 700 and 2.5 to 40. The text "9" falls back to 1.0, which is no integer and adds
  // nothing.
  records::Conversation chat = conversation(
      "c1", {json{{"role", "user"}, {"content", "hola"}},
             json{{"role", "assistant"}, {"turn_total_tokens", 500}, {"usage", {{"totalTokenCount", 700}, {"n", 1}}}},
             json{{"role", "assistant"}, {"turn_total_tokens", -1}, {"usage", {{"totalTokenCount", 700}, {"n", 2}}}},
             json{{"role", "assistant"}, {"turn_total_tokens", 2.5}, {"usage", {{"totalTokenCount", 40}, {"n", 3}}}},
             json{{"role", "assistant"}, {"turn_total_tokens", "9"}, {"usage", {{"totalTokenCount", 1.0}}}},
             json{{"role", "assistant"}, {"content", "sin uso"}},
             json{{"role", "assistant"}, {"usage", "no es un objeto"}}});
  // Compaction tokens are added to the accumulated sum. The context tokens are not: they are
  // reported apart, as the active ones.
  chat.compaction_tokens = 11;
  chat.context_tokens = 1234;
  chat.compacted = 2;
  chat.summary_hash = "abc";
  data.conversations.push_back(chat);
  data.conversations.push_back(conversation("vacío", {}));
  write_store(data);

  // All four calls go to one host run. The id "C1" differs from a stored chat only in case and
  // must not be found.
  auto run = run_host({call("c1", "vertex_context", {{"id", "c1"}, {"locale", "es"}}),
                       call("empty", "vertex_context", {{"id", "vacío"}}),
                       call("missing", "vertex_context", {{"id", "C1"}}),
                       call("running", "vertex_running")},
                      options());
  ASSERT_EQ(run.exit_code, 0);
  // 500 + 700 + 40 + 0 + 0 + 0 + 11 compaction tokens; the last usage object is the fourth's.
  EXPECT_EQ(answer_of(run, "c1")["ok"].dump(),
            R"({"accumulated":1251,"active_tokens":1234,"compacted_messages":2,)"
            R"("count_source":"VERTEX_OFFICIAL_COUNT_AND_USAGE","last_usage":{"totalTokenCount":1.0},)"
            R"("model_context_limit":1048576,"model_context_limit_status":"GOOGLE_MODEL_DOCUMENTATION_VERIFIED_2026_10_24",)"
            R"("original_messages":7,"output_reserve":8192,"owner_target":250000,"safe_threshold":230000,"summary_hash":"abc"})");
  const json empty = answer_of(run, "empty")["ok"];
  EXPECT_EQ(empty["accumulated"], 0);
  EXPECT_TRUE(empty["last_usage"].is_null());
  EXPECT_EQ(empty["original_messages"], 0);
  // An empty chat reports the same twelve keys as the full one, so a reader need not test for
  // missing fields.
  EXPECT_EQ(empty.size(), 12u);
  EXPECT_EQ(answer_of(run, "missing")["error"], "Conversación inexistente");
  EXPECT_EQ(answer_of(run, "running")["ok"], json::array());
}

}  // namespace
}  // namespace kavro::vertex
