// The scheduled-chat command on a real store in a temporary folder, at a pinned clock.
#include "vertex/schedule/schedule_command.hpp"

#include "schedule_fixture.hpp"
#include "vertex/schedule/schedule_entry.hpp"
#include "support/poison.hpp"
#include "support/stored_store.hpp"

namespace kavro::vertex::schedule {
namespace {

using nlohmann::json;
using testing::kDay;
using testing::kNow;
using testing::ScheduleFixture;

// GoogleTest builds a new fixture for each test, so entries, clock and recorded wishes do not
// carry over from one test to the next.
class ScheduleCommandTest : public ScheduleFixture {};

TEST_F(ScheduleCommandTest, CreateRefusesEachBadRequestWithItsTextAndWritesNothing) {
  struct Case {
    const char* what;
    json changes;
    std::string_view text;
  };
  // Each case changes one field of an otherwise good request. Several sit one step past a bound
  // that the next test accepts: 101 bytes of id against 100, 16,001 of message against 16,000, and
  // a time 366 days ahead (31,622,400,000 ms) against one millisecond less. The float time equals
  // kNow in value, so it is refused for its type alone.
  const std::vector<Case> cases = {
      {"blank in the id", {{"id", "mi tarea"}}, kBadId},
      {"101-byte id", {{"id", std::string(101, 'a')}}, kBadId},
      {"empty id", {{"id", ""}}, kBadId},
      {"id not a text", {{"id", 7}}, kBadId},
      {"unknown chat", {{"chat", "c9"}}, kNoConversation},
      {"chat not a text", {{"chat", nullptr}}, kNoConversation},
      {"16,001-byte message", {{"message", std::string(16'001, 'm')}}, kBadMessage},
      {"white space only", {{"message", " \n\t\u3000"}}, kBadMessage},
      {"secret-like message", {{"message", "usa password=hunter2"}}, kBadMessage},
      {"next in the past", {{"next", kNow - 1}}, kBadNext},
      {"next a year ahead", {{"next", kNow + 31'622'400'000}}, kBadNext},
      {"next negative", {{"next", -5}}, kBadNext},
      {"next a float", {{"next", 1.76e12}}, kBadNext},
      {"hourly", {{"cadence", 3'600'000}}, kBadCadence},
      {"cadence a text", {{"cadence", "daily"}}, kBadCadence},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error("create", "x", request("ok-id", c.changes)), c.text) << c.what;
  }
  // The first failing check decides.
  EXPECT_EQ(error("create", "x", request("mal id", {{"chat", "c9"}, {"cadence", 5}})), kBadId);
  // A request that is no object has no usable id, so it fails at the same first check.
  EXPECT_EQ(error("create", "x", json::array()), kBadId);
  EXPECT_EQ(schedules(), json::array());
  EXPECT_TRUE(authorised().empty());
  // A refusal comes before any save, so not even an empty store file appears, and the supervisor's
  // task is not touched.
  EXPECT_FALSE(std::filesystem::exists(store_file()));
  EXPECT_TRUE(wishes_.empty());
}

TEST_F(ScheduleCommandTest, CreateAcceptsTheBoundsAndRecordsTheEntry) {
  // The command id "cmd-1" differs from the entry's id, so the activity check below can tell which
  // of the two was recorded.
  const json entry = ok("create", "cmd-1", request("Resumen.diario-1_x", {{"cadence", kDay}, {"background", true}}));
  EXPECT_EQ(entry, json::parse(R"({"background":true,"cadence":86400000,"chat":"c1","created":1760000000000,)"
                               R"("execution":"APP_OPEN_OR_WINDOWS_SUPERVISOR_EVERY_15_MIN","id":"Resumen.diario-1_x",)"
                               R"("message":"Resume las noticias","next":1760000000000,"status":"READY"})"));
  // 604,800,000 ms is seven days. A background value that is not the boolean true is accepted and
  // stored as false, not refused.
  for (const auto& [id, changes] : std::vector<std::pair<std::string, json>>{
           {std::string(100, 'z'), {{"next", kNow + 31'622'399'999}, {"cadence", 604'800'000}}},
           {"full", {{"message", std::string(16'000, 'm')}}},
           {"not-background", {{"background", "yes"}}}}) {
    EXPECT_TRUE(run("create", id, request(id, changes)).has_value()) << id;
  }
  // Index 3 is "not-background": entries keep the order in which they were created.
  EXPECT_EQ(schedules()[3]["background"], false);
  EXPECT_EQ(schedules()[3]["execution"], "WHILE_APP_OPEN_REAUTHORIZE_AFTER_RESTART");
  EXPECT_EQ(error("create", "again", request("full")), kDuplicate);

  // Saved with the activity record of each change; the command's own id is the one recorded.
  const json file = stored();
  EXPECT_EQ(file["schedules"], schedules());
  EXPECT_EQ(file["activity"][0], json::parse(R"({"action":"create","at":1760000000000,"event":"schedule","id":"cmd-1"})"));
  EXPECT_EQ(file["activity"].size(), 4u);
  // Four creations succeeded; the refused duplicate added neither an activity record nor an
  // authorisation.
  EXPECT_EQ(authorised().size(), 4u);
  // The first entry is READY and marked background, so the task remains wanted after each of the
  // four changes, even those that add foreground entries.
  EXPECT_EQ(wishes_, std::vector<bool>(4, true));
}

TEST_F(ScheduleCommandTest, CreateNeedsConsentAndRoomBeforeLookingAtTheRequest) {
  state_.lock()->data.consent = false;
  EXPECT_EQ(error("create", "x", request("a")), kCreateNeedsConsent);
  // No entry "a" exists, yet the answer is about consent: that check comes before the entry is
  // looked up.
  EXPECT_EQ(error("authorize", "a"), kAuthorizeNeedsConsent);
  state_.lock()->data.consent = true;
  for (int i = 0; i < 100; ++i) state_.lock()->data.schedules.emplace_back(json{{"id", "e" + std::to_string(i)}});
  // The id has a blank and would be refused by itself; with 100 entries already stored, the lack
  // of room is reported first.
  EXPECT_EQ(error("create", "x", request("mal id")), kTooMany);
}

TEST_F(ScheduleCommandTest, ClaimTakesTheFirstDueEntryWhoseChatIsFree) {
  // "first" uses the request's default chat, c1; "later" falls due one millisecond after the
  // pinned time.
  ok("create", "a", request("first"));
  ok("create", "b", request("second", {{"chat", "c2"}}));
  ok("create", "c", request("later", {{"chat", "c3"}, {"next", kNow + 1}}));

  // The first entry's chat is busy: with a running turn, or waiting for the user's answer.
  run_turn("c1");
  EXPECT_EQ(ok("claim", "")["id"], "second");
  // Ending this run frees the single place for scheduled runs, so the empty claims that follow
  // come from the chat, dictation, turn and consent rules.
  ASSERT_EQ(ok("finish", "second", {{"status", "FAILED"}})["status"], "FAILED");
  state_.lock()->running.clear();
  // An answer awaiting approval blocks the chat just like a running turn. As "second" has failed
  // and "later" is not yet due, nothing is left to claim.
  state_.lock()->data.conversations[0].messages.emplace_back(json{{"role", "assistant"}, {"verification", "PENDING_USER_APPROVAL"}});
  EXPECT_TRUE(ok("claim", "").is_null());
  state_.lock()->data.conversations[0].messages.clear();

  // Nothing is claimed while a dictation runs, with five turns running, or without consent.
  dictation_ = true;
  EXPECT_TRUE(ok("claim", "").is_null());
  dictation_ = false;
  for (const char* chat : {"t1", "t2", "t3", "t4", "t5"}) run_turn(chat);
  EXPECT_TRUE(ok("claim", "").is_null());
  // Four running turns leave room for one more; five did not.
  state_.lock()->running.erase("t5");
  state_.lock()->data.consent = false;
  EXPECT_TRUE(ok("claim", "").is_null());
  state_.lock()->data.consent = true;

  // The id sent with a claim does not choose the entry: "poll" gets "first".
  const json claimed = ok("claim", "poll");
  EXPECT_EQ(claimed["id"], "first");
  EXPECT_EQ(claimed["status"], "RUNNING");
  EXPECT_EQ(claimed["started"], kNow);
  // The claim is saved at once, so the file already shows the entry as RUNNING.
  EXPECT_EQ(stored()["schedules"][0], claimed);

  // One scheduled run at a time, even with another entry due.
  clock_.set(kNow + 10);
  EXPECT_TRUE(ok("claim", "").is_null());
  EXPECT_EQ(error("pause", "first"), kChangeRunning);
  EXPECT_EQ(error("delete", "first"), kChangeRunning);
  EXPECT_EQ(error("authorize", "first"), kAuthorizeRunning);
  // A claim never re-decides the supervisor's task.
  EXPECT_EQ(wishes_, std::vector<bool>(4, false));
}

TEST_F(ScheduleCommandTest, FinishReArmsRepeatingEntriesFromTheReport) {
  struct Case {
    std::uint64_t cadence;
    const char* reported;
    const char* status;
    std::optional<std::uint64_t> next;
  };
  // Only a COMPLETED run of a repeating entry goes back to READY. Its next time counts from the
  // finish: kNow + 1,000 + one day for a daily entry, not from the time it was due. The other
  // cases keep the reported status and their old time.
  const std::vector<Case> cases = {
      {kDay, "COMPLETED", "READY", kNow + 1'000 + kDay},
      {7 * kDay, "COMPLETED", "READY", kNow + 1'000 + 7 * kDay},
      {kDay, "PARTIAL", "PARTIAL", std::nullopt},
      {0, "COMPLETED", "COMPLETED", std::nullopt},
      {kDay, "WAITING_APPROVAL", "WAITING_APPROVAL", std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "e" + std::to_string(n++);
    SCOPED_TRACE(id);
    // Back at kNow, the entries re-armed by earlier rounds lie about a day or a week ahead, so the
    // claim below can only take the new one.
    clock_.set(kNow);
    ok("create", id, request(id, {{"cadence", c.cadence}}));
    ASSERT_EQ(ok("claim", id)["id"], id);
    // Status words are matched exactly and must come inside an object. A refused report leaves the
    // entry RUNNING, so the valid one can still follow.
    EXPECT_EQ(error("finish", id, {{"status", "DONE"}}), kStatusNotAllowed);
    EXPECT_EQ(error("finish", id, {{"status", "completed"}}), kStatusNotAllowed);
    EXPECT_EQ(error("finish", id, "COMPLETED"), kStatusNotAllowed);
    EXPECT_EQ(schedules().back()["status"], "RUNNING");
    clock_.set(kNow + 1'000);
    const json finished = ok("finish", id, {{"status", c.reported}});
    EXPECT_EQ(finished["status"], c.status);
    EXPECT_EQ(finished["last_status"], c.reported);
    EXPECT_EQ(finished["finished"], kNow + 1'000);
    // Without a new time the entry keeps kNow, the default of the request helper.
    EXPECT_EQ(finished["next"], c.next ? *c.next : kNow);
    EXPECT_EQ(stored()["schedules"].back(), finished);
    // A second report for the same run is refused, since the first one ended it.
    EXPECT_EQ(error("finish", id, {{"status", c.reported}}), kNotRunning);
  }
  EXPECT_EQ(error("finish", "nadie", {{"status", "FAILED"}}), kNotRunning);
}

TEST_F(ScheduleCommandTest, AuthorizePauseAndDeleteKeepTheAuthorisedSet) {
  // The time ahead lets the two re-arming rules be seen one after the other.
  ok("create", "a", request("one", {{"next", kNow + 1'000}}));
  ok("create", "b", request("two", {{"chat", "c2"}}));
  EXPECT_EQ(ok("pause", "one"), json({{"status", "PAUSED_OR_REMOVED"}}));
  EXPECT_EQ(schedules()[0]["status"], "PAUSED");
  // A pause also withdraws the authorisation, so the entry needs a new one before it can run.
  EXPECT_EQ(authorised(), std::set<std::string>{"two"});

  // Re-armed with its time kept while still ahead, moved 5 s on once past.
  EXPECT_EQ(ok("authorize", "one")["next"], kNow + 1'000);
  ok("pause", "one");
  clock_.set(kNow + 2'000);
  const json armed = ok("authorize", "one", {{"background", true}});
  // At kNow + 2,000 the old time of kNow + 1,000 is past, so the entry is set to 2,000 + 5,000 =
  // 7,000 after kNow.
  EXPECT_EQ(armed["next"], kNow + 7'000);
  EXPECT_EQ(armed["status"], "READY");
  EXPECT_EQ(armed["background"], true);
  EXPECT_EQ(armed["execution"], "WHILE_APP_OPEN_REAUTHORIZE_AFTER_RESTART");
  EXPECT_EQ(authorised(), (std::set<std::string>{"one", "two"}));

  EXPECT_EQ(ok("delete", "one"), json({{"status", "PAUSED_OR_REMOVED"}}));
  EXPECT_EQ(schedules().size(), 1u);
  EXPECT_EQ(authorised(), std::set<std::string>{"two"});
  for (const char* action : {"authorize", "pause", "delete"}) EXPECT_EQ(error(action, "one"), kMissing) << action;
  // An unknown action is refused even for an entry that exists, and the names are case-sensitive.
  EXPECT_EQ(error("archive", "two"), kUnknownAction);
  EXPECT_EQ(error("Pause", "two"), kUnknownAction);
  // The task is wanted while "one" was a READY background entry, and no longer once it is gone.
  EXPECT_EQ(wishes_, (std::vector<bool>{false, false, false, false, false, true, false}));
  // One record per successful change: two creations, two pauses, two authorisations and one
  // deletion. The refused commands left none.
  EXPECT_EQ(stored()["activity"].size(), 7u);
}

TEST_F(ScheduleCommandTest, AFailedSavePutsEverythingBack) {
  ok("create", "a", request("one"));
  const std::string saved = kavro::testing::read_store_file(store_file());
  const json before = schedules();
  // A folder with something in it sits at the name the save needs, which makes the following saves
  // fail.
  std::filesystem::create_directories(temp_.path() / "gateway-r7.pending" / "held");
  const std::string blocked = "No se pudo guardar historial: una carpeta ocupa gateway-r7.pending; se apartará al reiniciar";
  EXPECT_EQ(error("create", "b", request("two")), blocked);
  EXPECT_EQ(error("pause", "one"), blocked);
  // "one" is due, so the claim gets as far as marking it RUNNING and has to undo that when the
  // save fails.
  EXPECT_EQ(error("claim", ""), blocked);
  EXPECT_EQ(schedules(), before);
  EXPECT_EQ(authorised(), std::set<std::string>{"one"});
  // Entries, authorisations and activity must go back together; otherwise memory would disagree
  // with the file, which still holds the first save.
  EXPECT_EQ(state_.lock()->data.activity.size(), 1u);
  EXPECT_EQ(kavro::testing::read_store_file(store_file()), saved);
  // The single wish is from the creation that succeeded: the task is decided only once a change
  // has been saved.
  EXPECT_EQ(wishes_, std::vector<bool>{false});
}

TEST_F(ScheduleCommandTest, ListAsksForTheTaskOnlyWithABackgroundEntry) {
  // An empty list still names the task, and reports it as not registered.
  EXPECT_EQ(ok("list", ""), json::parse(R"({"authorized":[],"supervisor":{"registered":false,)"
                                        R"("task":"kavro-supervisor.timer"},"tasks":[]})"));
  ok("create", "a", request("one"));
  EXPECT_EQ(ok("list", "")["supervisor"]["registered"], false);
  // With foreground entries alone, the system is not asked about the task.
  EXPECT_EQ(status_queries_, 0);
  ok("create", "b", request("two", {{"background", true}}));
  // Paused, the entry still counts as a background entry, so the list asks once; it is gone from
  // the authorised ids, though.
  ok("pause", "two");
  const json listed = ok("list", "");
  EXPECT_EQ(listed["supervisor"]["registered"], true);
  EXPECT_EQ(listed["authorized"], json::array({"one"}));
  EXPECT_EQ(listed["tasks"], schedules());
  EXPECT_EQ(status_queries_, 1);
}

// Entries this program would not write (kept by hand or by another program) are answered exactly
// as the store holds them: a value that is no object, a key more, a float, keys missing, a null.
TEST_F(ScheduleCommandTest, EntriesOfOtherShapesAreAnsweredAsStored) {
  ok("create", "a", request("made"));
  // A copy of a normal entry with one key more. It enters the store directly and is not
  // authorised, so the claim below passes it by although it is due.
  json extra = schedules()[0];
  extra.update({{"id", "extra"}, {"note", "a mano"}});
  json started_null = schedules()[0];
  started_null.update({{"id", "sin-inicio"}, {"started", nullptr}});
  {
    // The block releases the lock before the commands below take it again.
    auto lock = state_.lock();
    for (const json& entry : {json(7), extra, json::parse(R"({"chat":"c2","id":"half","next":1.5,"status":"PAUSED"})"),
                              started_null}) {
      lock->data.schedules.emplace_back(entry);
    }
  }
  // Compared as text, because JSON equality would accept 1 and 1.0 as the same value.
  EXPECT_EQ(ok("list", "")["tasks"].dump(), schedules().dump());

  const json armed = ok("authorize", "half");
  EXPECT_EQ(armed.dump(), schedules()[3].dump());
  // The stored 1.5 is no time still ahead, so the entry is armed 5 s from now.
  EXPECT_EQ(armed["next"], kNow + 5'000);
  // Without this pause "made", which is authorised, due and earlier in the list, would be claimed
  // in place of "half".
  ok("pause", "made");
  clock_.set(kNow + 5'000);
  const json claimed = ok("claim", "");
  EXPECT_EQ(claimed["id"], "half");
  EXPECT_EQ(claimed.dump(), schedules()[3].dump());
  const json finished = ok("finish", "half", {{"status", "PARTIAL"}});
  EXPECT_EQ(finished.dump(), schedules()[3].dump());
  EXPECT_EQ(ok("list", "")["tasks"].dump(), schedules().dump());
}

TEST_F(ScheduleCommandTest, BusyAndUnreadableStoresAnswerEveryAction) {
  kavro::testing::poison(state_);
  // "nada" is no action, yet it gets the same answer: the state of the store is checked before the
  // action's name.
  for (const char* action : {"list", "claim", "nada"}) EXPECT_EQ(error(action, "x"), "Estado ocupado") << action;

  kavro::testing::TempDir other;
  kavro::testing::write_file(other.path() / "gateway-r7.json", "{no es json");
  // Loading a file that is not JSON still yields a state, one that refuses each of these commands
  // with the same text.
  VertexState unreadable{load_vertex_store(other.path(), testing::kIdentity)};
  for (const char* action : {"list", "create", "claim", "nada"}) {
    auto answer = vertex_schedule(unreadable, services(), action, "x", request("a"));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Historial ilegible: se preservó el archivo original; envío deshabilitado.");
  }
  // The refused commands must not replace the unreadable file, whose content may still be rescued
  // by hand.
  EXPECT_EQ(kavro::testing::read_store_file(other.path() / "gateway-r7.json"), "{no es json");
}

// After a restart only READY background entries may run without being authorised again; an
// entry left RUNNING is never run again by itself.
TEST_F(ScheduleCommandTest, ARestartKeepsOnlyBackgroundEntriesAuthorised) {
  ok("create", "a", request("foreground"));
  ok("create", "b", request("background", {{"background", true}, {"chat", "c2"}}));
  ok("create", "c", request("running", {{"chat", "c3"}, {"next", kNow + 5}}));
  // Makes the third entry due too, so its time is not the reason it is passed over after the
  // restart.
  clock_.set(kNow + 5);
  // The lock is held to the end of the test; what follows uses only the restarted state, which has
  // its own.
  auto lock = state_.lock();
  for (auto& entry : lock->data.schedules) {
    // Sets the status directly to imitate a program that stopped in the middle of a run.
    if ((*entry)["id"] == "running") entry.mutable_value()["status"] = "RUNNING";
  }
  ASSERT_TRUE(vertex_history_save(*lock).has_value());
  VertexState restarted{load_vertex_store(temp_.path(), testing::kIdentity)};
  EXPECT_EQ(restarted.lock()->authorised_schedules, std::set<std::string>{"background"});
  auto claimed = vertex_schedule(restarted, services(), "claim", "", nullptr);
  ASSERT_TRUE(claimed.has_value()) << claimed.error();
  // "foreground" is due and comes earlier, but lost its authorisation with the restart.
  EXPECT_EQ(sent(*claimed)["id"], "background");
  // Loading turned RUNNING into this status, so the interrupted entry is not READY and no claim
  // takes it.
  EXPECT_EQ(restarted.lock()->data.schedules[2]->at("status"), "INTERRUPTED_NO_AUTO_RETRY");
}

}  // namespace
}  // namespace kavro::vertex::schedule
