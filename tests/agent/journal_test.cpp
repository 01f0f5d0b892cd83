// The agent journal: the exact empty text, both read forms with their defaults and refusals,
// modes, skipped keys, events as values, the restart rule, and the two guards that keep a
// saved journal loadable (the nesting budget of values taken in, one size bound).
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/journal.hpp"
#include "records/json_value.hpp"
#include "support/nested_json.hpp"

namespace kavro::agent {
namespace {

using nlohmann::json;

// Takes journals through writing, reading, saving and restarting, and compares both the exact text
// and the resulting struct. Most tests start from literal text or from one filled journal, write
// or read it, and check that the opposite direction gives the same journal again. The restart test
// changes a loaded journal in place and runs the rule twice to show that it settles. The depth
// tests put values of a measured nesting into four places of the journal, since a value that can
// be written but not read back would make the whole file unloadable.
constexpr std::string_view kEmpty =
    R"({"default_mode":"Ask","mode_preferences":{},"operations":[],"events":[],"missions":[]})";

using kavro::testing::nested_json_arrays;

// The operation is pending and the mission is running, which are the states the restart rule
// changes. The two belong together: the mission's step names the operation's id and carries the
// same proposal.
Journal worked_journal() {
  Journal journal;
  journal.default_mode = Mode::FullControl;
  // The later key is listed first on purpose. The written text must show `chat-1` before `chat-2`,
  // so the output does not depend on the order of insertion.
  journal.mode_preferences = {{"chat-2", Mode::Ask}, {"chat-1", Mode::FullControl}};
  Operation operation;
  operation.id = "op-1-0";
  operation.conversation = "chat-1";
  operation.proposal = Proposal{"search", "", "", "x"};
  operation.status = records::OperationStatus::PENDING;
  operation.requested = 1;
  operation.expires = 600'002;
  journal.operations = {operation};
  // These keys are also out of order. The event is written with `safe_details` before `timestamp`,
  // because it is stored as a JSON value with sorted keys.
  journal.events = {json::parse(R"({"event_id":"evt-1-0","timestamp":1,"safe_details":{"mode":"Ask"}})")};
  Mission mission;
  mission.id = "mission-1-0";
  mission.conversation = "chat-1";
  mission.objective = "x";
  mission.status = records::MissionStatus::RUNNING;
  mission.created = 1;
  mission.updated = 2;
  MissionStep step;
  step.id = "a";
  step.proposal = operation.proposal;
  step.operation = operation.id;
  step.status = records::StepStatus::PENDING;
  mission.steps = {step};
  journal.missions = {mission};
  return journal;
}

TEST(Journal, EmptyJournalText) {
  // A default journal gives the same text from the plain writer and from the save function, so
  // saving adds no wrapper or trailing newline. All five keys are written even when there is
  // nothing in them.
  EXPECT_EQ(journal_write_json(Journal{}).value(), kEmpty);
  EXPECT_EQ(journal_read_json(kEmpty).value(), Journal{});
  EXPECT_EQ(journal_save_text(Journal{}).value(), kEmpty);
}

TEST(Journal, WorkedJournalRoundTrips) {
  const Journal journal = worked_journal();
  const std::string text = journal_write_json(journal).value();
  // Just the beginning and the events-to-missions joint are compared as text. The final equality
  // covers the remaining fields by reading everything back.
  EXPECT_TRUE(text.starts_with(R"({"default_mode":"FullControl","mode_preferences":{"chat-1":"FullControl",)"
                               R"("chat-2":"Ask"},"operations":[{"id":"op-1-0",)"))
      << text;
  EXPECT_NE(text.find(R"("events":[{"event_id":"evt-1-0","safe_details":{"mode":"Ask"},"timestamp":1}],)"
                      R"("missions":[{"id":"mission-1-0",)"),
            std::string::npos)
      << text;
  EXPECT_EQ(journal_read_json(text).value(), journal);
}

TEST(Journal, ReadForms) {
  // In an object `operations` and `events` are enough; in an array the first four elements are
  // needed and the missions may be left out. Undeclared keys such as `notes` are skipped even when
  // repeated, while a repeated declared key is refused. A mode may also be an object with the
  // variant's name as its key and null as its value.
  const struct {
    std::string_view text;
    Mode mode;
  } read[] = {
      {R"({"operations":[],"events":[]})", Mode::Ask},
      {R"( {"events":[],"operations":[],"notes":[1,2,3],"notes":{"a":null}} )", Mode::Ask},
      {R"(["FullControl",{},[],[]])", Mode::FullControl},
      {R"(["Ask",{},[],[],[]])", Mode::Ask},
      {R"({"default_mode":{"Automatic":null},"operations":[],"events":[]})", Mode::Automatic},
  };
  for (const auto& c : read) {
    auto journal = journal_read_json(c.text);
    ASSERT_TRUE(journal.has_value()) << c.text << ": " << journal.error();
    EXPECT_EQ(journal->default_mode, c.mode) << c.text;
    EXPECT_TRUE(journal->mode_preferences.empty() && journal->missions.empty()) << c.text;
    // What is read back is written without the keys the journal does not declare.
    Journal expected;
    expected.default_mode = c.mode;
    EXPECT_EQ(*journal, expected);
  }
}

TEST(Journal, ReadRefusals) {
  // In the array form the number in the message is the position of the first required element that
  // is missing. `[]` reports 2 and not 0, because mode and preferences have defaults and position
  // 2, `operations`, does not. Similarly `["Ask",{},[]]` reports 3, the place of `events`. Skipped
  // keys must still be valid JSON: the broken `notes` array fails at its stray brace, column 41.
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"{}", "missing field `operations` at line 1 column 2"},
      {R"({"operations":[]})", "missing field `events` at line 1 column 17"},
      {R"({"events":[]})", "missing field `operations` at line 1 column 13"},
      {"[]", "invalid length 2, expected struct Journal with 5 elements at line 1 column 2"},
      {R"(["Ask",{},[]])", "invalid length 3, expected struct Journal with 5 elements at line 1 column 13"},
      {R"(["Ask",{},[],[],[],1])", "trailing characters at line 1 column 20"},
      {R"("Ask")", "invalid type: string \"Ask\", expected struct Journal at line 1 column 5"},
      {R"({"default_mode":"Ask","default_mode":"Ask","operations":[],"events":[]})",
       "duplicate field `default_mode` at line 1 column 36"},
      {R"({"default_mode":"ask","operations":[],"events":[]})",
       "unknown variant `ask`, expected one of `Ask`, `Automatic`, `FullControl` at line 1 column 21"},
      {R"({"default_mode":"fullcontrol","operations":[],"events":[]})",
       "unknown variant `fullcontrol`, expected one of `Ask`, `Automatic`, `FullControl` at line 1 column 29"},
      {R"({"default_mode":null,"operations":[],"events":[]})", "expected value at line 1 column 17"},
      {R"({"mode_preferences":[],"operations":[],"events":[]})",
       "invalid type: sequence, expected a map at line 1 column 20"},
      {R"({"mode_preferences":{"c":"Auto"},"operations":[],"events":[]})",
       "unknown variant `Auto`, expected one of `Ask`, `Automatic`, `FullControl` at line 1 column 31"},
      {R"({"operations":{},"events":[]})", "invalid type: map, expected a sequence at line 1 column 14"},
      {R"({"operations":[],"events":[],"missions":[{}]})", "missing field `id` at line 1 column 43"},
      {R"({"operations":[{"id":"op"}],"events":[]})", "missing field `conversation` at line 1 column 26"},
      {R"({"operations":[],"events":[1,}]})", "expected value at line 1 column 30"},
      {R"({"operations":[],"events":[],"notes":[1,}]})", "expected value at line 1 column 41"},
  };
  for (const auto& c : cases) {
    // A container of the wrong kind is reported at the character before its opening bracket, so
    // `{"operations":{}` gives column 14, the colon. A wrong string is reported at its closing
    // quote.
    auto journal = journal_read_json(c.text);
    ASSERT_FALSE(journal.has_value()) << c.text;
    EXPECT_EQ(journal.error(), c.error) << c.text;
  }
}

TEST(Journal, Modes) {
  EXPECT_EQ(mode_read_json(R"("Automatic")").value(), Mode::Automatic);
  EXPECT_EQ(mode_read_json(R"({"FullControl":null})").value(), Mode::FullControl);
  EXPECT_EQ(mode_read_json(R"("ask")").error(),
            "unknown variant `ask`, expected one of `Ask`, `Automatic`, `FullControl` at line 1 column 5");
  // The object form takes exactly one variant with a null payload. Two variants, a payload of 1, a
  // number, an array or a bare null must all fail; their messages are not pinned here.
  for (const std::string_view refused : {R"({"Ask":null,"Automatic":null})", R"({"Ask":1})", "0", "[]", "null"}) {
    EXPECT_FALSE(mode_read_json(refused).has_value()) << refused;
  }
  // Whichever form was read, a mode is written as a plain string.
  EXPECT_EQ(agent_mode_to_json_value(Mode::Ask), json("Ask"));
  EXPECT_EQ(agent_mode_to_json_value(Mode::FullControl), json("FullControl"));
}

TEST(Journal, PreferencesAndEvents) {
  // Preferences are a map with free keys, so a repeated chat is not an error and the last entry
  // wins: `x` ends as FullControl. Events may be any JSON value, including scalars and null.
  auto journal = journal_read_json(
      R"({"mode_preferences":{"a\"b\\c":"Automatic","x":"Ask","x":"FullControl"},"operations":[],)"
      R"("events":[1,"dos",null,{"b":1,"a":2},[true,1.0]]})");
  ASSERT_TRUE(journal.has_value()) << journal.error();
  // The key is held unescaped in memory and escaped again on writing. Looking it up by its raw
  // characters would fail if the reader kept the backslashes of the text.
  EXPECT_EQ(journal->mode_preferences.at("a\"b\\c"), Mode::Automatic);
  EXPECT_EQ(journal->mode_preferences.at("x"), Mode::FullControl);
  const std::string text = journal_write_json(*journal).value();
  EXPECT_EQ(text, R"({"default_mode":"Ask","mode_preferences":{"a\"b\\c":"Automatic","x":"FullControl"},)"
                  R"("operations":[],"events":[1,"dos",null,{"a":2,"b":1},[true,1.0]],"missions":[]})");
  EXPECT_EQ(journal_read_json(text).value(), *journal);
}

TEST(Journal, RestartExpiresOperationsAndStopsMissions) {
  // The journal goes through its text first, so the rule runs on what a restart would actually
  // load and not on a struct built by hand.
  Journal journal = journal_read_json(journal_write_json(worked_journal()).value()).value();
  // The copy gets another id, a settled status and an error of its own. It must come through
  // untouched, which shows that the rule picks missions by status and does not overwrite an
  // earlier error.
  Mission partial = journal.missions[0];
  partial.id = "mission-1-1";
  partial.status = records::MissionStatus::PARTIAL;
  partial.error = "Etapa a: FAILED";
  journal.missions.push_back(partial);
  EXPECT_TRUE(journal_after_restart(journal));
  EXPECT_EQ(journal.operations[0].status.text(), "EXPIRED");
  EXPECT_EQ(journal.missions[0].status.text(), "WAITING_DEPENDENCY");
  EXPECT_EQ(journal.missions[0].error,
            "Desktop reiniciado: vuelve a conceder alcance antes de reanudar; ninguna autoridad se restauró");
  EXPECT_EQ(journal.missions[1].status.text(), "PARTIAL");
  EXPECT_EQ(journal.missions[1].error, "Etapa a: FAILED");
  // The second run finds no pending operation and no running mission and returns false, so
  // applying the rule again to a restarted journal is harmless.
  EXPECT_FALSE(journal_after_restart(journal));
}

TEST(Journal, ValuesTooDeepToReadBackAreRefusedOnIntakeAndNeverSaved) {
  // Room left at each place: 127 levels in all, less the journal's own levels around it.
  const struct {
    const char* place;
    int levels_around;
    int room;
  } places[] = {
      {"event", journal_levels::kEvent, 125},
      {"operation result", journal_levels::kOperationResult, 124},
      {"control event", journal_levels::kControlEvent, 123},
      {"condition equals", journal_levels::kConditionEquals, 121},
  };
  for (const auto& p : places) {
    EXPECT_TRUE(journal_value_fits(nested_json_arrays(p.room), p.levels_around).has_value()) << p.place;
    EXPECT_EQ(journal_value_fits(nested_json_arrays(p.room + 1), p.levels_around).error(), "recursion limit exceeded")
        << p.place;
  }
  EXPECT_TRUE(journal_value_fits(json("scalar"), journal_levels::kEvent).has_value());

  // Each value at its room saves and loads; one level more cannot be saved.
  const auto place_value = [](Journal& journal, const char* place, json value) {
    // Wrapping the name in a string view makes the comparisons below look at characters and not at
    // pointer addresses.
    const std::string_view where = place;
    if (where == "event") journal.events.push_back(std::move(value));
    if (where == "operation result") journal.operations[0].result = std::move(value);
    if (where == "control event") journal.missions[0].control_events.push_back(std::move(value));
    if (where == "condition equals") {
      journal.missions[0].controls = {FlowControl{"a", Condition{"a", "", std::move(value), false}, {}, {}}};
    }
  };
  for (const auto& p : places) {
    Journal journal = worked_journal();
    place_value(journal, p.place, nested_json_arrays(p.room));
    auto text = journal_save_text(journal);
    ASSERT_TRUE(text.has_value()) << p.place << ": " << text.error();
    auto back = journal_read_json(*text);
    ASSERT_TRUE(back.has_value()) << p.place << ": " << back.error();
    EXPECT_EQ(*back, journal) << p.place;

    // The journal is rebuilt before the deeper value goes in. Otherwise the places that append
    // would still hold the earlier value as well.
    journal = worked_journal();
    place_value(journal, p.place, nested_json_arrays(p.room + 1));
    // The writer reports the exact cause, while the save function replaces it with one general
    // Spanish sentence. Callers of the save function therefore cannot tell excess depth from the
    // message.
    EXPECT_EQ(journal_write_json(journal).error(), "recursion limit exceeded") << p.place;
    EXPECT_EQ(journal_save_text(journal).error(), "Registro inválido") << p.place;
  }
}

TEST(Journal, OneSizeBoundForSaveAndLoad) {
  // A save is refused at the size from which a load refuses the stored file.
  EXPECT_TRUE(journal_stored_size_readable(kJournalTextLimitBytes - 1));
  EXPECT_FALSE(journal_stored_size_readable(kJournalTextLimitBytes));
  // The literal equals 512 × 1024 × 1024. Pinning it makes a change of the limit a deliberate one,
  // since lowering it could leave stored journals unreadable.
  EXPECT_EQ(kJournalTextLimitBytes, 536'870'912u);
}

}  // namespace
}  // namespace kavro::agent
