/*
 * Checks the document assembled from what was already written plus one quoted excerpt per page
 * read. Each excerpt sits under a heading that links to its page, and the table covers whitespace,
 * repeated pages, long texts and escaping.
 */
#include "vertex/research/kept_findings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavro::vertex::research {
namespace {

TEST(KeptFindingsTest, TheWrittenPartThenEachPageReadWithItsSource) {
  // The text is 514 characters and its last space comes before the run of x. The cut goes back to
  // that space, so the ellipsis directly follows "tres." and no x remains.
  const std::string long_text = "Uno dos tres. " + std::string(500, 'x');
  struct Case {
    const char* label;
    std::string written;
    std::vector<ReadSourceEntry> sources;
    std::string expected;
  };
  // An empty title falls back to the address. For a repeated address the first text wins, so "Otra
  // vez." never appears. Titles and excerpts get backslashes before brackets, while addresses get
  // percent codes, such as %28 for a parenthesis.
  const std::vector<Case> cases = {
      {"two pages after the headings written",
       "# Riego\n\n## Parte 1\n\n",
       {{"https://a.example/guia", "Guía a", "El goteo ahorra\n\n un 40%  de agua."},
        {"https://b.example/b", "", "Goteros de 2 litros."}},
       "# Riego\n\n## Parte 1\n\n## Hallazgos de las páginas leídas\n\n"
       "### [Guía a](https://a.example/guia)\n\n> El goteo ahorra un 40% de agua.\n\n"
       "### [https://b.example/b](https://b.example/b)\n\n> Goteros de 2 litros."},
      {"no page read leaves what was written", "# Riego\n\nTexto", {}, "# Riego\n\nTexto"},
      {"a page without text and a page read twice are left out",
       "# Riego",
       {{"https://a.example/", "A", "  \n"}, {"https://b.example/", "B", "Uno."}, {"https://b.example/", "B", "Otra vez."}},
       "# Riego\n\n## Hallazgos de las páginas leídas\n\n### [B](https://b.example/)\n\n> Uno."},
      {"a long page is cut after a word",
       "# R",
       {{"https://a.example/", "A", long_text}},
       "# R\n\n## Hallazgos de las páginas leídas\n\n### [A](https://a.example/)\n\n> Uno dos tres.…"},
      {"what the web sent cannot make links or markup",
       "# R",
       {{"https://a.example/x y(1)<b>", "[Pulsa](javascript:x)", "# Título\n[enlace](https://mal.example) *negrita* `código` <img>"}},
       "# R\n\n## Hallazgos de las páginas leídas\n\n"
       "### [\\[Pulsa\\](javascript:x)](https://a.example/x%20y%281%29%3Cb%3E)\n\n"
       "> # Título \\[enlace\\](https://mal.example) \\*negrita\\* \\`código\\` \\<img>"},
  };
  for (const Case& c : cases) EXPECT_EQ(document_with_findings(c.written, c.sources), c.expected) << c.label;
}

}  // namespace
}  // namespace kavro::vertex::research
