/*
 * Checks how a text is cut into segments for reading aloud and how Markdown becomes plain spoken
 * lines. Two cutters are covered: voice_fragment_select takes a stretch of a given text, and
 * live_text_cut decides how far a reply that is still growing may be read. Both work with offsets
 * from the start of the text, so the end of one segment can serve as the start of the next. The
 * Markdown functions are checked on whole texts and on single lines. The tests call plain
 * functions with tables of cases and share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vertex/voice/segment_selection.hpp"
#include "vertex/voice/speech_text.hpp"

namespace kavro::vertex::voice {
namespace {

// `length` characters of "x" with `marks` placed at their positions.
std::string text_with(std::size_t length, const std::vector<std::pair<std::size_t, std::string>>& marks) {
  // Marks are placed from the last to the first, so a replacement longer than one character would
  // not shift the positions still to come. This needs `marks` in ascending order.
  std::string text(length, 'x');
  for (auto it = marks.rbegin(); it != marks.rend(); ++it) text.replace(it->first, 1, it->second);
  return text;
}

TEST(VoiceFragmentSelectTest, CutsAtTheBestBreakWithinTheWindow) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t offset;
    std::uint64_t next_offset;
    bool done;
  };
  // The window is 640 characters from the offset. A sentence or clause cut falls right after its
  // mark ("." at 499 gives 500), a word cut after the space (600 gives 601). A sentence end at 150
  // is too early and loses to the comma at 399. From 60, the 640 characters left just fit, so done
  // is true. With "ñ" the rest from 61 is 640 characters but 641 bytes, which shows that bytes are
  // not what is counted.
  const std::vector<Case> cases{
      {"the later of two sentence ends", text_with(1000, {{299, "."}, {300, " "}, {499, "."}, {500, " "}}), 0, 500, false},
      {"a clause when the only sentence end is too early", text_with(1000, {{149, "."}, {150, " "}, {399, ","}, {400, " "}}),
       0, 400, false},
      {"a word break keeps its space", text_with(1000, {{99, " "}, {600, " "}}), 0, 601, false},
      {"no break at all: the whole window", std::string(700, 'x'), 0, 640, false},
      {"the rest fits the window", std::string(700, 'x'), 60, 700, true},
      {"counted in characters", std::string(700, 'x') + "ñ", 61, 701, true},
      {"from an offset", text_with(1500, {{899, "!"}, {900, "\n"}}), 600, 900, false},
      {"a sentence end before the threshold is only a word break", text_with(1000, {{100, "?"}, {101, " "}}), 0, 102,
       false},
      {"the longest text", std::string(262'144, 'a'), 262'000, 262'144, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fragment = voice_fragment_select(c.text, c.offset);
    ASSERT_TRUE(fragment) << fragment.error();
    EXPECT_EQ(fragment->next_offset, c.next_offset);
    EXPECT_EQ(fragment->done, c.done);
  }
  // The selection ends with the second "." and leaves its space to the next segment.
  auto first = voice_fragment_select(text_with(1000, {{299, "."}, {300, " "}, {499, "."}, {500, " "}}), 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text.size(), 500u);
  EXPECT_EQ(first->text.back(), '.');
}

TEST(VoiceFragmentSelectTest, RefusesTextsOutOfBoundsAndSecrets) {
  const std::string out = std::string(kFragmentOutOfBounds);
  const std::string secret = std::string(kSensitiveSegment);
  // An offset equal to the length is refused here, so a caller has to answer the end of a text
  // itself. 262,145 is one above the longest text accepted. The name of a credential field is
  // enough for a refusal, with no value after it.
  const std::vector<std::tuple<const char*, std::string, std::uint64_t, std::string>> cases{
      {"empty text", "", 0, out},
      {"offset at the end", "Hola", 4, out},
      {"offset past the end", "Hola", 9, out},
      {"one character too long", std::string(262'145, 'a'), 0, out},
      {"a token", "Usa la clave ghp_abcdef0123456789 para entrar.", 0, secret},
      {"a credential field", "El campo refresh_token vale algo.", 0, secret},
  };
  for (const auto& [name, text, offset, expected] : cases) {
    SCOPED_TRACE(name);
    auto fragment = voice_fragment_select(text, offset);
    ASSERT_FALSE(fragment);
    EXPECT_EQ(fragment.error(), expected);
  }
}

TEST(LiveTextCutTest, ReadsFinishedSentencesOnlyUntilTheReplyEnds) {
  // No value means "wait" while the reply grows, but "nothing left" once it is complete, so the
  // caller has to look at the flag as well. The cut takes the space after the mark along ("Hola. "
  // gives 6), unlike voice_fragment_select. Without a sentence end, 640 characters are released
  // and 639 still wait.
  const std::vector<std::tuple<const char*, std::string, std::uint64_t, bool, std::optional<std::uint64_t>>> cases{
      {"after the first sentence, its space included", "Hola. Estoy", 0, false, 6},
      {"a mark without the space after it waits", "Hola.", 0, false, std::nullopt},
      {"no sentence end waits", "Hola", 0, false, std::nullopt},
      {"complete: all of it", "Hola", 0, true, 4},
      {"a blank line ends a sentence", "Uno\n\nDos", 0, false, 5},
      {"a line feed before a letter does not", "Uno\nDos", 0, false, std::nullopt},
      {"nothing beyond the offset waits", "Hola. Estoy", 6, false, std::nullopt},
      {"more than the margin beyond the offset", std::string(640, 'a'), 0, false, 640},
      {"exactly the margin waits", std::string(639, 'a'), 0, false, std::nullopt},
      {"complete but nothing beyond the offset", "Hola", 4, true, std::nullopt},
      {"complete and empty", "", 0, true, std::nullopt},
  };
  for (const auto& [name, text, offset, complete, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(live_text_cut(text, offset, complete), expected);
  }
}

TEST(VoiceSegmentsSplitTest, TurnsMarkdownIntoSpokenLines) {
  // A line that lacks an end mark gets a period, and each spoken line ends with a line feed.
  // Fences, rules and table separators give no line at all, so a text of pure code becomes empty.
  // Cells are joined with ", ".
  const std::vector<std::tuple<const char*, std::string, std::string>> cases{
      {"a numbered item", "1. Primero", "Primero.\n"},
      {"four digits are not a list number", "1234. Año", "1234. Año.\n"},
      {"a bullet with a link", "- [enlace](x)", "enlace.\n"},
      {"a heading inside a quote keeps its marks", "> ## Título", "## Título.\n"},
      {"a heading", "## Título", "Título.\n"},
      {"a question keeps its mark", "¿Qué?", "¿Qué?\n"},
      {"a fenced block disappears whole", "Antes\n```js\nlet a = 1;\n```\nDespués", "Antes.\nDespués.\n"},
      {"an unclosed fence drops the rest", "Antes\n~~~\ncódigo\nmás", "Antes.\n"},
      {"a table row and its separator", "| a | b |\n|---|:-:|", "a, b.\n"},
      {"a row that ends with a mark still gets its period", "| Sí. | No |", "Sí., No.\n"},
      {"a rule", "Uno\n---\nDos", "Uno.\nDos.\n"},
      {"emphasis, code and web links", "**Mira** `esto` en https://example.com ahora",
       "Mira esto en ahora.\n"},
      {"an image keeps its label only", "Ver ![gráfico](g.png) abajo", "Ver gráfico abajo.\n"},
      {"a bullet point", "\u2022 Punto", "Punto.\n"},
      {"carriage returns and blank lines", "Uno\r\n\r\n  Dos  \r\n", "Uno.\nDos.\n"},
      {"only code: nothing to read", "```\nx\n```", ""},
  };
  for (const auto& [name, text, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(voice_segments_split(text), expected);
  }
}

TEST(MarkdownToSpeechTextTest, KeepsLabelsAndDropsLinksAndMarks) {
  EXPECT_EQ(markdown_to_speech_text("[a](b) y [c](d)"), "a y c");
  EXPECT_EQ(markdown_to_speech_text("sin [cierre y (x)"), "sin [cierre y (x)");
  // Runs of white space shrink to one space and the ends are trimmed. No period or line feed is
  // added, unlike in voice_segments_split.
  EXPECT_EQ(markdown_to_speech_text("  dos\t\tespacios\n"), "dos espacios");
  EXPECT_EQ(markdown_to_speech_text("__negrita__ <b>x</b> www.ejemplo.com HTTP://X"), "negrita bx/b");
}

}  // namespace
}  // namespace kavro::vertex::voice
