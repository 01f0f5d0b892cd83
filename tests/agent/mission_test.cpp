// Missions: their exact text in both forms, the read forms with their defaults and refusals,
// copies, the restart rule, the control events, and the look-ups over missions and operations.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/mission.hpp"
#include "agent/mission_lookups.hpp"
#include "records/json_value.hpp"

namespace kavro::agent {
namespace {

using nlohmann::json;

constexpr std::string_view kRequiredOnly =
    R"({"id":"mission-1700000000000-0","conversation":"chat-1","objective":"Resumir","status":"READY",)"
    R"("steps":[{"id":"a","proposal":{"capability":"search","query":"x"}}],"created":1700000000000,)"
    R"("updated":1700000000001})";

// What the writer makes of the text above: fifteen keys in declared order, the eight left out
// filled with defaults. The stage grows too, with no dependencies, empty path and text, a null
// operation and status CREATED. It serves both as expected output and as input.
constexpr std::string_view kRequiredOnlyWritten =
    R"({"id":"mission-1700000000000-0","conversation":"chat-1","objective":"Resumir","status":"READY",)"
    R"("steps":[{"id":"a","dependencies":[],"proposal":{"capability":"search","path":"","text":"","query":"x"},)"
    R"("operation":null,"status":"CREATED"}],"created":1700000000000,"updated":1700000000001,"controls":[],)"
    R"("control_events":[],"attempts":{},"error":null,"final_response":"","adaptive":false,"children":[],)"
    R"("input_sha256":[]})";

// Builds the same mission without the reader and sets nothing that the short text leaves out.
// Comparing against it checks the reader's defaults against the initial values of the structs, so
// a default changed on one side alone fails.
Mission required_only() {
  Mission mission;
  mission.id = mission_id(1700000000000, 0);
  mission.conversation = "chat-1";
  mission.objective = "Resumir";
  mission.status = records::MissionStatus::READY;
  MissionStep step;
  step.id = "a";
  step.proposal = Proposal{"search", "", "", "x"};
  mission.steps = {step};
  mission.created = 1700000000000;
  mission.updated = 1700000000001;
  return mission;
}

// Gives values to the fields that required_only leaves at their defaults, except adaptive, so that
// a member lost in writing, reading or copying shows up. Event keys and attempts are listed out of
// byte order, which lets the expected text prove the sorting.
Mission worked_mission() {
  Mission mission = required_only();
  mission.status = records::MissionStatus::PARTIAL;
  MissionStep b;
  b.id = "b";
  b.dependencies = {"a"};
  b.proposal = Proposal{"read_file", "", "", ""};
  b.operation = "op-2-1";
  b.status = records::StepStatus::FAILED;
  mission.steps.push_back(b);
  mission.steps[0].operation = "op-1-0";
  mission.steps[0].status = records::StepStatus::COMPLETED;
  // The empty braces leave the condition absent, which is written as null. The strings of the
  // binding are field, source, pointer, prefix and suffix, in that order.
  mission.controls = {FlowControl{"b", {}, {Binding{"path", "a", "/path", "", ""}}, RetryPolicy{3}}};
  // Events may be any JSON value, not only objects, and must keep their places. The object's keys
  // step, b, a come out as a, b, step.
  mission.control_events = {json::parse(R"({"step":"b","b":1,"a":2})"), json(7), json("x"), json(nullptr)};
  mission.attempts = {{"z", {"op-9-0"}}, {"b", {"op-3-1", "op-4-2"}}};
  mission.error = mission_stage_error("b", "FAILED");
  mission.final_response = "Hecho \"ya\"";
  mission.children = {"mission-5-1"};
  mission.input_sha256 = {std::string(64, 'f')};
  return mission;
}

TEST(Mission, RequiredKeysAloneReadWithDefaultsAndAreWrittenWhole) {
  auto mission = mission_from_json_text(kRequiredOnly);
  ASSERT_TRUE(mission.has_value()) << mission.error();
  EXPECT_EQ(*mission, required_only());
  EXPECT_EQ(mission_to_json_string(*mission).value(), kRequiredOnlyWritten);
  EXPECT_EQ(mission_from_json_text(kRequiredOnlyWritten).value(), required_only());
}

// The direct writer keeps declared key order, while the way through a JSON value sorts the keys,
// so one mission has two valid texts. The direct one is compared whole, the sorted one at its
// start, its end and inside a stage.
TEST(Mission, WorkedMissionRoundTripsAndItsCopyWritesTheSameText) {
  const Mission mission = worked_mission();
  const std::string text = mission_to_json_string(mission).value();
  // Doubled braces stand for single ones; the only lone pair, in input_sha256, takes the 64
  // letters f. The raw literals keep their backslashes, so the quotes around ya appear here as
  // JSON escapes.
  EXPECT_EQ(text, fmt::format(
      R"({{"id":"mission-1700000000000-0","conversation":"chat-1","objective":"Resumir","status":"PARTIAL",)"
      R"("steps":[{{"id":"a","dependencies":[],"proposal":{{"capability":"search","path":"","text":"","query":"x"}},)"
      R"("operation":"op-1-0","status":"COMPLETED"}},{{"id":"b","dependencies":["a"],"proposal":{{"capability":)"
      R"("read_file","path":"","text":"","query":""}},"operation":"op-2-1","status":"FAILED"}}],)"
      R"("created":1700000000000,"updated":1700000000001,"controls":[{{"step":"b","condition":null,"bindings":)"
      R"([{{"field":"path","source":"a","pointer":"/path","prefix":"","suffix":""}}],"retry":{{"max_attempts":3}}}}],)"
      R"("control_events":[{{"a":2,"b":1,"step":"b"}},7,"x",null],"attempts":{{"b":["op-3-1","op-4-2"],"z":["op-9-0"]}},)"
      R"("error":"Etapa b: FAILED","final_response":"Hecho \"ya\"","adaptive":false,"children":["mission-5-1"],)"
      R"("input_sha256":["{}"]}})",
      std::string(64, 'f')));
  EXPECT_EQ(mission_from_json_text(text).value(), mission);
  const Mission copy = clone_mission_record(mission);
  EXPECT_EQ(mission_to_json_string(copy).value(), text);

  // Through its JSON value the keys stand in byte order, adaptive first and updated last.
  const std::string sorted = records::json_value_to_string(mission_to_json_value(mission).value()).value();
  EXPECT_TRUE(sorted.starts_with(R"({"adaptive":false,"attempts":{"b":["op-3-1","op-4-2"],"z":["op-9-0"]},)"
                                 R"("children":["mission-5-1"],"control_events":[{"a":2,"b":1,"step":"b"},7,"x",null],)"
                                 R"("controls":[{"bindings":)"))
      << sorted;
  EXPECT_TRUE(sorted.ends_with(R"("updated":1700000000001})")) << sorted;
  EXPECT_NE(sorted.find(R"("steps":[{"dependencies":[],"id":"a","operation":"op-1-0",)"), std::string::npos);
}

TEST(Mission, UndeclaredKeysAreDroppedButNotInsideAStage) {
  std::string text(kRequiredOnly);
  // Position 1 is just behind the opening brace. The key occurs twice, with values of different
  // kinds, which shows that the duplicate check covers declared keys only and that a skipped value
  // may be nested.
  text.insert(1, R"("note":{"x":[1,{"y":null}]},"note":2,)");
  auto mission = mission_from_json_text(text);
  ASSERT_TRUE(mission.has_value()) << mission.error();
  EXPECT_EQ(mission_to_json_string(*mission).value(), kRequiredOnlyWritten);

  text = std::string(kRequiredOnly);
  // The first closing brace ends the proposal and the second the stage, so a note put between them
  // is a key of the stage, not of the proposal. 13 is the length of the text searched for.
  text.replace(text.find(R"("query":"x"}})"), 13, R"("query":"x"},"note":1})");
  EXPECT_TRUE(mission_from_json_text(text).error().starts_with(
      "unknown field `note`, expected one of `id`, `dependencies`, `proposal`, `operation`, `status` at line 1"));
}

// Each case changes one member of a readable text, so the error can only come from that change.
// Absent and null differ here: leaving out controls, attempts, children, adaptive or
// final_response gives the default, while a null there is refused. Only error, of these optional
// members, may be null.
TEST(Mission, ObjectRefusals) {
  const struct {
    std::string_view member;  // replaced in the written text of the required-only mission
    // An empty replacement removes the member. The removed piece includes one neighbouring comma,
    // so the rest stays valid JSON and the failure is a missing field, not a syntax error.
    std::string_view replacement;
    std::string_view error;
  } cases[] = {
      {R"(,"updated":1700000000001)", "", "missing field `updated`"},
      {R"("conversation":"chat-1",)", "", "missing field `conversation`"},
      {R"("error":null)", R"("error":5)", "invalid type: integer `5`, expected a string"},
      {R"("final_response":"")", R"("final_response":null)", "invalid type: null, expected a string"},
      {R"("adaptive":false)", R"("adaptive":null)", "invalid type: null, expected a boolean"},
      {R"("controls":[])", R"("controls":null)", "invalid type: null, expected a sequence"},
      {R"("attempts":{})", R"("attempts":null)", "invalid type: null, expected a map"},
      {R"("attempts":{})", R"("attempts":{"a":"op-1"})", "invalid type: string \"op-1\", expected a sequence"},
      {R"("children":[])", R"("children":null)", "invalid type: null, expected a sequence"},
      {R"("created":1700000000000)", R"("created":-1)", "invalid value: integer `-1`, expected u64"},
      {R"("created":1700000000000)", R"("created":1.5)", "invalid type: floating point `1.5`, expected u64"},
      {R"("created":1700000000000)", R"("created":null)", "invalid type: null, expected u64"},
      {R"("status":"READY")", R"("status":"READY","status":"RUNNING")", "duplicate field `status`"},
      {R"("controls":[])", R"("controls":[{"step":"a","note":1}])",
       "unknown field `note`, expected one of `step`, `condition`, `bindings`, `retry`"},
  };
  for (const auto& c : cases) {
    std::string text(kRequiredOnlyWritten);
    const auto at = text.find(c.member);
    // Without this check a misspelt member would make replace throw std::out_of_range instead of
    // naming the case.
    ASSERT_NE(at, std::string::npos) << c.member;
    text.replace(at, c.member.size(), c.replacement);
    auto mission = mission_from_json_text(text);
    ASSERT_FALSE(mission.has_value()) << text;
    EXPECT_TRUE(mission.error().starts_with(std::string(c.error) + " at line 1 column ")) << mission.error();
  }
  // With conversation and steps both missing, conversation is named.
  std::string text(kRequiredOnly);
  text.erase(text.find(R"("conversation":"chat-1",)"), 24);
  // The cut runs from the steps key up to the created key, so it takes the whole stage list with
  // its comma and leaves valid JSON.
  text.erase(text.find(R"("steps":)"), text.find(R"("created")") - text.find(R"("steps":)"));
  EXPECT_TRUE(mission_from_json_text(text).error().starts_with("missing field `conversation` at line 1 column "));
  // A null error is absent.
  text = std::string(kRequiredOnlyWritten);
  EXPECT_FALSE(mission_from_json_text(text).value().error.has_value());
  // Square brackets open the array form, so an empty list is a mission with too few elements, not
  // a wrong type. A string is neither form and fails on its type.
  EXPECT_EQ(mission_from_json_text("[]").error(), "invalid length 0, expected struct Mission with 15 elements at line 1 column 2");
  EXPECT_EQ(mission_from_json_text(R"("m")").error(),
            "invalid type: string \"m\", expected struct Mission at line 1 column 3");
}

// A mission may also be a plain list whose elements are told apart by position. Seven elements are
// the least, and the other eight fields then take their defaults; fifteen are the most.
TEST(Mission, ArrayForm) {
  // Parsing loses the declared order, since nlohmann sorts object keys, so the lists of names
  // below put the values back in their positions.
  const json object = json::parse(kRequiredOnlyWritten);
  json seven = json::array();
  for (const auto key : {"id", "conversation", "objective", "status", "steps", "created", "updated"}) {
    seven.push_back(object.at(key));
  }
  const std::string seven_text = records::json_value_to_string(seven).value();
  EXPECT_EQ(mission_from_json_text(seven_text).value(), required_only());

  json six = seven;
  six.erase(6);
  const std::string six_text = records::json_value_to_string(six).value();
  // The shortage is noticed at the closing bracket, the last character, hence a column equal to
  // the length of the text.
  EXPECT_EQ(mission_from_json_text(six_text).error(),
            fmt::format("invalid length 6, expected struct Mission with 15 elements at line 1 column {}",
                        six_text.size()));

  json fifteen = seven;
  for (const auto key : {"controls", "control_events", "attempts", "error", "final_response", "adaptive", "children",
                         "input_sha256"}) {
    fifteen.push_back(object.at(key));
  }
  EXPECT_EQ(mission_from_json_text(records::json_value_to_string(fifteen).value()).value(), required_only());
  json sixteen = fifteen;
  sixteen.push_back(1);
  const std::string sixteen_text = records::json_value_to_string(sixteen).value();
  // One element too many is reported as trailing characters, not as a length. The text ends in
  // "1]", so with columns counted from 1 the place is that of the extra 1, one before the bracket.
  EXPECT_EQ(mission_from_json_text(sixteen_text).error(),
            fmt::format("trailing characters at line 1 column {}", sixteen_text.size() - 1));
}

// The index is the place in the array form, from 0 for id to 14 for input_sha256. Names must match
// exactly, capitals included.
TEST(Mission, FieldsByName) {
  EXPECT_EQ(mission_field_from_name("id"), 0u);
  EXPECT_EQ(mission_field_from_name("input_sha256"), 14u);
  EXPECT_EQ(mission_field_from_name("note"), std::nullopt);
  EXPECT_EQ(mission_field_from_name("Status"), std::nullopt);
}

// A restart moves missions that were ready, running or waiting for approval to WAITING_DEPENDENCY
// and sets an error asking for the scope to be granted again. One already in WAITING_DEPENDENCY
// counts as unchanged and gets no error. Being final is a separate question: PARTIAL survives a
// restart as it is, yet is not final.
TEST(Mission, RestartRuleAndFinalStatuses) {
  const struct {
    records::MissionStatus status;
    records::MissionStatus after;
  } cases[] = {
      {records::MissionStatus::READY, records::MissionStatus::WAITING_DEPENDENCY},
      {records::MissionStatus::RUNNING, records::MissionStatus::WAITING_DEPENDENCY},
      {records::MissionStatus::WAITING_APPROVAL, records::MissionStatus::WAITING_DEPENDENCY},
      {records::MissionStatus::WAITING_DEPENDENCY, records::MissionStatus::WAITING_DEPENDENCY},
      {records::MissionStatus::PARTIAL, records::MissionStatus::PARTIAL},
      {records::MissionStatus::COMPLETED, records::MissionStatus::COMPLETED},
      {records::MissionStatus::CANCELLED, records::MissionStatus::CANCELLED},
  };
  for (const auto& c : cases) {
    Mission mission = required_only();
    mission.status = c.status;
    const bool changed = mission_wait_after_restart(mission);
    EXPECT_EQ(mission.status, c.after) << records::enum_name(c.status);
    EXPECT_EQ(changed, c.status != c.after) << records::enum_name(c.status);
    EXPECT_EQ(mission.error.has_value(), changed) << records::enum_name(c.status);
    if (changed) {
      EXPECT_EQ(*mission.error,
                "Desktop reiniciado: vuelve a conceder alcance antes de reanudar; ninguna autoridad se restauró");
    }
  }
  // A status outside the known ones is kept as read and neither waits nor ends.
  Mission foreign = required_only();
  // Made from text because matching is by exact spelling: RUNNING would be moved to waiting,
  // "running" is not.
  foreign.status = records::MissionStatusText::from_text("running");
  EXPECT_FALSE(mission_wait_after_restart(foreign));
  EXPECT_EQ(foreign.status.text(), "running");
  for (const auto status : {"COMPLETED", "FAILED", "CANCELLED"}) {
    EXPECT_TRUE(mission_status_is_final(records::MissionStatusText::from_text(status))) << status;
  }
  for (const auto status : {"READY", "RUNNING", "PARTIAL", "WAITING_DEPENDENCY", "completed", ""}) {
    EXPECT_FALSE(mission_status_is_final(records::MissionStatusText::from_text(status))) << status;
  }
}

TEST(Mission, ControlEventsAreWrittenWithSortedKeys) {
  EXPECT_EQ(records::json_value_to_string(mission_control_event_skipped("c", "CONDITION_FALSE", 17)).value(),
            R"({"decision":"SKIPPED","operation_dispatched":false,"reason":"CONDITION_FALSE","step":"c","timestamp":17})");
  // The caller gives the stage, the previous operation, the number of the next attempt (3) and the
  // time (18); the decision and the permission_engine value come from the function itself.
  EXPECT_EQ(records::json_value_to_string(mission_control_event_retry("b", "op-4-2", 3, 18)).value(),
            R"({"decision":"RETRY_OBSERVED_IDEMPOTENT_FAILURE","next_attempt":3,)"
            R"("permission_engine":"NATIVE_SUBMIT_REQUIRED","previous_operation":"op-4-2","step":"b","timestamp":18})");
  EXPECT_EQ(records::json_value_to_string(mission_control_event_resolved("d", 19)).value(),
            R"({"decision":"RESOLVED_FROM_OBSERVED_DEPENDENCIES","permission_engine":"NATIVE_SUBMIT_REQUIRED",)"
            R"("step":"d","timestamp":19})");
}

// Nesting counts from the outermost bracket of the final text, with 127 levels as the most. An
// event that fits a mission of its own can therefore be too deep inside the journal, so the writer
// is told at which level the mission will stand.
TEST(Mission, AControlEventTooDeepForTheJournalCannotBeWritten) {
  Mission mission = required_only();
  json deep = json::array();
  // The empty array is the first level and 122 rounds each wrap one more around it. With the four
  // levels outside, 123 + 4 = 127 just fits.
  for (int i = 1; i < 123; ++i) deep = json::array({std::move(deep)});  // 123 levels
  mission.control_events = {deep};
  // Inside the journal's list of missions an event stands in four levels: 123 of its own fit.
  std::string out = "x";
  ASSERT_TRUE(mission_write_json(mission, out, journal_levels::kMission).has_value());
  EXPECT_TRUE(journal_value_fits(deep, journal_levels::kControlEvent).has_value());

  // One more level is still readable in a mission of its own, but not in the journal.
  deep = json::array({std::move(deep)});
  mission.control_events = {deep};
  // Alone, only the mission object and its list of events enclose the value: 124 + 2 = 126 levels.
  // In the journal it would be 124 + 4 = 128, one too many.
  const std::string alone = mission_to_json_string(mission).value();
  EXPECT_TRUE(mission_from_json_text(alone).has_value());
  EXPECT_EQ(journal_value_fits(deep, journal_levels::kControlEvent).error(), "recursion limit exceeded");
  out = "x";
  EXPECT_EQ(mission_write_json(mission, out, journal_levels::kMission).error(), "recursion limit exceeded");
  // A refused write leaves the buffer as it was, so text already gathered there is not spoilt by
  // half a mission.
  EXPECT_EQ(out, "x");
}

Operation web_read(std::string id, std::uint64_t requested, json result) {
  Operation operation;
  operation.id = std::move(id);
  operation.status = records::OperationStatus::COMPLETED;
  // This address is the query of the operation. The collected URLs come from the result instead,
  // and a result without one gives an empty entry, not this address.
  operation.proposal = Proposal{"web_read", "", "", "https://example.org"};
  operation.requested = requested;
  operation.result = std::move(result);
  return operation;
}

// The letters take one byte each, so characters and bytes agree here. Without a url the key is
// left out, not written as null.
json page(std::size_t characters, std::size_t digest_bytes, std::optional<std::string> url) {
  json result = {{"text", std::string(characters, 'a')}, {"sha256", std::string(digest_bytes, '0')}};
  if (url) result["url"] = *url;
  return result;
}

// Evidence is a completed web_read whose result holds enough text and a full digest: 400
// characters and 64 digest bytes pass, 399 or 63 do not. A result or digest of the wrong type
// gives false.
TEST(MissionLookups, WebReadEvidence) {
  EXPECT_TRUE(operation_completed_web_read_query(web_read("op", 5, page(400, 64, {}))));
  // 400 characters, not bytes: 399 two-byte letters are too few, 400 are enough.
  json accented = page(0, 64, {});
  std::string text;
  // Each é is two bytes in UTF-8, so 399 of them make 798 bytes and a byte count would let them
  // pass.
  for (int i = 0; i < 399; ++i) text += "é";
  accented["text"] = text;
  EXPECT_FALSE(operation_completed_web_read_query(web_read("op", 5, accented)));
  accented["text"] = text + "é";
  EXPECT_TRUE(operation_completed_web_read_query(web_read("op", 5, accented)));
  Operation failed = web_read("op", 5, page(400, 64, {}));
  failed.status = records::OperationStatus::FAILED;
  EXPECT_FALSE(operation_completed_web_read_query(failed));
  Operation search = web_read("op", 5, page(400, 64, {}));
  search.proposal.capability = "search";
  EXPECT_FALSE(operation_completed_web_read_query(search));
  EXPECT_FALSE(operation_completed_web_read_query(web_read("op", 5, json::array())));
  json numeric = page(400, 64, {});
  numeric["sha256"] = 5;
  EXPECT_FALSE(operation_completed_web_read_query(web_read("op", 5, numeric)));

  Mission mission = required_only();
  // The lower bound for requests: an operation requested at 100 still counts, one at 99 does not.
  mission.created = 100;
  const auto urls = [&](std::vector<Operation> operations) {
    return collect_operation_result_urls(operations, mission);
  };
  using Urls = std::set<std::optional<std::string>>;
  EXPECT_EQ(urls({web_read("1", 100, page(400, 64, "https://a")), web_read("2", 101, page(500, 64, "https://a"))}),
            (Urls{"https://a"}));
  // Each read misses by one: 399 characters, 63 digest bytes, requested at 99.
  EXPECT_EQ(urls({web_read("1", 100, page(399, 64, "https://a")), web_read("2", 100, page(400, 63, "https://b")),
                  web_read("3", 99, page(400, 64, "https://c"))}),
            Urls{});
  // Reads without a url still count as evidence, but share one empty entry, so three reads give
  // two entries.
  EXPECT_EQ(urls({web_read("1", 100, page(400, 64, {})), web_read("2", 100, page(400, 64, {})),
                  web_read("3", 100, page(400, 64, "https://b"))}),
            (Urls{std::nullopt, "https://b"}));
  json numeric_url = page(400, 64, {});
  numeric_url["url"] = 3;
  EXPECT_EQ(urls({web_read("1", 100, numeric_url)}), (Urls{std::nullopt}));
}

// The status comes as text so that unknown spellings can be tried. The first stage holds op-7,
// which ties the mission to the operation, and the objective serves as a label for recognising the
// result.
Mission waiting(std::string conversation, std::string status, bool adaptive, std::uint64_t updated,
                std::string objective) {
  Mission mission = required_only();
  mission.conversation = std::move(conversation);
  mission.status = records::MissionStatusText::from_text(status);
  mission.adaptive = adaptive;
  mission.updated = updated;
  mission.objective = std::move(objective);
  mission.steps[0].operation = "op-7";
  return mission;
}

// A candidate must belong to the chat, hold the operation and be RUNNING or WAITING_APPROVAL.
// Among candidates an adaptive one comes first, then the larger updated, then the later place in
// the list. So adaptive at 5 beats a plan at 9, and of two plans at 5 the second wins, with the
// one at 4 behind it changing nothing.
TEST(MissionLookups, TheMissionOwningAWaitingOperation) {
  const struct {
    std::vector<Mission> missions;
    std::string_view owner;  // objective of the expected mission; empty for none
  } cases[] = {
      // An adaptive mission wins over a newer plan mission.
      {{waiting("chat-1", "RUNNING", true, 5, "adaptive"), waiting("chat-1", "WAITING_APPROVAL", false, 9, "plan")},
       "adaptive"},
      // Of equal pairs the later one.
      {{waiting("chat-1", "RUNNING", false, 5, "first"), waiting("chat-1", "RUNNING", false, 5, "second"),
        waiting("chat-1", "RUNNING", false, 4, "older")},
       "second"},
      {{waiting("chat-1", "RUNNING", false, 9, "newer"), waiting("chat-1", "RUNNING", false, 5, "older")}, "newer"},
      // Another chat, or a mission neither running nor waiting for approval, never owns it.
      {{waiting("chat-2", "RUNNING", true, 9, "other chat"), waiting("chat-1", "READY", true, 9, "ready"),
        waiting("chat-1", "WAITING_DEPENDENCY", true, 9, "dependency"), waiting("chat-1", "running", true, 9, "lower")},
       ""},
  };
  for (const auto& c : cases) {
    const Mission* owner = find_mission_for_waiting_operation(c.missions, "chat-1", "op-7");
    if (c.owner.empty()) {
      EXPECT_EQ(owner, nullptr);
    } else {
      ASSERT_NE(owner, nullptr) << c.owner;
      EXPECT_EQ(owner->objective, c.owner);
    }
  }
  // Chat and status match here, so only the operation id can be the reason for finding no owner.
  const std::vector<Mission> one = {waiting("chat-1", "RUNNING", false, 1, "m")};
  EXPECT_EQ(find_mission_for_waiting_operation(one, "chat-1", "op-8"), nullptr);
}

}  // namespace
}  // namespace kavro::agent
