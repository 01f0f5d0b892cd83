/*
 * Checks how latex_to_plain_text turns math between dollar signs, and br tags, into plain
 * characters, by comparing whole output strings. One test runs a table of short inputs; the other
 * passes several lines at once, because a code fence decides whether the lines after it are
 * rewritten.
 */
#include "vertex/evidence/latex_plain_text.hpp"

#include <gtest/gtest.h>

namespace kavro::vertex::verdict {
namespace {

// A subscript in braces becomes ordinary digits, so $x_{10}$ gives x10, while the bare digit in
// $H_2O$ becomes a subscript character. Amounts such as $5 y $10 must keep their dollar signs.
TEST(LatexPlainText, InlineMathBecomesPlainCharacters) {
  struct Case {
    const char* text;
    const char* plain;
  };
  const Case cases[] = {
      {"El área es $x^2 \\cdot y$ m", "El área es x² · y m"},
      {"$\\text{Total} \\geq 10\\%$", "Total ≥ 10%"},
      {"$H_2O$ y $CO_3$", "H₂O y CO₃"},
      {"$x_{10}$", "x10"},
      {"$x_{3}$", "x3"},
      {"$a \\le b$, $c \\times d \\approx e \\pm 1$", "a ≤ b, c × d ≈ e ± 1"},
      {"$10\\,000^{3}$", "10 000³"},
      {"Cuesta $5 y $10", "Cuesta $5 y $10"},
      {"$a_b c$", "$a_b c$"},
      {"$$x^2$$", "$x²$"},
      {"$\\text{sin cierre \\geq$", "textsin cierre ≥"},
      // A command is rewritten only as a whole word; \left and \right go.
      {"$\\left( x \\right)$", "( x )"},
      {"$\\leftarrow \\geqslant$", "leftarrow geqslant"},
      {"a<br>b", "a; b"},
      {"a<br/>b<br />c<BR>d", "a; b; c<BR>d"},
      {"a<br>b $x^2$ c<br>d", "a<br>b x² c; d"},
      {"Precio: $ 3", "Precio: $ 3"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(latex_to_plain_text(c.text), c.plain) << c.text;
}

TEST(LatexPlainText, FencedCodeStaysAsItIs) {
  EXPECT_EQ(latex_to_plain_text("antes $x^2$\n```bash\necho $HOME_2 $x^2$<br>\n```\ndespués $y^3$<br>\r\n"),
            "antes x²\n```bash\necho $HOME_2 $x^2$<br>\n```\ndespués y³; \r\n");
  // An indented fence counts; one never closed keeps every later line.
  EXPECT_EQ(latex_to_plain_text("  ```\n$x^2$\n"), "  ```\n$x^2$\n");
  // Tildes do not open a fence here, so the line between them is still converted.
  EXPECT_EQ(latex_to_plain_text("~~~\n$x^2$\n~~~"), "~~~\nx²\n~~~");
}

}  // namespace
}  // namespace kavro::vertex::verdict
