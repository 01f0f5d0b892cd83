/*
 * Checks the two sinks that turn a model's streamed messages into the document panel's deltas and
 * resets. Both keep text in shared buffers while they forward to the page's channel; on a reset
 * the writer starts its text again, and the design sink also sends the finished sections back to
 * the panel.
 */
#include "vertex/events/document_sinks.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/poison.hpp"
#include "support/recorded_events.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using kavro::testing::poison;
using kavro::testing::RecordedEvents;

json delta(const std::string& text) { return json{{"document_delta", json{{"id", "document-7"}, {"text", text}}}}; }
const json kReset{{"document_reset", json{{"id", "document-7"}}}};

TEST(DocumentSinksTest, TheWriterTurnsStreamedTextIntoThePanelsMessages) {
  RecordedEvents page;
  auto document = std::make_shared<SharedText>();
  const EventChannel writer = document_writer_sink("document-7", document, page.channel());
  const json status{{"kind", "status"}, {"stage", "Escribiendo"}};
  // The last message has both a reset and text, and the text wins: it goes out as a delta with no
  // reset and is appended, so the buffer holds "Dos" + " tres".
  for (const json& message : {json{{"text", "Uno "}}, json{{"stream_reset", true}}, json{{"text", "Dos"}}, status,
                              json{{"stream_reset", true}, {"text", " tres"}}}) {
    EXPECT_TRUE(on_event_channel_send(writer, message));
  }
  EXPECT_EQ(page.messages(), (std::vector<json>{delta("Uno "), kReset, delta("Dos"), status, delta(" tres")}));
  EXPECT_EQ(*document->lock(), "Dos tres");

  // With its text unusable the writer still feeds the panel.
  poison(*document);
  EXPECT_TRUE(on_event_channel_send(writer, json{{"text", "!"}}));
  EXPECT_EQ(page.messages().back(), delta("!"));
}

TEST(DocumentSinksTest, TheDesignRestoresFinishedSectionsAfterAReset) {
  RecordedEvents page;
  auto section = std::make_shared<SharedText>();
  // so_far holds the finished sections and section only the one being written. A reset empties
  // section, clears the panel and sends so_far again as one delta.
  auto so_far = std::make_shared<SharedText>(std::string("# Informe\n\nSección 1.\n\n"));
  const EventChannel design = document_design_sink("document-7", section, so_far, page.channel());
  EXPECT_TRUE(on_event_channel_send(design, json{{"text", "Sección 2 a medias"}}));
  EXPECT_TRUE(on_event_channel_send(design, json{{"stream_reset", true}}));
  EXPECT_EQ(page.messages(),
            (std::vector<json>{delta("Sección 2 a medias"), kReset, delta("# Informe\n\nSección 1.\n\n")}));
  EXPECT_EQ(*section->lock(), "");

  // Without readable finished text the reset still goes through, followed by an empty delta.
  poison(*so_far);
  EXPECT_TRUE(on_event_channel_send(design, json{{"stream_reset", true}}));
  EXPECT_EQ(page.messages().back(), delta(""));

  // The result is that of the last send.
  page.refuse("Canal cerrado");
  EXPECT_EQ(on_event_channel_send(design, json{{"text", "x"}}), std::unexpected(std::string("Canal cerrado")));
}

}  // namespace
}  // namespace kavro::vertex
