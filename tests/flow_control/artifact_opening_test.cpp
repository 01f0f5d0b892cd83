// Opening an operation's output only while it is the file the operation wrote, on a real
// authorised folder; the desktop's opener is a recorder here.
#include "flow_control/artifact_opening.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/operations.hpp"
#include "flow_control/pinned_clock.hpp"
#include "local/path_rules.hpp"
#include "support/temp_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "operation_areas/operation_areas.hpp"

namespace kavro::flow_control {
namespace {

namespace fs = std::filesystem;
using agent::Mode;
using agent::Proposal;
using testing::TempDir;
using testing::write_file;

class ArtifactOpeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(work_.path()).string();
    runtime_ = agent_journal_restore(private_.path(), clock_);
    runtime_->operations = operation_areas::build_operation_registry().value();
    grant(root_);
  }
  void grant(const std::string& root) {
    ASSERT_TRUE(agent_grant_permission(*runtime_, "chat-1", root, Mode::Automatic).has_value());
    ASSERT_TRUE(mission_ensure_none_active(*runtime_, "chat-1").has_value());
  }
  std::string write(const std::string& path, const std::string& text, const std::string& capability = "write_file") {
    EXPECT_TRUE(mission_ensure_none_active(*runtime_, "chat-1").has_value());
    auto operation = agent_submit_proposal(*runtime_, "chat-1", Proposal{capability, path, text, ""});
    EXPECT_TRUE(operation.has_value()) << operation.error();
    EXPECT_EQ(operation.value_or(agent::Operation{}).status.text(), "COMPLETED");
    return operation.value_or(agent::Operation{}).id;
  }
  // An export recorded as the executor would record it, for a file of the given bytes.
  std::string recorded_export(const std::string& path, const std::string& bytes) {
    write_file(fs::path(root_) / path, bytes);
    auto state = runtime_->journal_state.lock();
    agent::Operation operation;
    operation.id = "op-export-" + std::to_string(state->journal.operations.size());
    operation.conversation = "chat-1";
    operation.proposal = {"export_pdf", path, "", ""};
    operation.status = records::OperationStatus::COMPLETED;
    operation.root = root_;
    operation.result = nlohmann::json{{"sha256", common::sha256_hex(bytes)}};
    state->journal.operations.push_back(operation);
    return operation.id;
  }
  std::expected<void, std::string> open(const std::string& id) {
    return agent_open_artifact(*runtime_, "chat-1", id, [this](const std::string& path) {
      opened_.push_back(path);
      return opener_answer_;
    });
  }

  TempDir private_;
  TempDir work_;
  std::string root_;
  std::shared_ptr<PinnedClock> clock_ = std::make_shared<PinnedClock>(1'000'000);
  std::shared_ptr<AgentRuntime> runtime_;
  std::vector<std::string> opened_;
  bool opener_answer_ = true;
};

TEST_F(ArtifactOpeningTest, AnUnchangedOutputIsOpenedAndAChangedOneIsNot) {
  const std::string note = write("notas.md", "# Notas\n");
  ASSERT_TRUE(open(note).has_value());
  EXPECT_EQ(opened_, std::vector<std::string>{root_ + "/notas.md"});

  write_file(fs::path(root_) / "notas.md", "# Notas editadas\n");
  EXPECT_EQ(open(note).error(), "Artefacto cambió; no se abrirá");

  const std::string large = recorded_export("grande.pdf", std::string(kOpenedArtifactByteLimit + 1, 'x'));
  EXPECT_EQ(open(large).error(), "Artefacto cambió; no se abrirá");
  const std::string fits = recorded_export("justo.pdf", std::string(kOpenedArtifactByteLimit, 'x'));
  EXPECT_TRUE(open(fits).has_value());

  const std::string linked = write("enlazado.txt", "texto\n");
  ASSERT_EQ(::link((fs::path(root_) / "enlazado.txt").c_str(), (fs::path(root_) / "otro.txt").c_str()), 0);
  EXPECT_EQ(open(linked).error(), "Archivo con enlaces múltiples bloqueado");

  const std::string piped = write("tubo.txt", "texto\n");
  fs::remove(fs::path(root_) / "tubo.txt");
  ASSERT_EQ(::mkfifo((fs::path(root_) / "tubo.txt").c_str(), 0600), 0);
  EXPECT_EQ(open(piped).error(), "Archivo no disponible");

  const std::string gone = write("borrado.txt", "texto\n");
  fs::remove(fs::path(root_) / "borrado.txt");
  EXPECT_EQ(open(gone).error(), local::resolve_workspace_path(root_, "borrado.txt").error());  // the path rule's code

  const std::string refused = write("rechazo.txt", "texto\n");
  opener_answer_ = false;
  EXPECT_EQ(open(refused).error(), "No hay aplicación compatible para abrir el archivo");
  EXPECT_EQ(opened_.size(), 3u);  // only the unchanged files reached the opener
}

TEST_F(ArtifactOpeningTest, OnlyArtifactsOfTheLiveFolderInAllowedFormats) {
  const std::string upper = write("NOTAS.MD", "x\n");
  EXPECT_EQ(open(upper).error(), "Formato de apertura no permitido");
  const std::string page = recorded_export("pagina.html", "<p>x</p>");
  EXPECT_EQ(open(page).error(), "Formato de apertura no permitido");
  ASSERT_TRUE(mission_ensure_none_active(*runtime_, "chat-1").has_value());
  auto read = agent_submit_proposal(*runtime_, "chat-1", Proposal{"read_file", "NOTAS.MD", "", ""});
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(open(read->id).error(), "Artefacto fuera del alcance");
  EXPECT_EQ(open("op-none").error(), "Artefacto no disponible");

  const std::string note = write("notas.md", "# Notas\n");
  TempDir other;
  grant(fs::canonical(other.path()).string());
  EXPECT_EQ(open(note).error(), "Artefacto fuera del alcance");
  grant(root_);
  EXPECT_TRUE(open(note).has_value());
  clock_->set(clock_->unix_time_ms() + kGrantDurationMs);
  EXPECT_EQ(open(note).error(), "Selecciona la carpeta del artefacto en este chat");
}

}  // namespace
}  // namespace kavro::flow_control
