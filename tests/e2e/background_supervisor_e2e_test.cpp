// The background supervisor for real: a start with --background-supervisor and a due background
// schedule runs the scheduled message in its hidden window against the fake cloud service,
// records the outcome in the store and ends by itself once nothing is left to do. Its watch loop
// runs fifty times faster (the seam "wait_speed"): its five-second cycles pass in 100 ms.
#include "e2e/app_process.hpp"
#include "support/stored_store.hpp"
#include "e2e/x_display.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"
#include "support/fake_systemctl.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

TEST(BackgroundSupervisor, RunsADueBackgroundScheduleAndEndsWhenIdle) {
  XvfbServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TempDir home;
  TempDir tools;
  write_file(home.path() / "adc.json", R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})");
  write_file(tools.path() / "systemctl", kFakeSystemctl);
  ASSERT_EQ(::chmod((tools.path() / "systemctl").c_str(), 0755), 0);

  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  vertex::Data store = vertex::default_data(vertex::configured_identity());
  store.consent = true;
  records::Conversation chat;
  chat.id = "c1";
  chat.name = "Resumen";
  chat.model = "gemini-3.7-flash";
  chat.thinking = "LOW";
  store.conversations.push_back(chat);
  store.schedules.emplace_back(json{{"id", "diario"}, {"chat", "c1"}, {"message", "Resume las novedades de hoy"},
                                    {"next", now - 1'000}, {"cadence", 0}, {"status", "READY"}, {"created", now - 60'000},
                                    {"background", true}, {"execution", "APP_OPEN_OR_WINDOWS_SUPERVISOR_EVERY_15_MIN"}});
  const fs::path file = home.path() / ".kavro/private-r8/gateway-r7.json";
  fs::create_directories(file.parent_path());
  write_file(file, vertex::store_to_json_text(store).value());

  peers::CloudFake fake(vertex::configured_identity().principal);
  fake.peer().enqueue("generate", peers::model_stream({peers::model_chunk({peers::text_part("Hoy no hay novedades.")}, "STOP", 30)}));
  const std::map<std::string, std::string> environment = {
      {"KAVRO_TEST_SEAMS", json{{"hosts", fake.host_map_entries()}, {"wait_speed", 50}}.dump()},
      {"GOOGLE_APPLICATION_CREDENTIALS", (home.path() / "adc.json").string()},
      {"PATH", tools.path().string() + ":/usr/bin:/bin"},
      {"FAKE_LOG", (tools.path() / "log").string()},
      {"FAKE_STATE", tools.path().string()}};
  AppProcess supervisor(x.display(), home.path(), {"--background-supervisor"}, environment);
  // The run itself takes a few seconds (the page looks for due tasks every three); then twelve
  // idle cycles end the process, long before the supervisor's hour would (72 s here).
  EXPECT_EQ(supervisor.wait_exit(60s), std::optional<int>(0));

  const json saved = json::parse(kavro::testing::read_store_file(file));
  const json& entry = saved["schedules"][0];
  EXPECT_EQ(entry["status"], "COMPLETED") << entry.dump();
  EXPECT_EQ(entry["last_status"], "COMPLETED");
  const json& messages = saved["conversations"][0]["messages"];
  ASSERT_GE(messages.size(), 2u) << messages.dump();
  EXPECT_EQ(messages[0]["content"], "Resume las novedades de hoy");
  EXPECT_NE(messages.back()["content"].get<std::string>().find("Hoy no hay novedades."), std::string::npos);
  std::vector<std::string> actions;
  for (const auto& record : saved["activity"]) {
    if (record.value("event", "") == "schedule") actions.push_back(record["action"]);
  }
  EXPECT_EQ(actions, (std::vector<std::string>{"claim", "finish"}));
}

}  // namespace
}  // namespace kavro::testing
