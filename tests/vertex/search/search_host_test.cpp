// vertex_search through the real command host (build/kavro-host) over a store file in a temporary
// HOME: what a window asks and gets, the arguments it refuses, and a store left as it was.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "host/host_client.hpp"
#include "support/stored_store.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

namespace kavro::vertex {
namespace {

using kavro::testing::host_request;
using nlohmann::json;

class SearchHostTest : public ::testing::Test {
 protected:
  // Writes the store file before any host is started, in the folder under HOME where the host
  // looks for it. The first message has a time and the second none, which lets the test see both a
  // number and a null in the answers.
  SearchHostTest() {
    Data data = default_data(configured_identity());
    records::Conversation chat;
    chat.id = "c1";
    chat.name = "Fin de semana";
    chat.messages.emplace_back(json{{"content", "Reserva en São Paulo"}, {"role", "user"}, {"time", 1'767'000'000'000}});
    chat.messages.emplace_back(json{{"content", "Hecho: hotel en Sao Paulo."}, {"role", "assistant"}});
    data.conversations.push_back(std::move(chat));
    data.chat_metadata["c1"] = json{{"archived", true}, {"updated", 5}};
    std::filesystem::create_directories(folder());
    kavro::testing::write_file(folder() / "gateway-r7.json", store_to_json_text(data).value());
  }
  std::filesystem::path folder() const { return home_.path() / ".kavro" / "private-r8"; }
  std::string stored() const { return kavro::testing::read_store_file(folder() / "gateway-r7.json"); }
  // Sends all the requests to one run of the host, with HOME set to the temporary folder so that
  // it reads the file written above.
  kavro::testing::HostRun run(const std::vector<json>& requests) const {
    return kavro::testing::run_host(requests, {home_.path(), {}, std::chrono::milliseconds(60000)});
  }

  kavro::testing::TempDir home_;
};

TEST_F(SearchHostTest, AnswersTheFoundMessagesAndRefusesBadArgumentsLeavingTheStoreAsItWas) {
  // Taken before the host runs, to be compared with the file after it has answered both good and
  // refused requests.
  const std::string before = stored();
  const auto result = run({
      host_request("found", "vertex_search", {{"query", "SAO paulo"}}),
      host_request("one", "vertex_search", {{"query", "hotel"}, {"chat", "c1"}, {"offset", 0}, {"limit", 1}}),
      host_request("zero", "vertex_search", {{"query", "hotel"}, {"limit", 0}}),
      host_request("huge", "vertex_search", {{"query", "hotel"}, {"limit", 10'001}}),
      host_request("nochat", "vertex_search", {{"query", "hotel"}, {"chat", "otro"}}),
      host_request("noquery", "vertex_search", {{"chat", "c1"}}),
      host_request("number", "vertex_search", {{"query", 5}}),
      host_request("fraction", "vertex_search", {{"query", "hotel"}, {"offset", 1.5}}),
  });
  ASSERT_EQ(result.exit_code, 0);
  const json found = result.answer("found").value();
  ASSERT_TRUE(found.contains("ok")) << found;
  // The chat's name, "Fin de semana", holds neither word, so only messages are found.
  EXPECT_EQ(found["ok"]["chats"], json::array());
  ASSERT_EQ(found["ok"]["messages"].size(), 2u);
  // The newer message comes first even though it is the one without a time: the order within a
  // chat follows the index.
  EXPECT_EQ(found["ok"]["messages"][0]["index"], 1);
  EXPECT_EQ(found["ok"]["messages"][0]["time"], nullptr);
  EXPECT_EQ(found["ok"]["messages"][1]["time"], 1'767'000'000'000);
  EXPECT_EQ(found["ok"]["messages"][1]["archived"], true);
  // The query was "SAO paulo", but the marks give the words as the message spells them.
  EXPECT_EQ(found["ok"]["messages"][1]["marks"], (json{"São", "Paulo"}));
  // The parts joined in order give back "Reserva en São Paulo". The space between the two matches
  // is a part of its own, unmarked, so neighbouring matches are not merged.
  EXPECT_EQ(found["ok"]["messages"][1]["snippet"],
            (json{{{"marked", false}, {"text", "Reserva en "}},
                  {{"marked", true}, {"text", "São"}},
                  {{"marked", false}, {"text", " "}},
                  {{"marked", true}, {"text", "Paulo"}}}));
  // The limit of 1 is reached exactly by the only message with "hotel", and a full page alone must
  // not be reported as more.
  EXPECT_EQ(result.answer("one").value()["ok"]["more"], false);

  const std::pair<const char*, const char*> refused[] = {
      {"zero", "Límite de resultados no válido"},
      {"huge", "Límite de resultados no válido"},
      {"nochat", "Conversación inexistente"},
      {"noquery", "command vertex_search missing required key query"},
  };
  // Compares the whole answer, so a refusal may hold nothing besides its id and error.
  for (const auto& [id, error] : refused) EXPECT_EQ(result.answer(id).value(), (json{{"id", id}, {"error", error}})) << id;
  // A value of the wrong type, 5 for the query or 1.5 for the offset, is refused while the
  // arguments are read. Only the start of the message is fixed here, as the rest may vary with the
  // argument.
  for (const char* id : {"number", "fraction"}) {
    const json answer = result.answer(id).value();
    ASSERT_TRUE(answer.contains("error")) << answer;
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with("invalid args")) << answer;
  }
  EXPECT_EQ(stored(), before);
}

}  // namespace
}  // namespace kavro::vertex
