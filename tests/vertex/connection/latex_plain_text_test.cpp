#include "vertex/connection/latex_plain_text.hpp"

#include <gtest/gtest.h>

namespace kavro::vertex {
namespace {

TEST(LatexPlainText, InlineMathBecomesPlainCharacters) {
  struct Case {
    const char* text;
    const char* plain;
  };
  const Case cases[] = {
      {"El área es $x^2 \\cdot y$ m", "El área es x² · y m"},
      {"$\\text{Total} \\geq 10\\%$", "Total ≥ 10%"},
      {"$H_2O$ y $CO_3$", "H₂O y CO₃"},
      {"$a \\le b$, $c \\times d \\approx e \\pm 1$", "a ≤ b, c × d ≈ e ± 1"},
      {"$10\\,000^{3}$", "10 000³"},
      {"Cuesta $5 y $10", "Cuesta $5 y $10"},
      {"$a_b c$", "$a_b c$"},
      // A command is rewritten only as a whole word; \left and \right go.
      {"$\\left( x \\right)$", "( x )"},
      {"a<br>b", "a; b"},
      {"a<br/>b<br />c<BR>d", "a; b; c<BR>d"},
      {"a<br>b $x^2$ c<br>d", "a<br>b x² c; d"},
      {"Precio: $ 3", "Precio: $ 3"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(latex_to_plain_text(c.text), c.plain) << c.text;
}

// What the plain form cannot carry stays for the interface to typeset, dollars included.
TEST(LatexPlainText, FormulasWithoutPlainFormStayAsWritten) {
  struct Case {
    const char* text;
    const char* plain;
  };
  const Case cases[] = {
      {"$\\frac{a}{b}$ y $x^2$", "$\\frac{a}{b}$ y x²"},
      {"$x_{10}$ y $x_{3}$", "$x_{10}$ y $x_{3}$"},
      {"$x^n$, $\\sum_{i=1}^{n} i$", "$x^n$, $\\sum_{i=1}^{n} i$"},
      {"$\\leftarrow \\geqslant$", "$\\leftarrow \\geqslant$"},
      {"$\\text{sin cierre \\geq$", "$\\text{sin cierre \\geq$"},
      {"$$x^2$$", "$$x^2$$"},
      {"$$\\bar{m} = \\frac{1}{n}\\sum_{i=1}^{n} m_i$$", "$$\\bar{m} = \\frac{1}{n}\\sum_{i=1}^{n} m_i$$"},
      {"a $$x^2$$ b $y^3$<br>c", "a $$x^2$$ b y³; c"},
      // A display block across lines: its lines stay, the text after it is rewritten again.
      {"antes $x^2$\n$$\n\\frac{a}{b} $z^2$<br>\n$$ tras $y^3$<br>\n", "antes x²\n$$\n\\frac{a}{b} $z^2$<br>\n$$ tras y³; \n"},
      {"$$ sin cierre $x^2$\n$y^2$", "$$ sin cierre $x^2$\n$y^2$"},
  };
  for (const auto& c : cases) EXPECT_EQ(latex_to_plain_text(c.text), c.plain) << c.text;
}

TEST(LatexPlainText, FencedCodeStaysAsItIs) {
  EXPECT_EQ(latex_to_plain_text("antes $x^2$\n```bash\necho $HOME_2 $x^2$<br>\n```\ndespués $y^3$<br>\r\n"),
            "antes x²\n```bash\necho $HOME_2 $x^2$<br>\n```\ndespués y³; \r\n");
  // An indented fence counts; one never closed keeps every later line.
  EXPECT_EQ(latex_to_plain_text("  ```\n$x^2$\n"), "  ```\n$x^2$\n");
  EXPECT_EQ(latex_to_plain_text("~~~\n$x^2$\n~~~"), "~~~\nx²\n~~~");
}

}  // namespace
}  // namespace kavro::vertex
