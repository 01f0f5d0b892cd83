/*
 * Checks the channel that leaves out a replacement when the window already shows the same text.
 * The channel has to follow what the window holds through words, resets and replacements, and
 * count only messages that were delivered. The tests compare both the messages that get through
 * and the text a window would build from them.
 */
#include "vertex/events/shown_text_sink.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;

// The window's answer text built from the messages it got, as the page builds it.
std::string window_text(const std::vector<json>& got) {
  std::string text;
  for (const json& message : got) {
    if (message.value("stream_reset", false)) text.clear();
    if (message.contains("stream_replace")) text = message["stream_replace"].get<std::string>();
    if (message.contains("text")) text += message["text"].get<std::string>();
  }
  return text;
}

TEST(ShownTextChannelTest, AReplacementIsSentOnlyWhenItChangesWhatTheWindowShows) {
  struct Case {
    const char* what;
    std::vector<json> sent;
    std::vector<std::size_t> dropped;  // the places of the messages that do not reach the window
  };
  const json final_answer = {{"stream_replace", "Hola, mundo."}};
  // In the first row "Hola, " and "mundo." add up to the final answer, so message 2 is dropped.
  // Trailing spaces, a reset or later words make the texts differ, and the replacement is sent.
  // One that also carries a stage is sent even with equal text, since dropping it would lose the
  // stage.
  const Case cases[] = {
      {"the streamed answer replaced by itself", {{{"text", "Hola, "}}, {{"text", "mundo."}}, final_answer}, {2}},
      {"the answer cleaned up at the end", {{{"text", "Hola, mundo.  "}}, final_answer}, {}},
      {"a reset after the streamed words", {{{"text", "Hola, mundo."}}, {{"stream_reset", true}}, final_answer}, {}},
      {"a replacement with no word streamed", {final_answer}, {}},
      {"an empty replacement of nothing", {{{"stream_replace", ""}}}, {0}},
      {"the same replacement twice", {final_answer, final_answer}, {1}},
      {"a replacement carrying more than its text",
       {{{"text", "Hola, mundo."}}, {{"stream_replace", "Hola, mundo."}, {"stage", "Listo"}}}, {}},
      {"a reset and a piece in one message",
       {{{"text", "Hola"}}, {{"stream_reset", true}, {"text", "Hola, mundo."}}, final_answer}, {2}},
      {"a replacement then words after it", {final_answer, {{"text", " Adiós."}}, final_answer}, {}},
  };
  for (const Case& c : cases) {
    std::vector<json> got;
    // A new channel per row, because it remembers the shown text and would carry it into the next
    // case.
    const EventChannel channel = shown_text_channel(EventChannel([&](const json& message) -> EventDelivery {
      got.push_back(message);
      return {};
    }));
    std::vector<json> expected;
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      EXPECT_TRUE(channel.deliver(c.sent[i])) << c.what;
      if (std::ranges::find(c.dropped, i) == c.dropped.end()) expected.push_back(c.sent[i]);
    }
    EXPECT_EQ(got, expected) << c.what;
    // Whatever is left out, the window ends with the text every message would have given it.
    EXPECT_EQ(window_text(got), window_text(c.sent)) << c.what;
  }
}

TEST(ShownTextChannelTest, AMessageTheWindowDidNotGetIsNotTakenAsShown) {
  bool closed = true;
  std::vector<json> got;
  const EventChannel channel = shown_text_channel(EventChannel([&](const json& message) -> EventDelivery {
    if (closed) return std::unexpected(std::string("Canal cerrado"));
    got.push_back(message);
    return {};
  }));
  // The send fails, so "Hola" must not be remembered as shown. Otherwise the equal replacement
  // that follows would be dropped and the window would stay empty.
  EXPECT_FALSE(channel.deliver({{"text", "Hola"}}));
  closed = false;
  ASSERT_TRUE(channel.deliver({{"stream_replace", "Hola"}}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (json{{"stream_replace", "Hola"}}));
}

}  // namespace
}  // namespace kavro::vertex
