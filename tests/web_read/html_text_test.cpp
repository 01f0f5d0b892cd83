// HTML made into text in one scan: dropped elements, word breaks, struck text and references.
#include "web_read/html_text.hpp"

#include <gtest/gtest.h>

namespace kavro::web_read {
namespace {

TEST(HtmlToText, TagsBreakWordsAndDroppedElementsVanish) {
  struct Case {
    std::string html;
    std::string text;
  };
  // A script ends at the first closing tag, even inside a quoted string, so the rest of that
  // string shows as text. An unclosed style drops everything to the end, as does a "<" with no ">"
  // after it. The svg match is by prefix, so svgx is dropped too. References are decoded after
  // tags are removed, which lets an escaped b tag survive as literal text.
  const Case cases[] = {
      {"<p>Hola</p><p>mundo</p>", "Hola mundo"},
      {"a<br>b", "a b"},
      {"foo<b>bar</b>", "foo bar"},
      {"  uno \t\n dos  ", "uno dos"},
      {"<SCRIPT>x()</SCRIPT>visible", "visible"},
      {"antes<script>var a='</script>';</script>después", "antes'; después"},
      {"texto<style>p{}", "texto"},
      {"a < b", "a"},
      {"<s>viejo</s> nuevo", "[SOURCE_STRUCK_OUT_TEXT] viejo [END_SOURCE_STRUCK_OUT_TEXT] nuevo"},
      {"<del datetime=x>a</del >b<STRIKE>c", "[SOURCE_STRUCK_OUT_TEXT] a [END_SOURCE_STRUCK_OUT_TEXT] b [SOURCE_STRUCK_OUT_TEXT] c"},
      {"<span>a</span><strong>b</strong></ s>c", "a b c"},
      {"<svgx>dibujo</svg>fin<noscript>sin</noscript>", "fin"},
      {"&lt;b&gt;negrita&lt;/b&gt;", "<b>negrita</b>"},
      {"<!-- comentario -->texto", "texto"},
      {"<a title=\"x>y\">enlace</a>", "y\">enlace"},  // the tag ends at its first ">"
      {"&nbsp;a", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

TEST(HtmlEntities, NumericReferencesAreCheckedAndNamedOnesDecodedInOrder) {
  struct Case {
    std::string text;
    std::string decoded;
  };
  // A plus sign before the digits is accepted and a minus is not. Surrogates and numbers past
  // U+10FFFF stay as written. Decoded output is not decoded again, so an escaped ampersand
  // followed by "lt;" stops at "&lt;". Names need lower case and their semicolon.
  const Case cases[] = {
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#+65;", "A"},
      {"&#-65;", "&#-65;"},
      {"&#x;", "&#x;"},
      {"&#;", "&#;"},
      {"&#123456789;", "&#123456789;"},
      {"&#xD800;", "&#xD800;"},
      {"&#233;", "é"},
      {"&amp;amp;", "&amp;"},
      {"&amp;lt;", "&lt;"},
      {"&quot;&apos;&LT;&lt", "\"'&LT;&lt"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_html_entities(c.text), c.decoded) << c.text;
}

TEST(HtmlTitle, TheFirstCompleteTitleCleanedAndCut) {
  // The named accent stays undecoded while the numeric one becomes é.
  EXPECT_EQ(html_page_title("<title>  Caf&eacute; &amp; t&#233;  </title>"), "Caf&eacute; & té");
  EXPECT_EQ(html_page_title("<TITLE lang=es>Uno\n  dos</TITLE><title>otro</title>"), "Uno dos");
  EXPECT_EQ(html_page_title("<title>" + std::string(250, 'x') + "</title>")->size(), 200u);
  EXPECT_EQ(html_page_title("<title>" + std::string(250, 'x') + "</title>")->size(), 200u);
  std::string accented;
  // The cut counts characters, not bytes: é takes two bytes in UTF-8, so 200 of them are 400
  // bytes.
  for (int i = 0; i < 250; ++i) accented += "é";
  EXPECT_EQ(*html_page_title("<title>" + accented + "</title>"), accented.substr(0, 400));
  for (const char* none : {"<title></title>", "<title>   </title>", "<title>sin fin", "<p>sin título</p>"}) {
    EXPECT_EQ(html_page_title(none), std::nullopt) << none;
  }
}

}  // namespace
}  // namespace kavro::web_read
