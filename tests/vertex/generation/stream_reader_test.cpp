/*
 * Feeds StreamReader with hand-made pieces of an event stream and checks what reaches the sink,
 * what the final result holds and which failure ends a reading. read() carries almost all of it:
 * pieces go to add_chunk in order, the first failure ends the run, and only a run without one goes
 * on to finish. Pieces and lines are separate things here, so many tests cut or join them on
 * purpose. Other tests compare the reader with a full parse of the same events, or go right up to
 * a limit and one step past it.
 */
#include "vertex/generation/stream_reader.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

#include "peers/cloud_fake.hpp"
#include "records/json_value.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using peers::sse_event;
using peers::text_event;

// Feeds the pieces in order; the first error text, or the result at the end.
struct Reading {
  std::vector<json> messages;
  std::expected<json, GenerationError> result;
};

// Messages sent before a failure are kept in the Reading, so a test can look at them whether or
// not the run succeeded.
Reading read(const std::vector<std::string>& pieces) {
  Reading run;
  // The sink refers to run, which is declared before the reader and so outlives it.
  StreamReader reader("gemini-3.7-flash", "LOW", [&run](const json& message) { run.messages.push_back(message); });
  for (const auto& piece : pieces) {
    if (auto failure = reader.add_chunk(piece)) {
      run.result = std::unexpected(*failure);
      // finish() is not called after a failure: the first error is the outcome of the whole run.
      return run;
    }
  }
  run.result = whole_answer(reader.finish());
  return run;
}

std::string error_of(const Reading& run) { return run.result ? std::string() : run.result.error().text; }

TEST(StreamReader, TextPartsGoToTheSinkAtOnceAndMakeTheResult) {
  Reading run = read({sse_event(text_event({"Hola"})), sse_event(text_event({" mundo"})),
                  sse_event(text_event({}, "STOP"))});
  ASSERT_TRUE(run.result.has_value()) << run.result.error().text;
  EXPECT_EQ(run.messages, (std::vector<json>{{{"text", "Hola"}}, {{"text", " mundo"}}}));
  const json& result = *run.result;
  EXPECT_EQ(result["content"], "Hola mundo");
  // Text parts are counted, not events: three events came in, but the last one has only a finish
  // reason.
  EXPECT_EQ(result["chunks"], 2);
  EXPECT_EQ(result["finish_reason"], "STOP");
  EXPECT_EQ(result["role"], "assistant");
  EXPECT_EQ(result["verification"], "GENERATED_UNVERIFIED");
  EXPECT_EQ(result["model"], "gemini-3.7-flash");
  EXPECT_EQ(result["thinking"], "LOW");
  EXPECT_EQ(result["model_version"], "fake-model-001");
  EXPECT_EQ(result["parts"].size(), 2u);
  // No event carried usage, and the member is then present as null instead of being left out.
  EXPECT_TRUE(result["usage"].is_null());
  // The json object keeps its keys sorted, so the list is in alphabetical order, and a member
  // added to the result makes this check fail.
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"calls", "chunks", "content", "finish_reason", "grounding", "model",
                                            "model_version", "parts", "role", "thinking", "usage", "verification"}));
}

TEST(StreamReader, ThoughtsAreDroppedAndEmptyTextsCounted) {
  const json event = json::parse(R"({"candidates":[{"content":{"parts":[
      {"text":"pensando","thought":true},{"text":"visible","thought":false},{"text":""}]},"finishReason":"STOP"}]})");
  Reading run = read({sse_event(event)});
  ASSERT_TRUE(run.result.has_value());
  // Only a thought that is true hides a part. The empty text is still sent, counted and kept among
  // the parts.
  EXPECT_EQ(run.messages, (std::vector<json>{{{"text", "visible"}}, {{"text", ""}}}));
  EXPECT_EQ((*run.result)["content"], "visible");
  EXPECT_EQ((*run.result)["chunks"], 2);
  EXPECT_EQ((*run.result)["parts"].size(), 2u);
}

TEST(StreamReader, CallsUsageAndGroundingAreCollected) {
  // The name appears in the call, in the grounding and, by its length, in the usage, so each event
  // can be recognised in all three.
  auto call_event = [](std::string name) {
    return json{{"candidates", {{{"content", {{"parts", {{{"functionCall", {{"name", name}, {"args", json::object()}}}}}}}},
                                 {"groundingMetadata", {{"q", name}}}}}},
                {"usageMetadata", {{"totalTokenCount", name.size()}}}};
  };
  json last = call_event("b");
  last["candidates"][0]["finishReason"] = "STOP";
  json null_usage = text_event({});
  null_usage["usageMetadata"] = nullptr;
  // The finish reason comes in the second event, and the third has neither that nor a usable
  // usage. What the earlier events gave must survive it.
  Reading run = read({sse_event(call_event("a")), sse_event(last), sse_event(null_usage)});
  ASSERT_TRUE(run.result.has_value()) << run.result.error().text;
  const json& result = *run.result;
  EXPECT_EQ(result["content"], "");
  ASSERT_EQ(result["calls"].size(), 2u);
  EXPECT_EQ(result["calls"][0]["name"], "a");
  EXPECT_EQ(result["calls"][1]["name"], "b");
  EXPECT_EQ(result["grounding"].size(), 2u);
  // Usage is replaced and not added up: both call events report 1, and the sum would be 2. The
  // null in the last event does not clear it.
  EXPECT_EQ(result["usage"], json({{"totalTokenCount", 1}}));
  EXPECT_TRUE(run.messages.empty());
}

TEST(StreamReader, LinesAreHandledOnlyOnceTheirLineFeedArrives) {
  const std::string first = sse_event(text_event({"añ€😀"}));
  // The euro sign takes three bytes, and this position is just behind the first. The second piece
  // of three bytes then holds its other two and the first byte of the emoji, so both cuts split a
  // character. Checking each piece as UTF-8 by itself would fail here.
  const std::size_t inside = first.find("€") + 1;  // between the bytes of one character
  Reading run = read({first.substr(0, inside), first.substr(inside, 3), first.substr(inside + 3),
                  sse_event(text_event({}, "STOP"))});
  ASSERT_TRUE(run.result.has_value()) << run.result.error().text;
  EXPECT_EQ((*run.result)["content"], "añ€😀");

  // A last event without its line feed is not used.
  std::string tail = sse_event(text_event({"fin"}, "STOP"));
  // Both line feeds at the end of the event are removed, so its STOP stays in the buffer and the
  // reading ends without a finish reason.
  tail.pop_back();
  tail.pop_back();
  EXPECT_EQ(error_of(read({sse_event(text_event({"a"})), tail})), kStreamIncomplete);
}

TEST(StreamReader, LinesThatAreNotDataAreIgnoredAndDoneDefersTheRest) {
  // Fields other than data, comments and blank lines are skipped. The text "sin espacio" is
  // missing from the result because a line counts as data only with a space after the colon.
  Reading run = read({"event: message\nid: 3\n: comment\n\r\ndata:" + text_event({"sin espacio"}).dump() + "\n",
                  "data: [DONE]\n" + sse_event(text_event({"después"}, "STOP")),
                  "data:  [DONE] \r\n"});
  // The last [DONE] has extra spaces and a carriage return around it. Were it not recognised, it
  // would be parsed as JSON and fail the run.
  ASSERT_TRUE(run.result.has_value()) << run.result.error().text;
  // The event behind the [DONE] waited for the next piece and was handled then.
  EXPECT_EQ((*run.result)["content"], "después");

  // Lines behind a [DONE] in the last piece are never handled.
  EXPECT_EQ(error_of(read({"data: [DONE]\n" + sse_event(text_event({"x"}, "STOP"))})), kStreamIncomplete);
}

TEST(StreamReader, FailuresHaveTheirTexts) {
  // This event would be a complete answer by itself, so only the check for the error member can
  // make it fail.
  json both = text_event({"x"}, "STOP");
  both["error"] = {{"code", 500}};
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string_view error;
    GenerationFailure code;
  };
  using enum GenerationFailure;
  // An empty data line is a failure and not a blank line to skip. An error member counts by being
  // there, even with the value null. The last row has no line feed, so the limit has to apply to
  // bytes that are still waiting for one.
  const Case cases[] = {
      {"an empty data line", {"data: \n"}, kStreamInvalid, Failed},
      {"a payload that is not JSON", {"data: {\"a\":\n"}, kStreamInvalid, Failed},
      {"a line that is not UTF-8", {"id: \xff\n"}, kStreamInvalidUtf8, Failed},
      {"an error member wins over candidates", {sse_event(both)}, kStreamServiceError, ServiceError},
      {"an error member of any value", {sse_event(json{{"error", nullptr}})}, kStreamServiceError, ServiceError},
      {"text without a finish reason", {sse_event(text_event({"texto"}))}, kStreamIncomplete, Incomplete},
      {"a finish reason without text or calls", {sse_event(text_event({}, "SAFETY"))}, kStreamIncomplete, Incomplete},
      {"an empty body", {}, kStreamIncomplete, Incomplete},
      {"a line past the waiting limit", {std::string(kStreamLineLimit + 1, 'x')}, kStreamOverLimit, Failed},
  };
  for (const auto& c : cases) {
    const Reading run = read(c.pieces);
    ASSERT_FALSE(run.result.has_value()) << c.name;
    EXPECT_EQ(run.result.error(), (GenerationError{c.code, std::string(c.error)})) << c.name;
  }
}

// An event is read as its whole value would be: of two equal keys the later wins, at every
// level, and only the first candidate counts.
TEST(StreamReader, RepeatedMembersKeepTheLaterOneAtEveryLevel) {
  // An empty finish_reason marks a row whose event yields no usable finish reason. Such a run must
  // end as incomplete, and only its error is compared. The other rows are compared by content,
  // number of parts and finish reason.
  const struct {
    const char* name;
    std::string event;
    std::string content;
    std::size_t parts;
    std::string finish_reason;
    std::string model_version;
  } cases[] = {
      {"candidates twice",
       R"({"candidates":[{"content":{"parts":[{"text":"a"}]},"finishReason":"X"}],)"
       R"("candidates":[{"content":{"parts":[{"text":"b"},{"text":"c"}]},"finishReason":"STOP"}]})",
       "bc", 2, "STOP", ""},
      {"content and parts twice",
       R"({"candidates":[{"content":{"parts":[{"text":"a"}],"parts":[{"text":"b"}]},)"
       R"("content":{"parts":[{"text":"c"}],"role":"model"},"finishReason":"STOP"}]})",
       "c", 1, "STOP", ""},
      {"a later member that is not a text does not count",
       R"({"candidates":[{"content":{"parts":[{"text":"a"}]},"finishReason":"STOP","finishReason":7}],)"
       R"("modelVersion":"v1","modelVersion":null})",
       "", 0, "", ""},
      {"only the first candidate",
       R"({"candidates":[{"content":{"parts":[{"text":"a"}]},"finishReason":"STOP"},)"
       R"({"content":{"parts":[{"text":"b"}]},"finishReason":"OTHER"}],"modelVersion":"v2"})",
       "a", 1, "STOP", "v2"},
      {"a first candidate that is not an object",
       R"({"candidates":["x",{"content":{"parts":[{"text":"b"}]},"finishReason":"STOP"}],"modelVersion":"v3"})",
       "", 0, "", "v3"},
      {"parts that are not objects are kept as they are",
       R"({"candidates":[{"content":{"parts":[1,{"text":"a","text":"b"},null]},"finishReason":"STOP"}]})",
       "b", 3, "STOP", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row gets this second event, so the expected content ends in "z" and there is one part
    // more: "bc" with 2 parts becomes "bcz" with 3.
    const std::string last = sse_event(text_event({"z"}));  // text, so a finish reason alone can end
    Reading run = read({"data: " + c.event + "\n\n", last});
    // In the row with "STOP" and then 7, the later value wins although it is not a text, so the
    // event has no finish reason. The row whose first candidate is a string ends here too, since
    // the second candidate is not used in its place.
    if (c.finish_reason.empty()) {
      EXPECT_EQ(error_of(run), kStreamIncomplete);
      continue;
    }
    ASSERT_TRUE(run.result.has_value()) << run.result.error().text;
    EXPECT_EQ((*run.result)["content"], c.content + "z");
    EXPECT_EQ((*run.result)["parts"].size(), c.parts + 1);
    EXPECT_EQ((*run.result)["finish_reason"], c.finish_reason);
    EXPECT_EQ((*run.result)["model_version"], "fake-model-001");  // the last event's
  }
  // The model version of the event that carried one last, and a later null one does not clear it.
  Reading run = read({"data: {\"modelVersion\":\"v1\"}\n",
                      "data: {\"modelVersion\":\"v2\",\"modelVersion\":null}\n",
                      "data: " + std::string(R"({"candidates":[{"content":{"parts":[{"text":"a"}]},"finishReason":"STOP"}]})") + "\n"});
  ASSERT_TRUE(run.result.has_value()) << run.result.error().text;
  // Within the second event the null replaces "v2", so that event has no version at all and "v1"
  // from the first one stays. The third event names none.
  EXPECT_EQ((*run.result)["model_version"], "v1");
}

// The result's parts are those of the events' whole values, but thoughts, in their order: the
// next round sends them back, so their text in a request is the same byte for byte, whatever
// form the service wrote them in. Consecutive text parts stay apart.
TEST(StreamReader, PartsAreThoseOfTheEventsWholeValues) {
  // Each row holds raw event texts, because building them with json would already normalise the
  // escapes, repeated keys and white space that are being tested.
  const struct {
    const char* name;
    std::vector<std::string> events;
  } cases[] = {
      {"text parts with thought signatures and a thought between them",
       {R"({"candidates":[{"content":{"parts":[{"text":"a","thoughtSignature":"c2ln"},)"
        R"({"text":"pienso","thought":true,"thoughtSignature":"eA=="},{"text":"b"}]}}]})",
        R"({"candidates":[{"content":{"parts":[{"text":"c"}]},"finishReason":"STOP"}]})"}},
      {"function calls between text parts",
       {R"({"candidates":[{"content":{"parts":[{"text":"antes"},)"
        R"({"functionCall":{"name":"leer","args":{"ruta":"a.txt","n":1.0,"m":-0,"k":1e2}},"thoughtSignature":"cw=="},)"
        R"({"text":"después"}]},"finishReason":"STOP"}]})"}},
      {"texts with escapes, canonical and not",
       {R"({"candidates":[{"content":{"parts":[{"text":"l\u00ednea\n\"cita\" \/ \\ \t\u0001 \ud83d\ude00"},)"
        R"({"text":"ya \u00e1 en su forma: á \n"},{"text":"di \"hola\""},{"text":"barra \\"},{"text":""}]},)"
        R"("finishReason":"STOP"}]})"}},
      {"parts written with white space, keys out of order and repeated",
       {R"({"candidates":[{"content":{"parts":[ { "thoughtSignature" : "eg==", "text" : "a" } ,)"
        R"({"text":"x","text":"y"},{"thought":true,"thought":false,"text":"z"},{"text":"w","thought":true,"thought":1}]},)"
        R"("finishReason":"STOP"}]})"}},
      {"parts that are not objects and nested values",
       {R"({"candidates":[{"content":{"parts":[1,"dos",null,[{"b":1,"a":[true]}],{"inlineData":{"data":"AAE=","mimeType":"image/png"}},{"text":"t"}]},)"
        R"("finishReason":"STOP"}]})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> pieces;
    json expected = json::array();
    std::vector<json> messages;
    for (const auto& event : c.events) {
      pieces.push_back("data: " + event + "\n\n");
      // The expected parts come from parsing the whole event with the records reader, so the rows
      // need no expected values written by hand.
      const json whole = records::json_value_from_text(event).value();
      for (const json& part : whole["candidates"][0]["content"]["parts"]) {
        // Only the boolean true drops a part. In the row with repeated keys, a thought of true and
        // then false is kept, and so is true and then 1, because json does not treat the number 1
        // as equal to true.
        if (part.is_object() && part.contains("thought") && part["thought"] == true) continue;
        expected.push_back(part);
        // Parts that are not objects, or have no text, belong to the result but are never sent to
        // the sink.
        if (part.is_object() && part.contains("text") && part["text"].is_string()) messages.push_back({{"text", part["text"]}});
      }
    }
    Reading run = read(pieces);
    ASSERT_TRUE(run.result.has_value()) << run.result.error().text;
    EXPECT_EQ(run.messages, messages);
    // The dumps show differences that the == of json hides: 1 and 1.0 are equal as values but are
    // written differently, and the next request needs the same bytes.
    EXPECT_EQ((*run.result)["parts"].dump(), expected.dump());
    EXPECT_TRUE(records::json_value_equal((*run.result)["parts"], expected));
  }
}

// The failures of a data line: its bytes are checked as UTF-8 first, then as JSON, within the
// records reader's nesting budget of 127 levels (the event's own included).
TEST(StreamReader, DataLinesFailAsUtf8FirstThenAsJson) {
  // The event has six levels of its own around the arrays: event, candidates, candidate, content,
  // parts and part. With 121 arrays that makes 127, which is allowed; with 122 it makes 128.
  const auto nested_part = [](int arrays) {
    return "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\",\"x\":" + std::string(arrays, '[') +
           std::string(arrays, ']') + "}]},\"finishReason\":\"STOP\"}]}\n";
  };
  EXPECT_TRUE(read({nested_part(121)}).result.has_value());
  // The third row is broken in both ways and must report the UTF-8 failure, which fixes the order
  // of the checks. The surrogate row has well-formed lead and continuation bytes, but UTF-8 does
  // not allow the code point they give.
  const struct {
    const char* name;
    std::string line;
    std::string_view error;
  } cases[] = {
      {"invalid UTF-8 inside a text", "data: {\"a\":\"\xC3\x28\"}\n", kStreamInvalidUtf8},
      {"invalid UTF-8 outside the texts", "data: {\"a\":1}\xFF\n", kStreamInvalidUtf8},
      {"invalid UTF-8 in a payload that is not JSON either", "data: {\xFF\n", kStreamInvalidUtf8},
      {"a surrogate written as UTF-8", "data: \"\xED\xA0\x80\"\n", kStreamInvalidUtf8},
      {"valid UTF-8 that is not JSON", "data: {\"á\":}\n", kStreamInvalid},
      {"one level too deep", nested_part(122), kStreamInvalid},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(read({c.line})), c.error) << c.name;
}

TEST(StreamReader, TheBodyAndLineLimitsAreCheckedBeforeAPiecesLines) {
  const std::string done = sse_event(text_event({"ok"}, "STOP"));
  // Returns exactly the given number of bytes as lines that the reader skips, and needs at least
  // 1. The loop leaves between 1 and 6 bytes for the last line: for 20 it adds three lines of 6,
  // then one "x" and a line feed.
  auto filler = [](std::size_t bytes) {
    std::string text;
    while (text.size() + 6 < bytes) text += ": pad\n";
    text += std::string(bytes - text.size() - 1, 'x') + "\n";
    return text;
  };
  // 4 MiB in all passes; one byte more does not.
  std::vector<std::string> exact;
  // The size of the closing event is counted from the start, so that the body ends exactly on the
  // limit once that event is added.
  std::size_t total = done.size();
  // Each filler stays below the 1 MiB limit for waiting bytes, so only the body limit can fail
  // here. With 4194304 bytes allowed, four fillers fit, and the strict comparison leaves at least
  // one byte for the last.
  while (total + 1'000'000 < kStreamBodyLimit) {
    exact.push_back(filler(1'000'000));
    total += 1'000'000;
  }
  exact.push_back(filler(kStreamBodyLimit - total));
  exact.push_back(done);
  EXPECT_TRUE(read(exact).result.has_value());
  // A lone line feed is a blank line that would otherwise be skipped, so the failure can only come
  // from the size.
  exact.back() += "\n";
  EXPECT_EQ(error_of(read(exact)), kStreamOverLimit);

  // The waiting buffer: a line of exactly 1 MiB passes, a longer one or a larger piece of short
  // lines does not.
  EXPECT_TRUE(read({std::string(kStreamLineLimit - 1, 'x') + "\n", done}).result.has_value());
  // The piece is made of short lines but fills the buffer to exactly 1 MiB. With one byte more, as
  // in the last check, it fails although no single line is long: the size is checked before any
  // line is taken out.
  EXPECT_TRUE(read({filler(kStreamLineLimit), done}).result.has_value());
  EXPECT_EQ(error_of(read({std::string(kStreamLineLimit + 1, 'x')})), kStreamOverLimit);
  EXPECT_EQ(error_of(read({filler(kStreamLineLimit + 1)})), kStreamOverLimit);
}

TEST(StreamReader, StatusTextsAndTheirCodes) {
  using enum GenerationFailure;
  // Only 429 has a code of its own for waiting. 401, 403 and 404 are Failed, which the retry rules
  // do not try again, while the remaining statuses are Refused, which they do. Each text ends with
  // the status in brackets, even where the sentence already names it.
  const struct {
    long status;
    GenerationFailure code;
    std::string text;
  } cases[] = {
      {401, Failed, "Google rechazó ADC (HTTP 401). Reconecta tu cuenta. [HTTP 401]"},
      {403, Failed, "Google denegó acceso al modelo o proyecto (HTTP 403). [HTTP 403]"},
      {404, Failed,
       "Modelo no disponible en este proyecto o región (HTTP 404). Selecciona otro modelo. [HTTP 404]"},
      {429, RateLimited, "Cuota de Google temporalmente agotada (HTTP 429). Reintenta solo cuando lo decidas. [HTTP 429]"},
      {204, Refused, "Google rechazó la solicitud; no se reintentó. [HTTP 204]"},
      {400, Refused, "Google rechazó la solicitud; no se reintentó. [HTTP 400]"},
      {503, Refused, "Google rechazó la solicitud; no se reintentó. [HTTP 503]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(generation_status_failure(c.status), (GenerationError{c.code, c.text})) << c.status;
    // The text function must agree with the failure built for the same status, so that callers of
    // either show the same words.
    EXPECT_EQ(generation_status_text(c.status), c.text) << c.status;
  }
}

}  // namespace
}  // namespace kavro::vertex
