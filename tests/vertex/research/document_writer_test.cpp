/*
 * Runs write_document against a scripted peer and compares the finished text, the messages
 * streamed to the panel and the requests that were sent. A test queues its model answers first,
 * then calls write_document with job(), and finally reads the fixture's records. The cases follow
 * a document through continuation after a cut, finishing with a title, a failed call and a broken
 * stream. The last test covers the notice that stands in for an unfinished document.
 */
#include "vertex/research/document_writer.hpp"

#include <gtest/gtest.h>

#include "vertex/research/research_texts.hpp"
#include "writer_fixture.hpp"

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

json delta(std::string text) { return {{"document_delta", {{"id", "document-1"}, {"text", std::move(text)}}}}; }
json start() { return {{"document_start", {{"id", "document-1"}, {"title", "Riego"}}}}; }

class DocumentWriterTest : public WriterFixture {
 protected:
  // The title "Riego" matters to the finishing step: it becomes the "# Riego" heading when the
  // model's text has none of its own.
  DocumentJob job() {
    return {access(), json::array({content_record("user", "¿Cómo riego?")}), "Un plan de riego", "document-1",
            "Riego", events_.channel()};
  }
};

TEST_F(DocumentWriterTest, ContinuesAfterCutsUpToFourCallsAndStreamsIntoThePanel) {
  // The pieces end in a space because they are joined exactly as received; trimming each one would
  // run the words together. The token counts differ so that the sum, 10 + 20 + 30 + 40 = 100,
  // shows that all four calls were added.
  fake_.peer().enqueue("generate", text_answer("# Riego\n\nUno ", "MAX_TOKENS", 10));
  fake_.peer().enqueue("generate", text_answer("dos ", "MAX_TOKENS", 20));
  fake_.peer().enqueue("generate", text_answer("tres ", "MAX_TOKENS", 30));
  fake_.peer().enqueue("generate", text_answer("cuatro", "STOP", 40));
  auto written = write_document(job());
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(written->text, "# Riego\n\nUno dos tres cuatro");
  EXPECT_EQ(written->tokens, 100u);
  EXPECT_EQ(messages(), (std::vector<json>{start(), delta("# Riego\n\nUno "), delta("dos "), delta("tres "),
                                           delta("cuatro")}));

  const auto contents = sent_contents();
  ASSERT_EQ(contents.size(), 4u);
  const std::string prompt = std::string(texts::kDocumentAsk) + "Riego" + std::string(texts::kDocumentAskRules) +
                             std::string(texts::kBlueprintStyleText) + std::string(texts::kDocumentAskClose) +
                             "Un plan de riego";
  EXPECT_EQ(contents[0], json::array({content_record("user", "¿Cómo riego?"), content_record("user", prompt)}));
  // Every continuation adds two entries, the model's partial text and the request to go on, so the
  // fourth call carries 2 + 3 * 2 = 8.
  EXPECT_EQ(contents[3].size(), 8u);
  EXPECT_EQ(contents[3][6], content_record("model", "tres "));
  EXPECT_EQ(contents[3][7], content_record("user", texts::kDocumentContinue));
  const json body = json::parse(fake_.peer().received("generate")[0].body);
  EXPECT_EQ(body["generationConfig"]["maxOutputTokens"], 32'768);
  EXPECT_EQ(body["generationConfig"]["thinkingConfig"]["thinkingLevel"], "LOW");
}

TEST_F(DocumentWriterTest, AFourthCutEndsTheWriting) {
  for (int i = 0; i < 4; ++i) fake_.peer().enqueue("generate", text_answer("p" + std::to_string(i), "MAX_TOKENS"));
  // This fifth answer must stay in the queue; a call too many would show up in both the text and
  // the call count.
  fake_.peer().enqueue("generate", text_answer("nunca"));
  auto written = write_document(job());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->text, "# Riego\n\np0p1p2p3");
  EXPECT_EQ(fake_.peer().received("generate").size(), 4u);
}

TEST_F(DocumentWriterTest, FinishesTheTextWithATitleOnlyWhereItLacksOne) {
  struct Case {
    const char* name;
    std::string answer;
    std::string text;
  };
  // The fence has to come off before the title check, otherwise "# Guía" would not be seen as the
  // first line and a second title would be added. A blank answer gets no title, so callers can
  // still tell that nothing was written.
  const std::vector<Case> cases{
      {"own title kept", "\n# Otro título\n\nCuerpo\n", "# Otro título\n\nCuerpo"},
      {"paragraph gets the title", "Primero, el tubo.", "# Riego\n\nPrimero, el tubo."},
      {"fenced markdown unwrapped", "```markdown\n# Guía\n\nPasos largos del riego\n```", "# Guía\n\nPasos largos del riego"},
      {"empty stays empty", "  \n ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.peer().enqueue("generate", text_answer(c.answer));
    auto written = write_document(job());
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->text, c.text);
  }
}

TEST_F(DocumentWriterTest, AFailedCallEndsWithTheDriversErrorAfterTheStart) {
  fake_.peer().enqueue("generate", peers::status_answer(403, R"({"error":{"code":403}})"));
  auto written = write_document(job());
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().find("HTTP 403"), std::string::npos) << written.error();
  // The start is sent before the model call, so a refused call still leaves it on the panel, with
  // no text after it.
  EXPECT_EQ(messages(), std::vector<json>{start()});
}

TEST_F(DocumentWriterTest, AnInterruptedStreamResetsThePanelAndKeepsOnlyTheRepeat) {
  const std::vector<json> events{peers::model_chunk({peers::text_part("Texto perdido ")}),
                                 peers::model_chunk({peers::text_part("y más")}, "STOP")};
  const std::string first_event = peers::sse_event(events[0]);
  // The break comes eight bytes into the second event. The first event is therefore complete and
  // already streamed, while "y más" never arrives; the reset must withdraw the text shown before
  // the repeat begins.
  fake_.peer().enqueue("generate", peers::stream_dropped_after(events, first_event.size() + 8));
  fake_.peer().enqueue("generate", text_answer("# Riego\n\nBueno"));
  auto written = write_document(job());
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(written->text, "# Riego\n\nBueno");
  std::vector<json> panel;
  for (const json& m : messages()) {
    // Messages of other kinds are left out, so the comparison depends only on the order of start,
    // text and reset.
    if (m.contains("document_start") || m.contains("document_delta") || m.contains("document_reset")) panel.push_back(m);
  }
  EXPECT_EQ(panel, (std::vector<json>{start(), delta("Texto perdido "), {{"document_reset", {{"id", "document-1"}}}},
                                      delta("# Riego\n\nBueno")}));
}

TEST(PartialDocumentNoticeTest, ReplacesTheContentOnlyWhenTextWasProduced) {
  const json message{{"content", "viejo"}, {"role", "assistant"}, {"unfinished_document_characters", 99}};
  EXPECT_EQ(partial_document_notice(message, ""), message);
  const json notice = partial_document_notice(message, "añb");
  EXPECT_EQ(notice["content"], std::string(texts::kPartialDocumentOpening) + "añb" +
                                   std::string(texts::kPartialDocumentClosing));
  // The count is in characters, not bytes: "añb" has three characters but four bytes in UTF-8. It
  // also replaces the old value of 99.
  EXPECT_EQ(notice["unfinished_document_characters"], 3);
  EXPECT_EQ(notice["role"], "assistant");
}

}  // namespace
}  // namespace kavro::vertex::research
