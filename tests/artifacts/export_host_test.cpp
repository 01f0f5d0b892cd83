// Exports through the real command host (build/kavro-host), as the window drives them: targets
// refused at submission with the output gate's codes, approved exports writing new documents that
// real readers open, a mission whose stage exports a Word document, and a chat turn in which the
// model's export becomes the delivered document with its chat text.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "artifacts/document_readers.hpp"
#include "host/consented_chat.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

namespace kavro::artifacts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HostOptions;
using testing::HostSession;
using testing::TempDir;

// Handed to the host as now_ms in both seam strings below, so a run does not depend on today's
// date.
constexpr std::uint64_t kNow = 1'800'000'000'000;

json request(const std::string& id, const std::string& cmd, json args) {
  return json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

// One shape serves agent_run, a mission stage and the model's function call. The text is Markdown,
// JSON or plain text, depending on the capability.
json proposal(const std::string& capability, const std::string& path, const std::string& text) {
  return json{{"capability", capability}, {"path", path}, {"text", text}, {"query", ""}};
}

// Only submits: the reply holds either an operation waiting under "ok" or a refusal code under
// "error". The conversation is fixed to chat-1, so a test must create and scope that chat first.
json run(const std::string& id, const std::string& capability, const std::string& path, const std::string& text) {
  return request(id, "agent_run",
                 {{"id", "chat-1"}, {"proposal", proposal(capability, path, text)}, {"onEvent", {{"$channel", id}}}});
}

// Takes the whole reply of run and approves the operation it names. Pass a successful reply only,
// because indexing a const json by a missing key is undefined behaviour in nlohmann.
json decide(const std::string& id, const json& operation) {
  return request(id, "agent_decide", {{"id", "chat-1"}, {"operation", operation["ok"]["id"]}, {"decision", "approve"}});
}

// Blank paragraphs are printed too, so the indexes and array comparisons in the tests count them.
constexpr const char* kReadParagraphs = R"(
import docx, json, sys
print(json.dumps([p.text for p in docx.Document(sys.argv[1]).paragraphs]))
)";

class ExportHostTest : public ::testing::Test {
 protected:
  // The seams travel as one JSON string in the environment: "pick" supplies the working folder and
  // "dialogs" the answers to prompts, so no person is needed during a run.
  HostOptions options(const json& dialogs) const {
    HostOptions host{home_.path(), {}, std::chrono::milliseconds(180'000)};
    host.environment["KAVRO_TEST_SEAMS"] = json{{"pick", {folder_.string()}}, {"dialogs", dialogs}, {"now_ms", kNow}}.dump();
    return host;
  }

  TempDir home_;
  TempDir work_;
  // Must stay declared after work_, since members are initialised in declaration order and this
  // one reads work_.path(). The canonical form matters because the output gate refuses a root
  // reached through a link.
  fs::path folder_ = fs::canonical(work_.path());
};

TEST_F(ExportHostTest, ApprovedExportsWriteNewDocumentsAndBadTargetsAreRefusedAtSubmission) {
  // The gate creates no folders, so "out" has to exist before the first export. The file notes.txt
  // serves as a parent that is not a folder.
  fs::create_directories(folder_ / "out");
  testing::write_file(folder_ / "notes.txt", "x");
  HostSession host(options(json::array()));
  ASSERT_TRUE(host.call(request("n", "vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}})).contains("ok"));
  ASSERT_TRUE(host.call(request("s", "agent_scope", {{"id", "chat-1"}})).contains("ok"));

  // Each row breaks one rule: upper-case extension, name starting with a dot, a denied word in the
  // name, a chart that is not .svg, a file used as a folder, and a folder that does not exist. The
  // codes start with DOCX even for other formats.
  const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
      {"export_docx", "out/a.DOCX", "DOCX_EXTENSION_REQUIRED"},
      {"export_xlsx", "out/.t.xlsx", "DOCX_PATH_DENIED"},
      {"export_pptx", "out/password-deck.pptx", "DOCX_PATH_DENIED"},
      {"export_chart", "chart.png", "DOCX_EXTENSION_REQUIRED"},
      {"export_pdf", "notes.txt/x.pdf", "DOCX_PARENT_DIRECTORY_REQUIRED"},
      {"export_docx", "missing/a.docx", "LINK_DENIED"},
  };
  for (const auto& [capability, path, code] : refused) {
    // A reply without "error" yields an empty string here, so a target accepted by mistake fails
    // the comparison and does not throw.
    EXPECT_EQ(host.call(run("bad", capability, path, "texto")).value("error", ""), code) << capability << " " << path;
  }

  const std::string text = "# Informe de ventas\n\nEl trimestre cerró con **1.234** unidades.\n- Norte crece\n";
  const json docx = host.call(run("d", "export_docx", "out/informe.docx", text));
  ASSERT_EQ(docx["ok"]["status"], "PENDING") << docx.dump();
  // A second proposal for the same new file waits beside the first; only one can create it.
  const json twin = host.call(run("d2", "export_docx", "out/informe.docx", "# Otro"));
  ASSERT_EQ(twin["ok"]["status"], "PENDING") << twin.dump();
  const json written = host.call(decide("a", docx));
  ASSERT_EQ(written["ok"]["status"], "COMPLETED") << written.dump();
  const json& receipt = written["ok"]["result"];
  EXPECT_EQ(receipt["path"], "out/informe.docx");
  EXPECT_EQ(receipt["readback"], "MATCH");
  EXPECT_EQ(receipt["integrity"], "ZIP_CRC_AND_XML_VERIFIED");
  // Kept to check the reported size now, and later to prove that the failed twin left the file
  // untouched.
  const std::string bytes = testing::read_file(folder_ / "out" / "informe.docx");
  EXPECT_EQ(receipt["bytes"], bytes.size());
  const json paragraphs = json::parse(testing::python(kReadParagraphs, {(folder_ / "out" / "informe.docx").string()}));
  EXPECT_EQ(paragraphs[0], "Informe de ventas");
  // Index 2, not 1: the blank line after the heading is a paragraph of its own. The asterisks
  // around 1.234 became formatting and are not in the text.
  EXPECT_EQ(paragraphs[2], "El trimestre cerró con 1.234 unidades.");

  // The twin passed submission while the file was still absent, so the clash shows only when it is
  // written. The command itself succeeds, and the failure is carried in the operation's status and
  // result.
  const json second = host.call(decide("a2", twin));
  EXPECT_EQ(second["ok"]["status"], "FAILED") << second.dump();
  EXPECT_EQ(second["ok"]["result"]["error"], "DOCX_CREATE_DENIED_OR_ALREADY_EXISTS");
  EXPECT_EQ(testing::read_file(folder_ / "out" / "informe.docx"), bytes);
  // With the file on disk, submission already refuses the same target, with a sentence at the top
  // level in place of a failed operation.
  EXPECT_EQ(host.call(run("d3", "export_docx", "out/informe.docx", text)).value("error", ""),
            "El artefacto ya existe; no se sobrescribirá");

  // A path longer than the PDF worker's title limit is cut for the title, not refused.
  const std::string long_folder(200, 'd');
  // The relative path comes to 200 + 1 + 60 + 4 = 265 characters, while each component stays under
  // the usual Linux limit of 255 bytes, so the file system accepts it.
  fs::create_directories(folder_ / long_folder);
  const std::string pdf_path = long_folder + "/" + std::string(60, 'n') + ".pdf";
  struct Export {
    std::string capability;
    std::string path;
    std::string text;
    std::string format;
  };
  // Workbook, deck and chart take their content as JSON, the PDF as plain text. In the chart,
  // labels and values pair up by position: Norte 700, Sur 534.
  const Export exports[] = {
      {"export_xlsx", "out/tabla.xlsx", R"({"columns":["Región","Unidades"],"rows":[["Norte",700],["Sur",534]]})", "XLSX"},
      {"export_pptx", "out/deck.pptx", R"({"title":"Ventas","slides":[{"title":"Resumen","paragraphs":["Norte crece"]}]})",
       "PPTX"},
      {"export_chart", "out/ventas.svg", R"({"title":"Ventas","labels":["Norte","Sur"],"values":[700,534]})", "SVG"},
      {"export_pdf", pdf_path, "Informe de ventas\n\nEl trimestre cerró con 1.234 unidades.", "PDF"},
  };
  for (const Export& e : exports) {
    const json proposed = host.call(run("e", e.capability, e.path, e.text));
    ASSERT_EQ(proposed["ok"]["status"], "PENDING") << proposed.dump();
    const json done = host.call(decide("ea", proposed));
    ASSERT_EQ(done["ok"]["status"], "COMPLETED") << done.dump();
    EXPECT_EQ(done["ok"]["result"]["format"], e.format);
    // These four formats report a different integrity value from the Word export above, which
    // names its ZIP and XML checks.
    EXPECT_EQ(done["ok"]["result"]["integrity"], "GENERATOR_VALIDATED_AND_FILE_READBACK");
    EXPECT_EQ(testing::read_file(folder_ / e.path).size(), done["ok"]["result"]["bytes"]) << e.path;
  }
  EXPECT_NE(testing::pdf_text(folder_ / pdf_path).find("1.234 unidades"), std::string::npos);

  // A writer's refusal is the failed operation's text, and nothing is written.
  const json formula = host.call(run("f", "export_xlsx", "out/formula.xlsx", R"({"columns":["A"],"rows":[["=1+1"]]})"));
  // The path is fine, so the proposal is accepted. The cell "=1+1" is refused only after approval,
  // when the workbook is to be written.
  const json failed = host.call(decide("fa", formula));
  EXPECT_EQ(failed["ok"]["status"], "FAILED") << failed.dump();
  EXPECT_EQ(failed["ok"]["result"]["error"], "XLSX_FORMULA_INPUT_DENIED");
  EXPECT_FALSE(fs::exists(folder_ / "out" / "formula.xlsx"));
  EXPECT_EQ(host.finish(), 0);
}

TEST_F(ExportHostTest, AMissionStageExportsAWordDocument) {
  // One "yes" is queued here because this test switches to Automatic mode; the approval test above
  // passes an empty list and decides each operation itself.
  HostSession host(options(json::array({"yes"})));
  ASSERT_TRUE(host.call(request("n", "vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}})).contains("ok"));
  ASSERT_TRUE(host.call(request("s", "agent_scope", {{"id", "chat-1"}})).contains("ok"));
  const json mode = host.call(request("m", "agent_mode", {{"id", "chat-1"}, {"mode", "Automatic"}, {"confirmed", true}}));
  ASSERT_TRUE(mode.contains("ok")) << mode.dump();
  // A stage that has not run yet: no operation is attached, and with no dependencies it can start
  // at once.
  const json stage = {{"id", "word"},
                      {"dependencies", json::array()},
                      {"proposal", proposal("export_docx", "resumen.docx", "# Resumen\n\nTodo verificado.")},
                      {"operation", nullptr},
                      {"status", "CREATED"}};
  const json made = host.call(
      request("p", "mission_create", {{"id", "chat-1"}, {"objective", "Entregar el resumen"}, {"steps", json::array({stage})}}));
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  // The reply already carries the final status, so the document can be read straight afterwards.
  // No agent_decide is sent in this test.
  const json ran = host.call(request("r", "mission_run", {{"id", "chat-1"}, {"mission", made["ok"]["id"]}}));
  ASSERT_EQ(ran["ok"]["status"], "COMPLETED") << ran.dump();
  const json paragraphs = json::parse(testing::python(kReadParagraphs, {(folder_ / "resumen.docx").string()}));
  // Comparing the whole array also proves that nothing follows the last paragraph; the empty entry
  // is the blank line of the Markdown.
  EXPECT_EQ(paragraphs, json::array({"Resumen", "", "Todo verificado."}));
  EXPECT_EQ(host.finish(), 0);
}

// Control goes from the user's message to the fake model, which answers with a function call; the
// host runs the export, returns its result to the model and receives the closing text, from which
// the chat summary is drawn.
TEST_F(ExportHostTest, AChatTurnThatAsksForAFileDeliversTheExportWithItsChatText) {
  ::kavro::testing::write_consented_chat(home_.path(), "chat-1");

  const std::string document = "# Ventas del trimestre\n\nEl trimestre cerró con 1.234 unidades vendidas.\n";
  peers::CloudFake fake(vertex::configured_identity().principal);
  fake.peer().enqueue("generate",
                      peers::model_stream({peers::model_chunk(
                          {peers::call_part("kavro_operation", proposal("export_docx", "ventas.docx", document))}, "STOP", 40)}));
  // Served only to a request that contains a functionResponse, so the closing text cannot be used
  // up before the host has reported the export's result.
  fake.peer().enqueue_matching("generate", peers::body_contains("functionResponse"),
                               peers::model_stream({peers::model_chunk({peers::text_part(document)}, "STOP", 60)}));
  HostOptions host_options = options(json::array({"yes"}));
  ::kavro::testing::use_test_credentials(host_options);
  // Replaces the string set by options(), because a JSON text cannot be extended in place. Folder,
  // dialogs and time must therefore be repeated beside the host map that leads to the fake.
  host_options.environment["KAVRO_TEST_SEAMS"] =
      json{{"hosts", fake.host_map_entries()}, {"pick", {folder_.string()}}, {"dialogs", {"yes"}}, {"now_ms", kNow}}.dump();
  HostSession host(host_options);
  // No "new" command comes first: the chat was written into the home folder before the host
  // started.
  ASSERT_TRUE(host.call(request("s", "agent_scope", {{"id", "chat-1"}})).contains("ok"));
  ASSERT_TRUE(host.call(request("m", "agent_mode", {{"id", "chat-1"}, {"mode", "Automatic"}, {"confirmed", true}}))
                  .contains("ok"));
  const json answer = host.call(request("send", "vertex_send",
                                        {{"id", "chat-1"},
                                         {"message", "Crea un documento Word con las ventas del trimestre"},
                                         {"onEvent", {{"$channel", "ev"}}},
                                         {"locale", "es"}}));
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(host.finish(), 0);

  const json paragraphs = json::parse(testing::python(kReadParagraphs, {(folder_ / "ventas.docx").string()}));
  EXPECT_EQ(paragraphs[0], "Ventas del trimestre");
  const json& presentation = answer["ok"]["presentation"];
  ASSERT_TRUE(presentation.is_object()) << answer.dump();
  EXPECT_EQ(presentation["mode"], "VERIFIED_OFFICE_ARTIFACT_WITH_CHAT_SUMMARY");
  EXPECT_EQ(presentation["explicit_file_requested"], true);
  // The document has fewer than 80 characters, far below this threshold, so the case covers a
  // delivery by explicit request and not one by length.
  EXPECT_EQ(presentation["threshold_characters"], 12000);
  const std::string summary = presentation.value("chat_summary", "");
  EXPECT_NE(summary.find("El trimestre cerró con 1.234 unidades vendidas."), std::string::npos) << summary;
  // This sentence is not in the model's text, so the host adds it. The wording is the same for a
  // single file.
  EXPECT_NE(summary.find("1 archivos escritos con lectura posterior y hash coincidentes."), std::string::npos) << summary;
}

}  // namespace
}  // namespace kavro::artifacts
