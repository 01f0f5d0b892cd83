// The request and answer tests that decide between chat and document delivery.
#include "response_delivery/delivery_decision.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace kavro::response_delivery {
namespace {

TEST(DeliveryDecisionTest, FileRequestsNeedAnActionVerbAndAFile) {
  struct Case {
    const char* request;
    bool wanted;
  };
  const Case cases[] = {
      {"Escribe el informe", false},                 // action and report noun, but no save verb
      {"Guarda el informe", true},                   // save verb and report noun
      {"Crea un archivo con esto", true},            // file noun
      {"¿Qué dice informe.docx?", false},            // names a file, no action verb
      {"Exporta esto a https://example.com/a.pdf", false},  // the address is no file name
      {"Exporta esto a resumen.pdf.", true},         // trailing full stop stripped from the token
      {"Guárdalo como notas.md", true},              // "guardalo" after folding
      {"Guárdalo.", false},                          // the dot stays inside the word
      {"GENERA el DOCUMENTO final", true},           // upper case, file noun
      {"prepara (tabla.csv)", true},                 // brackets stripped from the token
      {"resume esto", false},
      // the same asks in Portuguese and English
      {"Crie um arquivo com isto", true},
      {"Salve o relatório", true},                   // save verb and report noun, accents folded
      {"Gere uma planilha com os dados", true},
      {"Escreva o relatório", false},                // no save verb
      {"Exporte a apresentação", true},
      {"Save the report", true},
      {"Write a file with the summary", true},
      {"Write the report", false},
  };
  for (const auto& c : cases) EXPECT_EQ(explicit_file_request_detect(c.request), c.wanted) << c.request;
}

TEST(DeliveryDecisionTest, LongOrDeepResearchAnswersGoToADocument) {
  const std::string at_limit(12'000, 'a');
  EXPECT_FALSE(document_delivery_wanted("hola", at_limit, false));
  EXPECT_TRUE(document_delivery_wanted("hola", at_limit + "a", false));
  std::string accented;
  for (int i = 0; i < 12'000; ++i) accented += "é";  // 24,000 bytes, 12,000 characters
  EXPECT_FALSE(document_delivery_wanted("hola", accented, false));
  EXPECT_TRUE(document_delivery_wanted("hola", "corto", true));

  EXPECT_FALSE(document_delivery_wanted("Haz una investigación a fondo sobre X", std::string(2'500, 'a'), false));
  EXPECT_TRUE(document_delivery_wanted("Haz una investigación a fondo sobre X", std::string(2'501, 'a'), false));
  EXPECT_TRUE(document_delivery_wanted("INVESTIGACIÓN PROFUNDA", std::string(2'501, 'a'), false));
  EXPECT_FALSE(document_delivery_wanted("investigaciön profunda", std::string(2'501, 'a'), false));
  for (const char* request : {"Faça uma pesquisa aprofundada sobre X", "Uma PESQUISA A FUNDO sobre X",
                              "Investigação profunda sobre X", "An in-depth research on X", "deep research on X"}) {
    EXPECT_FALSE(document_delivery_wanted(request, std::string(2'500, 'a'), false)) << request;
    EXPECT_TRUE(document_delivery_wanted(request, std::string(2'501, 'a'), false)) << request;
  }
}

TEST(DeliveryDecisionTest, DecisionRecordAndReportDetection) {
  EXPECT_EQ(decide_delivery("Guarda el informe", "").dump(),
            R"({"document_characters":0,"explicit_file_requested":true,"mode":"DOCUMENT_WITH_CHAT_SUMMARY",)"
            R"("response_truncated":false,"summary_only_changes_visual_presentation":true,"threshold_characters":12000})");
  EXPECT_EQ(decide_delivery("hola", "ñandú").at("document_characters"), 5);

  EXPECT_TRUE(report_deliverable_detect("report", "x.txt"));
  EXPECT_TRUE(report_deliverable_detect("write_file", "docs/Informe-final.MD"));
  EXPECT_TRUE(report_deliverable_detect("write_file", "out/relatorio.md"));
  EXPECT_FALSE(report_deliverable_detect("write_file", "docs/informe.txt"));
  EXPECT_FALSE(report_deliverable_detect("export_docx", "informe.md"));
  EXPECT_FALSE(report_deliverable_detect("write_file", "notes.md"));
  EXPECT_EQ(fold_accents("ÁáãçéíóúñüÉ"), "Áaaceiouñü\xC3\x89");
}

}  // namespace
}  // namespace kavro::response_delivery
