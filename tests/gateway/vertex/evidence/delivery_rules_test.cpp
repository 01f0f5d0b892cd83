/*
 * Checks how an answer is delivered: as chat text or as a document, and with or without its
 * enclosing Markdown fence. The wording of the request and the length of the text decide together,
 * and the delivery record states both. Lengths are counted in characters, not bytes, so the cases
 * use accented letters to keep the two apart. The rules are called as plain functions on strings,
 * with no shared state and no required order.
 */
#include "gateway/vertex/evidence/delivery_rules.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex::verdict {
namespace {

using nlohmann::json;

// Appends whole pieces, so a letter of several bytes is never split and `times` equals the
// character count when the piece is one character.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

// Capital É stays as it is, so case has to be handled apart from this fold. Letters outside the
// seven keep their accents, which is why "investigaciön" below does not count as a research
// request.
TEST(DeliveryRules, AccentFoldTouchesSevenLettersOnly) {
  EXPECT_EQ(fold_accents("áãçéíóú ñàâêõü É"), "aaceiou ñàâêõü É");
}

TEST(DeliveryRules, ExplicitFileRequests) {
  struct Case {
    const char* request;
    bool file;
  };
  // Neither a file name nor a verb is enough alone: asking what a document says is no request, and
  // a name inside a web address does not count. A name may be wrapped in brackets or backticks or
  // followed by a full stop.
  const Case cases[] = {
      {"Escribe el informe", false},
      {"Guarda el informe", true},
      {"Crea un archivo con esto", true},
      {"¿Qué dice informe.docx?", false},
      {"Exporta esto a https://ejemplo.com/informe.pdf", false},
      {"Exporta esto a resumen.pdf.", true},
      {"Guárdalo", false},
      {"Guárdalo en (notas.md)", true},
      {"Guárdalo.", false},
      {"GENERA UN PDF", true},
      {"Prepara la presentación en PowerPoint", false},
      {"prepare a presentation", true},
      {"Entrega el documento", true},
      {"Escribe algo sobre .csv", true},
      {"Genera `datos.CSV`", true},
      {"save it", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(explicit_file_request_detect(c.request), c.file) << c.request;
}

TEST(DeliveryRules, DocumentDeliveryByRequestAndSize) {
  // Twelve thousand characters but 24,000 bytes, so a limit measured in bytes would wrongly send
  // this text out as a document.
  const std::string at_limit = repeat("é", 12'000);
  const std::string over_limit = at_limit + "a";
  struct Case {
    const char* request;
    std::string document;
    bool forced;
    bool wanted;
  };
  // Both limits are exclusive: 12,000 characters stay in the chat and 12,001 do not, while a deep
  // research request lowers the limit to 2,500. A forced delivery or an explicit file request
  // ignores length.
  const Case cases[] = {
      {"Resume esto", at_limit, false, false},
      {"Resume esto", over_limit, false, true},
      {"Resume esto", "corto", true, true},
      {"Guarda el informe", "corto", false, true},
      {"Haz una investigación a fondo sobre X", repeat("ñ", 2'500), false, false},
      {"Haz una investigación a fondo sobre X", repeat("ñ", 2'501), false, true},
      {"INVESTIGACIÓN PROFUNDA del mercado", repeat("x", 2'501), false, true},
      {"investigaciön profunda del mercado", repeat("x", 2'501), false, false},
      {"Deep research on batteries", repeat("x", 3'000), false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(document_delivery_wanted(c.request, c.document, c.forced), c.wanted) << c.request << " " << c.document.size();
  }

  EXPECT_EQ(decide_delivery("Guarda el informe", "").dump(),
            R"({"document_characters":0,"explicit_file_requested":true,"mode":"DOCUMENT_WITH_CHAT_SUMMARY",)"
            R"("response_truncated":false,"summary_only_changes_visual_presentation":true,"threshold_characters":12000})");
  // Four characters in six bytes.
  EXPECT_EQ(decide_delivery("hola", "añoß")["document_characters"], 4u);
}

TEST(DeliveryRules, ReportOperations) {
  // The report operation counts without a path. A written file needs both a report word in its
  // name and the .md ending, in any case.
  EXPECT_TRUE(report_request_detect("report", ""));
  EXPECT_TRUE(report_request_detect("write_file", "docs/Informe-final.MD"));
  EXPECT_TRUE(report_request_detect("write_file", "RELATORIO.md"));
  EXPECT_FALSE(report_request_detect("write_file", "docs/informe.txt"));
  EXPECT_FALSE(report_request_detect("write_file", "docs/notas.md"));
  EXPECT_FALSE(report_request_detect("export_docx", "informe.md"));
}

TEST(DeliveryRules, FencedMarkdownUnwrap) {
  const std::string body = "# Título\n" + repeat("x", 91);  // 100 characters
  const std::string wrapped = "```markdown\n" + body + "\n```\n";
  struct Case {
    std::string answer;
    std::string result;
  };
  // The block must fill at least half of the answer. The wrapped text has 12 + 100 + 5 = 117
  // characters, so 83 more make 200 and the body is exactly half; with 84 it falls short and the
  // answer is kept. The body must also start with a heading, without indentation, and the last
  // fence closes the block, so an inner one stays in the result.
  const Case cases[] = {
      {wrapped + repeat("r", 83), body},
      {wrapped + repeat("r", 84), wrapped + repeat("r", 84)},
      {"```md\n" + repeat("x", 100) + "\n```", "```md\n" + repeat("x", 100) + "\n```"},
      {"~~~MD\r\n" + body + "  \r\n~~~\r\n", body},
      {"~~~MD\r\n  " + body + "  \r\n~~~\r\n", "~~~MD\r\n  " + body + "  \r\n~~~\r\n"},
      {"```md\n```", "```md\n```"},
      {"Sin bloque", "Sin bloque"},
      {"```md\n# a bastante largo\n```\nmedio\n```\n", "# a bastante largo\n```\nmedio"},
      {"```md\n# sin cierre", "```md\n# sin cierre"},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_fence_block_extract(c.answer), c.result) << c.answer;
}

}  // namespace
}  // namespace kavro::vertex::verdict
