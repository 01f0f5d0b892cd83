// The files an objective asks for: the verbs, the twelve-word window, the trimming and the
// preparation of the words.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/objective_files.hpp"

namespace kavro::agent {
namespace {

using Files = std::vector<std::string>;

Files requested(std::string_view objective) { return objective_requested_output_files(objective_words(objective)); }

TEST(ObjectiveFiles, NamesFollowingAVerb) {
  const struct {
    std::string_view objective;
    Files files;
  } cases[] = {
      {"Guarda el resumen en informe.md", {"informe.md"}},
      {"Exporta los datos a 'ventas.xlsx'.", {"ventas.xlsx"}},
      {"Guárdalo en informe.md", {}},  // folded to guardalo, not a verb
      {"Save: notes.txt", {"notes.txt"}},
      {"crea un informe.md y genera una tabla.csv", {"informe.md", "tabla.csv"}},
      {"crea y guarda informe.md", {"informe.md", "informe.md"}},
      {"write Informe.MD", {"informe.md"}},
      {"write informe.markdown and informe.doc", {}},
      {"write .md", {}},
      {"write (report.svg)", {"report.svg"}},
      {"write {report.svg}", {}},
      {"generate «datos.pdf»", {}},  // guillemets are not trimmed
      {"«Generate» [datos.pdf];", {"datos.pdf"}},
      {"ESCRIBE\tel\u00a0archivo\nfinal.docx", {"final.docx"}},
      {"Exportar: \"deck.pptx\", luego crear `grafico.svg`", {"deck.pptx", "grafico.svg"}},
      {"informe.md guardar", {}},  // a name before the verb does not count
      {"saved report.md", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(requested(c.objective), c.files) << c.objective;
}

TEST(ObjectiveFiles, TheWindowIsTwelveWords) {
  const auto with_gap = [](int gap) {
    std::string objective = "guarda";
    for (int i = 0; i < gap; ++i) objective += " palabra";
    return objective + " final.md";
  };
  EXPECT_EQ(requested(with_gap(11)), Files{"final.md"});  // the twelfth word after the verb
  EXPECT_EQ(requested(with_gap(12)), Files{});           // the thirteenth
  // The search goes on from the word after the verb, so a later verb still names the file.
  EXPECT_EQ(requested("guarda a b c d e f g h i j k escribe final.md"), Files{"final.md"});
}

TEST(ObjectiveFiles, WordsAreLowerCasedFoldedAndSplitAtUnicodeWhiteSpace) {
  EXPECT_EQ(objective_words("  GUARDA\u2003Él  Ñandú\u00e7\n"), (std::vector<std::string>{"guarda", "el", "ñandu\u00e7"}));
  EXPECT_EQ(objective_words("àáâãä èéêë ìíîï òóôõö ùúûü"),
            (std::vector<std::string>{"aaaaa", "eeee", "iiii", "ooooo", "uuuu"}));
  EXPECT_TRUE(objective_words(" \t\r\n\v\f").empty());
}

}  // namespace
}  // namespace kavro::agent
