// Scheduled chats through the real command host (build/kavro-host) at a pinned clock, with a
// stand-in systemctl first on PATH: the supervisor's task follows the background entries.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <thread>

#include "host/consented_chat.hpp"
#include "support/stored_store.hpp"
#include "host/host_client.hpp"
#include "support/fake_systemctl.hpp"
#include "support/temp_dir.hpp"

namespace kavro::vertex::schedule {
namespace {

namespace fs = std::filesystem;
using kavro::testing::host_request;
using kavro::testing::HostOptions;
using kavro::testing::HostSession;
using kavro::testing::read_file;
using nlohmann::json;

// The clock every host run here is pinned to, in milliseconds. Due times and activity timestamps
// are compared with it exactly, so no test depends on the real time.
constexpr std::uint64_t kNow = 1'760'000'000'000;
constexpr std::uint64_t kDay = 86'400'000;

// `id` names the request and `target` goes in the arguments, so the two can differ. Actions
// without a payload send a JSON null as `request`.
json schedule(std::string id, std::string action, std::string target, json request = nullptr) {
  return host_request(std::move(id), "vertex_schedule",
                      {{"action", std::move(action)}, {"id", std::move(target)}, {"request", std::move(request)}});
}

// An entry due exactly at the pinned time. `changes` overwrites fields or adds new ones such as
// `background`, so a refusal case can alter one field and leave the rest alone.
json entry(std::string id, json changes = json::object()) {
  json out{{"id", std::move(id)}, {"chat", "c1"}, {"message", "Resume el día"}, {"next", kNow}, {"cadence", 0}};
  out.update(changes);
  return out;
}

class ScheduleHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(dir_.path());
    fs::create_directories(base_ / "bin");
    fs::create_directories(base_ / "state");
    kavro::testing::write_file(base_ / "bin/systemctl", kavro::testing::kFakeSystemctl);
    ASSERT_EQ(::chmod((base_ / "bin/systemctl").c_str(), 0755), 0);
    kavro::testing::write_consented_chat(home());
  }
  fs::path home() const { return base_ / "home"; }
  fs::path units() const { return home() / ".config/systemd/user"; }
  HostOptions options() const {
    HostOptions out{home(), {}, std::chrono::milliseconds(60000)};
    out.environment["KAVRO_TEST_SEAMS"] = json{{"now_ms", kNow}}.dump();
    out.environment["PATH"] = (base_ / "bin").native() + ":/usr/bin:/bin";
    // Has to agree with units(), because wait_registered looks for the timer file there.
    out.environment["XDG_CONFIG_HOME"] = (home() / ".config").native();
    out.environment["FAKE_LOG"] = (base_ / "log").native();
    out.environment["FAKE_STATE"] = (base_ / "state").native();
    return out;
  }
  // The systemctl runs so far that changed something (queries left out), each once its line
  // is complete.
  std::vector<std::string> changes() const {
    std::string log = fs::exists(base_ / "log") ? read_file(base_ / "log") : "";
    // Drops an unfinished last line: "a\nb" becomes "a\n", and text without any newline becomes
    // empty.
    log.erase(log.rfind('\n') == std::string::npos ? 0 : log.rfind('\n') + 1);
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (line.find("is-enabled") == std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  // Waits (up to a minute) until systemctl has been asked for `count` changes and the timer's
  // registration is `wanted`, on disk and in systemctl; false when that never comes.
  bool wait_registered(bool wanted, std::size_t count) const {
    // The count is cumulative and must match exactly, so one systemctl change too many fails as
    // surely as one too few.
    auto settled = [&] {
      return changes().size() == count && fs::exists(base_ / "state/enabled") == wanted &&
             fs::exists(units() / "kavro-supervisor.timer") == wanted;
    };
    // 6000 rounds of 10 ms make the minute. The condition is evaluated again after the loop, so a
    // change during the last sleep still counts.
    for (int i = 0; i < 6000 && !settled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return settled();
  }

  kavro::testing::TempDir dir_;
  fs::path base_;
};

// One session takes an entry through create, list, claim, finish and delete. The order matters:
// finish needs the entry running, so the claim comes first, and the change counts build on each
// other.
TEST_F(ScheduleHostTest, ABackgroundEntryKeepsTheTimerRegisteredUntilItIsDeleted) {
  HostSession host(options());
  json created = host.call(schedule("1", "create", "ui-1", entry("diario", {{"background", true}, {"cadence", kDay}})));
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  EXPECT_EQ(created["ok"]["execution"], "APP_OPEN_OR_WINDOWS_SUPERVISOR_EVERY_15_MIN");
  // Comes before the list is compared, since the answer to create doesn't show that the systemctl
  // runs have ended.
  ASSERT_TRUE(wait_registered(true, 2));
  EXPECT_EQ(changes(), (std::vector<std::string>{"--user --no-pager daemon-reload ",
                                                 "--user --no-pager enable --now kavro-supervisor.timer "}));
  EXPECT_NE(read_file(units() / "kavro-supervisor.service").find("--background-supervisor"), std::string::npos);

  json listed = host.call(schedule("2", "list", ""));
  EXPECT_EQ(listed["ok"]["supervisor"],
            json::parse(R"({"cadence_minutes":15,"detail":"enabled","registered":true,"task":"kavro-supervisor.timer"})"));
  // Holds the entry's own id, not the "ui-1" that create was sent with.
  EXPECT_EQ(listed["ok"]["authorized"], json::array({"diario"}));

  // A run: claimed at its time, finished, due again a day after the report.
  EXPECT_EQ(host.call(schedule("3", "claim", "poll"))["ok"]["status"], "RUNNING");
  // The claim named "poll", not an entry, while finish has to name the entry that was claimed.
  json finished = host.call(schedule("4", "finish", "diario", {{"status", "COMPLETED"}}));
  EXPECT_EQ(finished["ok"]["status"], "READY");
  // 1'760'000'000'000 + 86'400'000 = 1'760'086'400'000.
  EXPECT_EQ(finished["ok"]["next"], kNow + kDay);
  EXPECT_EQ(finished["ok"]["last_status"], "COMPLETED");

  EXPECT_EQ(host.call(schedule("5", "delete", "diario"))["ok"], json({{"status", "PAUSED_OR_REMOVED"}}));
  // Four in all: the two from registering plus two from removing. The exact count also makes
  // indexes 2 and 3 below valid.
  ASSERT_TRUE(wait_registered(false, 4));
  EXPECT_FALSE(fs::exists(units() / "kavro-supervisor.service"));
  EXPECT_EQ(changes()[2], "--user --no-pager disable --now kavro-supervisor.timer ");
  EXPECT_EQ(changes()[3], "--user --no-pager daemon-reload ");
  // The host ends before the store is read, so the file is in its final state.
  EXPECT_EQ(host.finish(), 0);

  // Every change reached the file with its activity record.
  const json stored = json::parse(::kavro::testing::read_store_file(kavro::testing::consented_store_file(home())));
  EXPECT_EQ(stored["schedules"], json::array());
  json actions = json::array();
  for (const auto& record : stored["activity"]) {
    EXPECT_EQ(record["at"], kNow);
    EXPECT_EQ(record["event"], "schedule");
    actions.push_back(record["action"].get<std::string>() + ":" + record["id"].get<std::string>());
  }
  // Create and claim are recorded under the target they were sent with, finish and delete under
  // the entry's id. The list request leaves no record.
  EXPECT_EQ(actions, json::parse(R"(["create:ui-1","claim:poll","finish:diario","delete:diario"])"));
}

// Sends all the bad requests in one host run, then compares the store with its earlier text and
// checks that systemctl was not asked for any change.
TEST_F(ScheduleHostTest, RefusalsAnswerTheirTextsAndChangeNothing) {
  const std::string before = ::kavro::testing::read_store_file(kavro::testing::consented_store_file(home()));
  std::vector<json> requests;
  std::vector<std::pair<std::string, std::string>> expected;
  // The id comes from the count before the push, giving r0, r1 and so on. It replaces the empty
  // one passed to schedule() and ties each answer to its text.
  auto refused = [&](json request, std::string text) {
    const std::string id = "r" + std::to_string(requests.size());
    request["id"] = id;
    requests.push_back(std::move(request));
    expected.emplace_back(id, std::move(text));
  };
  refused(schedule("", "create", "x", entry("con blanco")), "ID inválido");
  refused(schedule("", "create", "x", entry(std::string(101, 'i'))), "ID inválido");
  refused(schedule("", "create", "x", entry("a", {{"chat", "otra"}})), "Conversación inexistente");
  // One character over the 16000 that the text names.
  refused(schedule("", "create", "x", entry("a", {{"message", std::string(16'001, 'm')}})),
          "Describe una tarea sin credenciales, hasta 16000 caracteres");
  // Short enough, but it looks like a credential, and both cases share one text.
  refused(schedule("", "create", "x", entry("a", {{"message", "Authorization: Bearer abc"}})),
          "Describe una tarea sin credenciales, hasta 16000 caracteres");
  // 31'622'400'000 ms is 366 days, past a year even when it is a leap year.
  refused(schedule("", "create", "x", entry("a", {{"next", kNow + 31'622'400'000}})), "Fecha futura requerida, máximo un año");
  // One hour, whereas the daily cadence is accepted in the test above.
  refused(schedule("", "create", "x", entry("a", {{"cadence", 3'600'000}})), "Cadencia no permitida");
  // No entry "a" exists, as its creates were refused. Finish reports it as not running, while
  // pause below reports it as missing.
  refused(schedule("", "finish", "a", {{"status", "CANCELLED"}}), "Tarea no está en ejecución");
  refused(schedule("", "pause", "a"), "Tarea inexistente");
  refused(schedule("", "borrar", "a"), "Acción de tarea no permitida");
  auto run = kavro::testing::run_host(requests, options());
  ASSERT_EQ(run.exit_code, 0);
  for (const auto& [id, text] : expected) {
    auto answer = run.answer(id);
    ASSERT_TRUE(answer.has_value()) << id;
    // An answer without an error gives "" here, so a request that was wrongly accepted fails and
    // prints its answer.
    EXPECT_EQ(answer->value("error", ""), text) << id << ": " << answer->dump();
  }
  // Comparing the whole text also shows that a refusal adds no activity record.
  EXPECT_EQ(::kavro::testing::read_store_file(kavro::testing::consented_store_file(home())), before);
  EXPECT_TRUE(changes().empty());
}

}  // namespace
}  // namespace kavro::vertex::schedule
