/*
 * Checks small text helpers: a count with its noun, the added and removed lines of a diff, a
 * search for a number that stands alone, and the last name of a path. The functions are
 * independent of each other, and the tables state their edge cases by example.
 */
#include "vertex/evidence/progress_texts.hpp"

#include <gtest/gtest.h>

namespace kavro::vertex {
namespace {

// Only 1 takes the singular, so 0 is plural; the last value is the highest 64-bit unsigned number.
TEST(ProgressTexts, CountWithItsNoun) {
  EXPECT_EQ(format_count_with_noun(1, "prueba", "pruebas"), "1 prueba");
  EXPECT_EQ(format_count_with_noun(3, "prueba", "pruebas"), "3 pruebas");
  EXPECT_EQ(format_count_with_noun(0, "prueba", "pruebas"), "0 pruebas");
  EXPECT_EQ(format_count_with_noun(18446744073709551615u, "línea", "líneas"), "18446744073709551615 líneas");
}

// Any line that starts with three plus or minus signs is skipped as a header, even when it is
// content. In the third case "+" and "++" count but "+++" does not, which gives 2 and 2.
TEST(ProgressTexts, DiffLinesWithoutTheFileHeaders) {
  struct Case {
    const char* diff;
    DiffLineCounts counts;
  };
  const Case cases[] = {
      {"--- a/x.txt\n+++ b/x.txt\n@@ -1,2 +1,3 @@\n uno\n-dos\n+dos bis\n+tres\n", {2, 1}},
      {"--- a/x\r\n+++ b/x\r\n-viejo\r\n+nuevo\r\n", {1, 1}},
      {"+\n-\n++\n--\n+++\n---\n", {2, 2}},
      {"+++ añadido sin cabecera\n----- separador\n+ñ\n\n\n", {1, 0}},
      {"", {0, 0}},
      {" contexto\n\\ No newline at end of file", {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(count_diff_added_removed_lines(c.diff), c.counts) << c.diff;
}

// A digit on either side rules a match out, and so does a decimal point or comma after a digit
// just before it: 3.12 does not contain 12, yet 12.5 does. The search goes on after a rejected
// match, as in "112 y luego 12".
TEST(ProgressTexts, NumbersStandingOnTheirOwn) {
  struct Case {
    const char* text;
    const char* number;
    bool found;
  };
  const Case cases[] = {
      {"pasaron 12 pruebas", "12", true},
      {"pasaron 123 pruebas", "12", false},
      {"el valor 3.12 es", "12", false},
      {"el valor 3,12 es", "12", false},
      {"12.5 segundos", "12", true},
      {"12, 13 y 14", "12", true},
      {"fin: 12.", "12", true},
      {"112 y luego 12", "12", true},
      {"v12a", "12", true},
      {"ñ12ñ", "12", true},
      {"", "12", false},
      {"12", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(contains_standalone_number(c.text, c.number), c.found) << c.text;
}

// Both slash styles separate names, and trailing separators and "." parts are dropped. When no
// usable name is left, as in "/" or "docs/..", the whole path comes back.
TEST(ProgressTexts, FileNameOfAPath) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"/home/ana/informes/Resumen año.md", "Resumen año.md"},
      {"C:\\Users\\ana\\informe.docx", "informe.docx"},
      {"docs/mixto\\final.txt", "final.txt"},
      {"docs/capítulo/", "capítulo"},
      {"docs/./", "docs"},
      {"informe.md", "informe.md"},
      {"C:\\", "C:\\"},
      {"C:", "C:"},
      {"/", "/"},
      {"", ""},
      {"docs/..", "docs/.."},
  };
  for (const auto& c : cases) EXPECT_EQ(path_text_file_name(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace kavro::vertex
