// The chat file preview on a real authorised folder: what each kind of file shows, every refusal
// by its text, and what an operation's output shows while it is the file the operation wrote.
#include "chat_preview/chat_file_preview.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/pinned_clock.hpp"
#include "intake/office_package.hpp"
#include "pdf_processing/pdf_fixtures.hpp"
#include "records/record_table.hpp"
#include "support/temp_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/digest.hpp"

namespace kavro::chat_preview {
namespace {

namespace fs = std::filesystem;
using flow_control::PinnedClock;
using nlohmann::json;
using testing::TempDir;
using testing::write_file;

class ChatFilePreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(work_.path()).string();
    runtime_ = flow_control::agent_journal_restore(private_.path(), clock_);
    grant(root_);
  }
  void grant(const std::string& root) {
    ASSERT_TRUE(flow_control::agent_grant_permission(*runtime_, "chat-1", root, agent::Mode::Ask).has_value());
  }
  fs::path at(const std::string& relative) const { return fs::path(root_) / relative; }
  // The preview as the side panel reads it.
  std::expected<json, std::string> preview(const std::string& path, std::optional<std::string> operation = {},
                                           const std::string& chat = "chat-1") {
    auto shown = agent_read_chat_file(*runtime_, chat, operation, path, pdf_runtime_);
    if (!shown) return std::unexpected(shown.error());
    return records::to_json_value(*shown);
  }
  std::string error_of(const std::string& path) {
    auto shown = preview(path);
    return shown ? "shown: " + shown->dump().substr(0, 80) : shown.error();
  }
  // An operation as the agent records it once it has run.
  std::string record(const std::string& capability, const std::string& path, json result,
                     const std::string& status = "COMPLETED", const std::string& chat = "chat-1",
                     std::optional<std::string> root = std::nullopt) {
    auto state = runtime_->journal_state.lock();
    agent::Operation operation;
    operation.id = "op-" + std::to_string(state->journal.operations.size());
    operation.conversation = chat;
    operation.proposal = {capability, path, "", capability == "web_read" ? "https://example.org/" : ""};
    operation.status = records::OperationStatusText::from_text(status);
    if (capability != "web_read") operation.root = root.value_or(root_);
    operation.result = std::move(result);
    state->journal.operations.push_back(operation);
    return operation.id;
  }

  TempDir private_;
  TempDir work_;
  std::string root_;
  std::shared_ptr<PinnedClock> clock_ = std::make_shared<PinnedClock>(1'800'000'000'000);
  std::shared_ptr<flow_control::AgentRuntime> runtime_;
  pdf_processing::PdfRuntime pdf_runtime_ = testing::built_runtime();
};

TEST_F(ChatFilePreviewTest, EachFormatIsShownWithItsKindAndCoverage) {
  write_file(at("notes.MD"), "# Notas\n\nUno *dos*.\n");
  write_file(at("datos.csv"), "a,b\n1,2\n");
  write_file(at("grafico.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  write_file(at("informe.docx"),
             intake::testing::zip_package({{"word/document.xml", intake::testing::docx_body({"Ventas del año"})}}));
  testing::make_pdf(at("informe.pdf"), {"Ventas del trimestre"});
  write_file(at("limite.txt"), std::string(kPreviewByteLimit, 'a'));

  struct Case {
    std::string path;
    std::string kind;
    std::string coverage;  // empty: the PDF worker's own mark
    std::string holds;
  };
  const Case cases[] = {
      {"notes.MD", "markdown", "COMPLETE_BOUNDED_FILE_READ", "# Notas\n\nUno *dos*.\n"},
      {"datos.csv", "text", "COMPLETE_BOUNDED_FILE_READ", "a,b\n1,2\n"},
      {"grafico.svg", "text", "COMPLETE_BOUNDED_FILE_READ", "<svg xmlns"},
      {"informe.docx", "text", "BOUNDED_PRIMARY_OFFICE_PARTS_ONLY", "Ventas del año"},
      {"informe.pdf", "text", "", "Ventas del trimestre"},
      {"limite.txt", "text", "COMPLETE_BOUNDED_FILE_READ", "aaaa"},
  };
  for (const auto& c : cases) {
    auto shown = preview(c.path);
    ASSERT_TRUE(shown.has_value()) << c.path << ": " << shown.error();
    EXPECT_EQ(shown->size(), 5u) << c.path;
    EXPECT_EQ((*shown)["kind"], c.kind) << c.path;
    if (!c.coverage.empty()) {
      EXPECT_EQ((*shown)["coverage"], c.coverage) << c.path;
    }
    EXPECT_TRUE((*shown)["coverage"].is_string()) << c.path;
    EXPECT_NE((*shown)["text"].get<std::string>().find(c.holds), std::string::npos) << c.path;
    EXPECT_EQ((*shown)["sha256"], common::sha256_hex(testing::read_file(at(c.path)))) << c.path;
    EXPECT_EQ((*shown)["title"], c.path);
  }
}

TEST_F(ChatFilePreviewTest, RefusalsNameWhatIsWrongWithTheFile) {
  write_file(at("grande.txt"), std::string(kPreviewByteLimit + 1, 'a'));
  write_file(at("grande.pdf"), std::string(kPreviewByteLimit + 1, 'a'));
  write_file(at("imagen.png"), "\x89PNG");
  write_file(at("README"), "hola");
  write_file(at("latin1.txt"), "acci\xF3n");
  write_file(at("clave.txt"), "-----BEGIN PRIVATE KEY-----\nMII\n");
  write_file(at("roto.docx"), "no es un zip");
  write_file(at("falso.pdf"), "no es un pdf");
  write_file(at("doble.txt"), "x");
  ASSERT_EQ(::link(at("doble.txt").c_str(), at("doble-2.txt").c_str()), 0);
  fs::create_directory(at("carpeta.md"));
  ASSERT_EQ(::mkfifo(at("tubo.txt").c_str(), 0600), 0);
  fs::create_symlink(at("README"), at("enlace.txt"));
  fs::create_symlink(at("borrado.txt"), at("colgante.txt"));
  fs::create_directory(at("notas"));
  fs::create_symlink(at("notas"), at("atajo"));
  TempDir outside;
  write_file(outside / "fuera.txt", "x");

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"grande.txt", "Vista previa limitada a 1 MB; usa un procesador compatible para archivos mayores"},
      {"grande.pdf", "Vista previa limitada a 1 MB; usa un procesador compatible para archivos mayores"},
      {"imagen.png", "Vista previa no disponible para este formato"},
      {"README", "Vista previa no disponible para este formato"},
      {"latin1.txt", "Vista previa requiere texto UTF-8"},
      {"clave.txt", "Contenido sensible bloqueado"},
      {"roto.docx", "Documento Office inválido"},
      {"doble.txt", "Archivo con enlaces múltiples bloqueado"},
      {"carpeta.md", "Se requiere un archivo regular"},
      {"tubo.txt", "Se requiere un archivo regular"},
      {"", "Ruta de archivo ausente"},
      {"enlace.txt", "LINK_DENIED"},
      {"colgante.txt", "LINK_DENIED"},
      {"atajo/falta.txt", "LINK_DENIED"},
      {"borrado.txt", "El archivo ya no existe."},
      {"notas/falta.txt", "El archivo ya no existe."},
      {"sin-carpeta/falta.txt", "El archivo ya no existe."},
      {"README/falta.txt", "El archivo ya no existe."},
      {"../" + fs::path(outside.path()).filename().string() + "/fuera.txt", "PATH_DENIED"},
  };
  for (const auto& [path, error] : cases) EXPECT_EQ(error_of(path), error) << path;
  // The PDF's own code comes back unchanged.
  EXPECT_TRUE(error_of("falso.pdf").starts_with("PDF_")) << error_of("falso.pdf");
}

// Granting the folder stops the chat's earlier work, and so does a stop; neither cancels a PDF
// preview asked for afterwards.
TEST_F(ChatFilePreviewTest, AnEarlierStopDoesNotCancelAPdfPreview) {
  testing::make_pdf(at("acta.pdf"), {"Acta de la reunión"});
  for (int round = 0; round < 2; ++round) {
    auto shown = preview("acta.pdf");
    ASSERT_TRUE(shown.has_value()) << round << ": " << shown.error();
    EXPECT_NE((*shown)["text"].get<std::string>().find("Acta de la reunión"), std::string::npos);
    flow_control::agent_stop(*runtime_, std::nullopt);
  }
}

TEST_F(ChatFilePreviewTest, AFolderPreviewNeedsTheChatsLiveGrant) {
  write_file(at("a.txt"), "x");
  EXPECT_TRUE(preview("a.txt").has_value());
  EXPECT_EQ(preview("a.txt", std::nullopt, "chat-2").error(), "Selecciona la carpeta del archivo en este chat");
  clock_->set(clock_->unix_time_ms() + flow_control::kGrantDurationMs);
  EXPECT_EQ(preview("a.txt").error(), "Selecciona la carpeta del archivo en este chat");
  grant(root_);
  EXPECT_TRUE(preview("a.txt").has_value());
}

TEST_F(ChatFilePreviewTest, AnOperationShowsItsOwnOutputWhileItIsUnchanged) {
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"3\"/></svg>";
  write_file(at("grafico.svg"), svg);
  write_file(at("salida.md"), "# Hecho\n");
  write_file(at("otro.txt"), "otro");
  const std::string chart = record("export_chart", "grafico.svg", {{"sha256", common::sha256_hex(svg)}});
  const std::string written = record("write_file", "salida.md", {{"sha256", common::sha256_hex("# Hecho\n")}});
  const std::string unhashed = record("read_file", "otro.txt", {{"text", "otro"}});

  auto shown = preview("otro.txt", chart);
  ASSERT_TRUE(shown.has_value()) << shown.error();
  EXPECT_EQ(*shown, (json{{"coverage", "GENERATED_DATA_CHART_READBACK"},
                          {"kind", "image_svg"},
                          {"sha256", common::sha256_hex(svg)},
                          {"text", common::base64_encode(svg)},
                          {"title", "grafico.svg"}}));
  auto note = preview("otro.txt", written);
  ASSERT_TRUE(note.has_value()) << note.error();
  EXPECT_EQ((*note)["title"], "salida.md");
  EXPECT_EQ((*note)["kind"], "markdown");
  EXPECT_TRUE(preview("", unhashed).has_value());  // a result without a digest is not compared

  write_file(at("salida.md"), "# Editado\n");
  EXPECT_EQ(preview("", written).error(), "El archivo cambió desde el resultado observado");

  TempDir other;
  const std::string elsewhere = record("write_file", "salida.md", {}, "COMPLETED", "chat-1", fs::canonical(other.path()).string());
  const std::string listing = record("list_files", "", {{"files", json::array()}});
  const std::string waiting = record("write_file", "salida.md", {}, "DISPATCHED");
  const std::string foreign = record("write_file", "salida.md", {}, "COMPLETED", "chat-2");
  const std::vector<std::pair<std::string, std::string>> refused = {
      {elsewhere, "Archivo fuera del alcance autorizado"},
      {listing, "Archivo fuera del alcance autorizado"},
      {waiting, "Resultado no disponible para esta conversación"},
      {foreign, "Resultado no disponible para esta conversación"},
      {"op-none", "Resultado no disponible para esta conversación"},
  };
  for (const auto& [operation, error] : refused) {
    auto answer = preview("otro.txt", operation);
    EXPECT_EQ(answer ? "shown" : answer.error(), error) << operation;
  }
}

TEST_F(ChatFilePreviewTest, AWebReadIsShownFromItsResultWithoutAFolder) {
  const std::string page(400, 'p');
  const std::string read = record("web_read", "", {{"text", page}, {"url", "https://example.org/"}, {"sha256", "abc"}});
  const std::string bare = record("web_read", "", {{"text", "solo texto"}, {"coverage", 3}});
  const std::string empty = record("web_read", "", {{"error", "Fuente HTTP 404"}});
  const std::string secret = record("web_read", "", {{"text", "token ghp_abcdef"}});
  const std::string huge = record("web_read", "", {{"text", std::string(kPreviewByteLimit + 1, 'p')}});
  clock_->set(clock_->unix_time_ms() + flow_control::kGrantDurationMs);  // the folder's grant has expired

  EXPECT_EQ(preview("ignorado.txt", read).value_or(json()),
            (json{{"coverage", nullptr}, {"kind", "text"}, {"sha256", "abc"}, {"text", page}, {"title", "https://example.org/"}}));
  EXPECT_EQ(preview("", bare).value_or(json()),
            (json{{"coverage", nullptr}, {"kind", "text"}, {"sha256", nullptr}, {"text", "solo texto"}, {"title", nullptr}}));
  EXPECT_EQ(preview("", empty).error(), "Contenido de fuente no disponible");
  EXPECT_EQ(preview("", secret).error(), "Contenido fuera de límites");
  EXPECT_EQ(preview("", huge).error(), "Contenido fuera de límites");
}

TEST(ChatFilePreviewJournalTest, AnUnreadableJournalRefusesEveryPreview) {
  TempDir storage;
  write_file(storage / "agent-r7.json", "garbage");
  auto runtime = flow_control::agent_journal_restore(storage.path(), std::make_shared<PinnedClock>(1));
  auto shown = agent_read_chat_file(*runtime, "chat-1", std::nullopt, "a.txt", testing::built_runtime());
  EXPECT_EQ(shown.error(), "Registro R7 ilegible; original preservado");
}

}  // namespace
}  // namespace kavro::chat_preview
