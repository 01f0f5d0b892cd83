// The governance record of the state file: its exact written text (keys in byte order at every
// level), a full round trip, and the documents the reader accepts and refuses.
#include "gateway/governance/persisted.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "records/json_value.hpp"

namespace kavro::gateway {
namespace {

// Checks the whole stored governance state by building it in memory, writing it to text and
// reading it back. Two fixtures carry the work: a bare trace with its optional fields unset, whose
// exact text is kept beside it, and a full state that fills each container. Later tests splice
// that text into larger documents, so the trace and its text must change together. The rest covers
// what the reader forgives, what it refuses and where, and how a status text unknown to the
// program survives a round trip.
std::string written_text(const Persisted& persisted) {
  return records::json_value_to_string(persisted_write_json(persisted)).value();
}

// Sets just the fields that have to be present in a stored trace, apart from the reservation,
// which stays 0. The others remain absent and are written as null.
Trace bare_trace() {
  Trace trace;
  trace.id = 1;
  trace.workspace = "ws1";
  trace.request_id = std::string(kPolicyRequestId);
  trace.timestamp_ms = 1'792'000'000'000;
  trace.event = std::string(trace_event::kPolicy);
  trace.status = TraceStatus::USER_APPROVED;
  trace.policy_version = 2;
  trace.origin = std::string(kTraceOrigin);
  return trace;
}

// Must stay the exact sorted output for bare_trace(), because tests below search it, cut off its
// last brace and insert members into it. The reservation appears as 0 and not null, as that field
// is not optional.
constexpr std::string_view kBareTraceText =
    R"({"duration_ms":null,"event":"POLICY","evidence_hash":null,"http_status":null,"id":1,"input_tokens":null,)"
    R"("model":null,"origin":"REAL_LOCAL_EVENT","output_tokens":null,"policy_hash":null,"policy_version":2,)"
    R"("provider":null,"request_id":"policy","reservation_micro_usd":0,"route_reason":null,"status":"USER_APPROVED",)"
    R"("task":null,"timestamp_ms":1792000000000,"workspace":"ws1"})";

// Fills each container of the state, so that a field lost in writing or reading makes the round
// trip unequal.
Persisted full_state() {
  Persisted state;
  Policy policy = default_local_policy("ws1");
  policy.retain = true;
  state.policies["ws1"] = policy;
  // A workspace name containing a quote becomes a map key, which checks that keys are escaped as
  // well as values.
  state.policies["a\"b"] = default_local_policy("a\"b");
  state.history["ws1:s1"] = {{"user", "¿Qué tal?"}, {"assistant", "Bien.\n"}};
  state.notes = {{3, "ws1", "usa tablas", 1'792'000'000'001, "user"}};
  state.evaluations = {{4, "ws1", "qwen3.8-flash", Task::SUMMARY, 9, "user", true}};
  Trace result = bare_trace();
  result.id = 4;
  result.request_id = "req-1";
  result.event = std::string(trace_event::kResult);
  result.status = TraceStatus::GENERATED_UNVERIFIED;
  result.provider = Provider::qwen;
  result.model = "qwen3.8-flash";
  result.policy_hash = std::string(64, 'a');
  result.route_reason = "lowest cost";
  result.task = Task::SUMMARY;
  // The largest unsigned 64-bit number, and below it 65535 as the largest u16 HTTP status, check
  // that the limits survive the round trip.
  result.reservation_micro_usd = 18446744073709551615ull;
  result.input_tokens = 100;
  result.output_tokens = 20;
  result.duration_ms = 900;
  result.http_status = 65535;
  result.evidence_hash = std::string(64, 'b');
  state.traces = {bare_trace(), result};
  state.sequence = 4;
  // Listed with qwen first on purpose to the eye: the written text must put groq first, as keys go
  // out in byte order.
  state.acceptance_attempts = {{"qwen", 2}, {"groq", 1}};
  return state;
}

TEST(Persisted, EmptyStateTextIsExact) {
  // Empty containers are written as {} or [] and are not left out, so a fresh state has the same
  // seven keys as a full one.
  EXPECT_EQ(written_text(Persisted{}),
            R"({"acceptance_attempts":{},"evaluations":[],"history":{},"notes":[],"policies":{},"sequence":0,"traces":[]})");
}

TEST(Persisted, RecordsWriteTheirKeysInByteOrder) {
  EXPECT_EQ(trace_write_json(bare_trace()).dump(), kBareTraceText);
  EXPECT_EQ(trace_read_json(kBareTraceText).value(), bare_trace());
  EXPECT_EQ(chat_message_write_json({"user", "hola"}).dump(), R"({"content":"hola","role":"user"})");
}

// Only the trace of an answer cut at its length carries `truncated`: after the other members
// in declared order, in byte order in the value. The array form keeps its 19 fields.
TEST(Persisted, OnlyTheTraceOfACutAnswerCarriesTruncated) {
  Trace cut = bare_trace();
  cut.truncated = true;
  std::string sorted(kBareTraceText);
  // Inserting before workspace puts the new member in its sorted place, since timestamp_ms comes
  // before truncated and truncated before workspace.
  sorted.insert(sorted.find(R"("workspace")"), R"("truncated":true,)");
  EXPECT_EQ(trace_write_json(cut).dump(), sorted);
  EXPECT_EQ(trace_read_json(sorted).value(), cut);
  // This route writes the struct directly, in declared order, and not through a sorted JSON value,
  // so the flag stands last, after evidence_hash. The reader has to accept both orders.
  const std::string declared = records::to_json_string(cut).value();
  EXPECT_TRUE(declared.ends_with(R"("evidence_hash":null,"truncated":true})")) << declared;
  EXPECT_EQ(trace_read_json(declared).value(), cut);
  // A false flag is omitted altogether and not written as false, so the text of an uncut answer
  // does not change.
  EXPECT_EQ(records::to_json_string(bare_trace()).value().find("truncated"), std::string::npos);

  // The twentieth value would be the flag. It is refused at its first character, column 131, so a
  // cut answer cannot be stored in the array form.
  const std::string twenty =
      R"([1,"ws1","policy",1792000000000,"POLICY","USER_APPROVED",null,null,2,null,null,null,0,null,null,null,)"
      R"(null,"REAL_LOCAL_EVENT",null,true])";
  EXPECT_EQ(trace_read_json(twenty).error(), "trailing characters at line 1 column 131");
}

TEST(Persisted, FullStateRoundTripsThroughItsText) {
  const std::string text = written_text(full_state());
  // Checking the start and one policy key keeps this test short; the equality at the end covers
  // the remaining content.
  EXPECT_TRUE(text.starts_with(R"({"acceptance_attempts":{"groq":1,"qwen":2},"evaluations":[{"format_valid":true,)"))
      << text;
  EXPECT_NE(text.find(R"("policies":{"a\"b":{"allow_fallback":false,)"), std::string::npos) << text;
  const auto back = persisted_read_json(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, full_state());
}

TEST(Persisted, AcceptedDocuments) {
  // Each row wraps this same trace, so all of them must decode to one state and be written back as
  // one text.
  const std::string trace = std::string(kBareTraceText);
  // The 19 values of the bare trace in field order.
  const std::string trace_array =
      R"([1,"ws1","policy",1792000000000,"POLICY","USER_APPROVED",null,null,2,null,null,null,0,null,null,null,)"
      R"(null,"REAL_LOCAL_EVENT",null])";
  // The array form of the state takes six or seven values because acceptance_attempts, the last
  // field, may be missing and then reads as an empty map. The row with extra keys drops the
  // closing brace of the trace and adds a member before closing it again.
  const struct {
    std::string label;
    std::string text;
  } cases[] = {
      {"without acceptance_attempts",
       R"({"policies":{},"history":{},"notes":[],"evaluations":[],"traces":[)" + trace + R"(],"sequence":1})"},
      {"extra keys at the top and in a trace",
       R"({"future":{"x":[1,2]},"policies":{},"history":{},"notes":[],"evaluations":[],"traces":[)" +
           trace.substr(0, trace.size() - 1) + R"(,"extra":true}],"sequence":1,"acceptance_attempts":{}})"},
      {"a trace as an array", R"({"policies":{},"history":{},"notes":[],"evaluations":[],"traces":[)" +
                                  trace_array + R"(],"sequence":1})"},
      {"the state as an array of 6", R"([{},{},[],[],[)" + trace + R"(],1])"},
      {"the state as an array of 7", R"([{},{},[],[],[)" + trace + R"(],1,{}])"},
      {"white space around", " \t\r\n[{},{},[],[],[" + trace + "],1]\n\n "},
      {"optional keys left out",
       R"({"policies":{},"history":{},"notes":[],"evaluations":[],"traces":[{"id":1,"workspace":"ws1",)"
       R"("request_id":"policy","timestamp_ms":1792000000000,"event":"POLICY","status":"USER_APPROVED",)"
       R"("policy_version":2,"reservation_micro_usd":0,"origin":"REAL_LOCAL_EVENT"}],"sequence":1})"},
  };
  for (const auto& c : cases) {
    const auto read = persisted_read_json(c.text);
    // An ASSERT is needed here, since the lines below use the value and its first trace.
    ASSERT_TRUE(read.has_value()) << c.label << ": " << read.error();
    ASSERT_EQ(read->traces.size(), 1u) << c.label;
    EXPECT_EQ(read->traces[0], bare_trace()) << c.label;
    EXPECT_TRUE(read->acceptance_attempts.empty()) << c.label;
    // What was passed over is gone; a missing map is written as an empty one.
    EXPECT_EQ(written_text(*read),
              R"({"acceptance_attempts":{},"evaluations":[],"history":{},"notes":[],"policies":{},"sequence":1,)"
              R"("traces":[)" + trace + "]}")
        << c.label;
  }
}

TEST(Persisted, LaterMapEntriesReplaceEarlierOnes) {
  // The document is joined from strings because a parsed JSON object holds each key once and could
  // not express the repeated ws1.
  const std::string policy_one = policy_write_json(default_local_policy("ws1")).dump();
  Policy second = default_local_policy("ws1");
  second.version = 2;
  const std::string policy_two = policy_write_json(second).dump();
  const auto read = persisted_read_json(R"({"policies":{"ws1":)" + policy_one + R"(,"ws1":)" + policy_two +
                                        R"(},"history":{},"notes":[],"evaluations":[],"traces":[],"sequence":0,)"
                                        R"("acceptance_attempts":{"qwen":1,"qwen":3}})");
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(read->policies.size(), 1u);
  // Map entries behave differently from record fields: a repeated map key keeps the last value,
  // version 2 over version 1, while a repeated field such as id is refused as a duplicate.
  EXPECT_EQ(read->policies.at("ws1").version, 2u);
  EXPECT_EQ(read->acceptance_attempts.at("qwen"), 3u);
}

TEST(Persisted, RefusedDocuments) {
  // Traces are placed last so that a row can append one trace and close the document with "]}".
  // This head is 79 bytes long, which is the offset to add when working out a column inside a
  // trace.
  const std::string head = R"({"policies":{},"history":{},"notes":[],"evaluations":[],"sequence":1,"traces":[)";
  const auto with_trace = [&](std::string_view trace) { return head + std::string(trace) + "]}"; };
  // Left open, and without origin, so that a row can close it at once to show the missing field or
  // add origin and then the member under test.
  const std::string base = R"({"id":1,"workspace":"w","request_id":"r","timestamp_ms":0,"event":"E","status":"S",)"
                           R"("policy_version":0,"reservation_micro_usd":0)";
  // Columns follow from the head: in {"id":-1} the number ends at byte 8, so the error is at 79 +
  // 8 = 87. A number with a fraction or exponent counts as floating point even when whole, so 1e2
  // is refused as 100.0. A trace array needs all 19 values, though the object form may omit the
  // optional ones. Null does not stand for an empty map or list. A document of no bytes reports
  // column 0.
  const struct {
    std::string text;
    std::string_view refusal;
  } cases[] = {
      {with_trace(base + "}"), "missing field `origin` at line 1 column 207"},
      {with_trace(base + R"(,"origin":"o","id":2})"), "duplicate field `id` at line 1 column 224"},
      {with_trace(base + R"(,"origin":"o","http_status":70000})"),
       "invalid value: integer `70000`, expected u16 at line 1 column 239"},
      {with_trace(R"({"id":-1})"), "invalid value: integer `-1`, expected u64 at line 1 column 87"},
      {with_trace(R"({"id":1.0})"), "invalid type: floating point `1.0`, expected u64 at line 1 column 88"},
      {with_trace(R"({"id":1e2})"), "invalid type: floating point `100.0`, expected u64 at line 1 column 88"},
      {with_trace(base + R"(,"origin":"o","provider":"Qwen"})"),
       "unknown variant `Qwen`, expected one of `qwen`, `gemini`, `groq`, `deepseek`, `ollama`, `openai`, "
       "`anthropic` at line 1 column 237"},
      {with_trace(base + R"(,"origin":"o","task":"high_risk"})"),
       "unknown variant `high_risk`, expected one of `CONVERSATION`, `WRITING`, `SUMMARY`, `TRANSLATION`, "
       "`EXTRACTION`, `DOCUMENT`, `REASONING`, `CODE`, `DEBUGGING`, `RESEARCH`, `PLANNING`, `MULTIMODAL`, "
       "`TOOLS`, `HIGH_RISK` at line 1 column 238"},
      {with_trace(R"([1,"w","r",0,"E","S",null,null,0,null,null,null,0,null,null,null,null,"o"])"),
       "invalid length 18, expected struct Trace with 19 elements at line 1 column 153"},
      {R"({"policies":{},"history":{},"notes":[],"evaluations":[],"traces":[],"sequence":0,"acceptance_attempts":null})",
       "invalid type: null, expected a map at line 1 column 107"},
      {R"({"policies":null,"history":{},"notes":[],"evaluations":[],"traces":[],"sequence":0})",
       "invalid type: null, expected a map at line 1 column 16"},
      {R"({"policies":{},"history":{"w:s":null},"notes":[],"evaluations":[],"traces":[],"sequence":0})",
       "invalid type: null, expected a sequence at line 1 column 36"},
      {R"({"policies":{},"history":{},"notes":[],"evaluations":[],"traces":[]})",
       "missing field `sequence` at line 1 column 68"},
      {R"([{},{},[],[],[],0,{},8])", "trailing characters at line 1 column 22"},
      {R"([{},{},[],[],[]])", "invalid length 5, expected struct Persisted with 7 elements at line 1 column 16"},
      {R"([{},{},[],[],[],0] x)", "trailing characters at line 1 column 20"},
      {R"([{},{},[],[],[],0]{})", "trailing characters at line 1 column 19"},
      {R"("state")", "invalid type: string \"state\", expected struct Persisted at line 1 column 7"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    const auto read = persisted_read_json(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error(), c.refusal) << c.text;
  }
}

TEST(Persisted, TraceStatusReadsItsTextAndKeepsAnUnknownOne) {
  // An empty optional marks a status text that matches no known value. Such a text is still
  // accepted, in contrast to an unknown provider or task, which makes the whole read fail.
  const struct {
    std::string_view status;
    std::optional<TraceStatus> known;
  } cases[] = {
      {"SELECTED", TraceStatus::SELECTED},
      {"LOCAL_CHANGE", TraceStatus::LOCAL_CHANGE},
      {"CANCELLED", TraceStatus::CANCELLED},
      {"RATE_LIMIT", TraceStatus::RATE_LIMIT},  // a failure code
      {"MEMORY_DELETE_DENIED", TraceStatus::MEMORY_DELETE_DENIED},
      {"MODEL_ELIGIBILITY_REJECTED: groq/m: REGION_NOT_AUTHORIZED", std::nullopt},  // the route's diagnosis
      {"A_STATUS_OF_A_NEWER_PROGRAM", std::nullopt},
      {"selected", std::nullopt},
      {"", std::nullopt},
  };
  const std::string bare(kBareTraceText);
  const std::string stored_status = R"("status":"USER_APPROVED")";
  for (const auto& c : cases) {
    std::string text = bare;
    // Replaces the complete key and value pair, so the rest of the text stays valid and can serve
    // as the expected output below.
    text.replace(text.find(stored_status), stored_status.size(), R"("status":")" + std::string(c.status) + "\"");
    const auto read = trace_read_json(text);
    ASSERT_TRUE(read.has_value()) << c.status << ": " << read.error();
    EXPECT_EQ(read->status.known(), c.known) << c.status;
    EXPECT_EQ(read->status.text(), c.status);
    // Writing must give back the same bytes for known and unknown texts alike, so loading and
    // saving a state does not lose a status.
    EXPECT_EQ(records::json_value_to_string(trace_write_json(*read)).value(), text) << c.status;
  }
}

TEST(Persisted, EveryFailureIsTracedWithItsOwnText) {
  // The names come from the table of the enumeration itself, so a new error code is checked here
  // without a new row. It fails if the trace statuses lack a value of the same text.
  for (const std::string_view name : enum_info(std::type_identity<GatewayError>{}).variants) {
    const GatewayError code = *records::enum_from_name<GatewayError>(name);
    const TraceStatusText status = trace_status_of(code);
    EXPECT_TRUE(status.known().has_value()) << name;
    EXPECT_EQ(status.text(), name);
  }
  // A diagnosis with details after the code matches no single name, so it has no known value, but
  // its full text is carried into the trace.
  const auto diagnosis = failure_from_text("MODEL_ELIGIBILITY_REJECTED: groq/m: PRICE_UNKNOWN");
  EXPECT_FALSE(trace_status_of(diagnosis).known().has_value());
  EXPECT_EQ(trace_status_of(diagnosis).text(), diagnosis.text());
}

TEST(Persisted, NullReadsAsAbsentOnlyForOptionalFields) {
  // Provider is given as null and task is left out; both must read as absent.
  const auto read = trace_read_json(
      R"({"id":1,"workspace":"ws1","request_id":"policy","timestamp_ms":1792000000000,"event":"POLICY",)"
      R"("status":"USER_APPROVED","provider":null,"policy_version":2,"reservation_micro_usd":0,)"
      R"("origin":"REAL_LOCAL_EVENT"})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_FALSE(read->provider.has_value());
  EXPECT_FALSE(read->task.has_value());
  EXPECT_EQ(chat_message_read_json(R"(["assistant","ok"])").value(), (ChatMessage{"assistant", "ok"}));
  // A plain string field does not take null. The error stands at the end of the null, column 29.
  EXPECT_EQ(chat_message_read_json(R"({"role":"user","content":null})").error(),
            "invalid type: null, expected a string at line 1 column 29");
  EXPECT_EQ(chat_message_read_json(R"(["user"])").error(),
            "invalid length 1, expected struct ChatMessage with 2 elements at line 1 column 8");
}

}  // namespace
}  // namespace kavro::gateway
