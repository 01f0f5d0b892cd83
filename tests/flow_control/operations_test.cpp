// Submission, decision and dispatch through the real executor on a real authorised folder and a
// real private folder: approvals by grant and mode, the write with its checkpoint, conflicts,
// repeated decisions and bad input.
#include "flow_control/grants.hpp"
#include "flow_control/operation_executor.hpp"
#include "flow_control/operations.hpp"
#include "flow_control/pinned_clock.hpp"
#include "host/host_client.hpp"
#include "operation_areas/operation_areas.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <sstream>

namespace kavro::flow_control {
namespace {

namespace fs = std::filesystem;
using agent::Mode;
using agent::Proposal;
using nlohmann::json;
using testing::read_file;
using testing::TempDir;

// Gives each test its own authorised folder, private folder and runtime, so journals and files do
// not carry over between tests. A test grants the folder in some mode, submits proposals and
// decides on those that wait, then compares the returned operation with the files and the journal.
// The submit and decide helpers admit new work first; tests about a stopped chat call the runtime
// directly instead. Time moves only when a test sets the clock. The folders are declared before
// the runtime, so the fixture lets go of the runtime before they are removed.
class OperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary path may itself run through a link; resolving it first keeps later link
    // refusals down to the links a test makes.
    root_ = fs::canonical(work_.path()).string();
    // Binary mode keeps the newlines as written, which the expected diff and the checkpoint text
    // depend on.
    std::ofstream(fs::path(root_) / "notes.txt", std::ios::binary) << "alpha\nbeta needle\n";
    runtime_ = agent_journal_restore(private_.path(), clock_);
    runtime_->operations = operation_areas::build_operation_registry().value();
  }
  // A failed ASSERT leaves this helper but not the test that called it.
  void grant(Mode mode) { ASSERT_TRUE(agent_grant_permission(*runtime_, "chat-1", root_, mode).has_value()); }
  // As the commands do: new agent work is admitted first (clearing the stop the grant raised).
  std::expected<agent::Operation, std::string> submit(Proposal proposal) {
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one.
    EXPECT_TRUE(mission_ensure_none_active(*runtime_, "chat-1").has_value());
    return agent_submit_proposal(*runtime_, "chat-1", std::move(proposal));
  }
  std::expected<agent::Operation, std::string> decide(const std::string& id, const std::string& decision) {
    // Admission comes before the decision here too, so a stop raised earlier is cleared by the
    // time the decision is handled.
    EXPECT_TRUE(mission_ensure_none_active(*runtime_, "chat-1").has_value());
    return agent_decide_operation(*runtime_, "chat-1", id, decision);
  }

  TempDir private_;
  TempDir work_;
  std::string root_;
  std::shared_ptr<PinnedClock> clock_ = std::make_shared<PinnedClock>(1'000'000);
  std::shared_ptr<AgentRuntime> runtime_;
};

// Follows a read-only operation and a write through the same grant to show where their paths part.
TEST_F(OperationsTest, AskModeSearchesAtOnceAndWritesOnlyAfterApproval) {
  grant(Mode::Ask);
  auto search = submit(Proposal{"search", "", "", "needle"});
  ASSERT_TRUE(search.has_value()) << search.error();
  EXPECT_EQ(search->status.text(), "COMPLETED");
  EXPECT_EQ(search->result->at("matches").size(), 1u);

  auto write = submit(Proposal{"write_file", "notes.txt", "new text\n", ""});
  ASSERT_TRUE(write.has_value()) << write.error();
  EXPECT_EQ(write->status.text(), "PENDING");
  // The diff lists the old lines as removed and then the new ones as added, with no newline at the
  // end.
  EXPECT_EQ(write->diff, "--- notes.txt\n+++ notes.txt\n-alpha\n-beta needle\n+new text");
  // Until the approval the proposal exists just in the journal and the file keeps its bytes.
  EXPECT_EQ(read_file(fs::path(root_) / "notes.txt"), "alpha\nbeta needle\n");

  auto approved = decide(write->id, "approve");
  ASSERT_TRUE(approved.has_value()) << approved.error();
  EXPECT_EQ(approved->status.text(), "COMPLETED");
  EXPECT_EQ(approved->checkpoint, write->id);
  EXPECT_EQ(read_file(fs::path(root_) / "notes.txt"), "new text\n");
  // The checkpoint file is named after the operation and keeps the text from before the write,
  // which is gone from the folder by now.
  auto checkpoint = json::parse(read_file(private_.path() / "checkpoints-r7" / (write->id + ".json")));
  EXPECT_EQ(checkpoint["before"], "alpha\nbeta needle\n");
  EXPECT_EQ(checkpoint["operation"], write->id);

  // The operation has completed, so a second approval finds nothing pending and the write is not
  // run again.
  EXPECT_EQ(decide(write->id, "approve").error(),
            "Esta autorización ya no está pendiente; no se repetirá");
  // The journal on disk holds the whole lifecycle, in order.
  std::string stored = read_file(private_.path() / "agent-r7.json");
  std::vector<std::string> statuses;
  const json journal = json::parse(stored);
  for (const auto& event : journal["events"]) statuses.push_back(event["execution_status"]);
  // One event comes from the grant, three from the search, which has no APPROVED step, and four
  // from the write. The refused second approval adds none, which makes eight.
  EXPECT_EQ(statuses, (std::vector<std::string>{"GRANTED", "REQUESTED", "DISPATCHED", "COMPLETED", "REQUESTED",
                                                "APPROVED", "DISPATCHED", "COMPLETED"}));
}

TEST_F(OperationsTest, RefusalsRecordNothing) {
  // Neither proposal has a folder yet, but the unknown capability gets its own message, so its
  // name is checked before the folder is.
  const std::vector<std::pair<Proposal, std::string>> before_grant = {
      {Proposal{"read_file", "notes.txt", "", ""}, "Selecciona una carpeta autorizada en este chat"},
      {Proposal{"format_disk", "", "", ""}, "Capacidad no autorizada"},
  };
  for (const auto& [proposal, error] : before_grant) EXPECT_EQ(submit(proposal).error(), error);
  // Under this mode a write does not wait for approval, so a proposal that slipped past the checks
  // would take effect at once.
  grant(Mode::FullControl);
  // The last content is 262145 bytes, one more than 256 * 1024.
  const std::vector<std::pair<Proposal, std::string>> cases = {
      {Proposal{"inspect_project", "src", "", ""}, "inspect_project requiere path vacío; inspecciona la raíz autorizada"},
      {Proposal{"write_file", "missing/out.txt", "x", ""}, "La carpeta padre debe existir"},
      {Proposal{"write_file", "a.txt", std::string(262145, 'x'), ""}, "Propuesta fuera de límites"},
  };
  for (const auto& [proposal, error] : cases) {
    auto answer = submit(proposal);
    ASSERT_FALSE(answer.has_value()) << proposal.capability;
    EXPECT_EQ(answer.error(), error) << proposal.capability;
  }
  // Refused proposals come back as errors and leave no operation behind, not even a failed one.
  EXPECT_EQ(runtime_->journal_state.lock()->journal.operations.size(), 0u);
}

// Whether a capability needs the chat's folder is the word of the area that runs it, in the
// registry; a capability no area added needs one like any other and is unavailable with one.
TEST_F(OperationsTest, TheRegistrySaysWhichCapabilitiesNeedAFolder) {
  using agent::OperationRoot;
  // An empty object has no "error" key, so the answer below is the bare status.
  const agent::OperationHandler ran = [](const agent::OperationContext&) -> agent::OperationResult {
    return json::object();
  };
  // What the runtime answers a text analysis when the registry holds it with `root`, or not at all.
  auto answer = [&](std::optional<OperationRoot> root) -> std::string {
    // A fresh registry replaces the runtime's for each answer, so what an earlier case added
    // cannot be found by a later one.
    auto registry = std::make_shared<agent::OperationRegistry>();
    if (root) {
      EXPECT_TRUE(registry->add("analyze_text", *root, ran).has_value());
    }
    runtime_->operations = registry;
    auto operation = submit(Proposal{"analyze_text", "", "uno dos", ""});
    // A refusal at submission has no operation and gives its bare message; an operation that ran
    // and failed gives its status first. The prefix "FAILED: " therefore tells the two apart in
    // the tables below.
    if (!operation) return operation.error();
    const std::string status(operation->status.text());
    return operation->result->contains("error") ? status + ": " + operation->result->at("error").get<std::string>()
                                                : status;
  };
  const std::vector<std::pair<std::optional<OperationRoot>, std::string>> without_folder = {
      {OperationRoot::NotNeeded, "COMPLETED"},
      {OperationRoot::Required, "Selecciona una carpeta autorizada en este chat"},
      {std::nullopt, "Selecciona una carpeta autorizada en este chat"},
  };
  for (const auto& [root, expected] : without_folder) EXPECT_EQ(answer(root), expected) << expected;
  grant(Mode::Ask);
  // With a folder granted, the unregistered capability gets past submission and fails when it is
  // run, so it is recorded as FAILED and not refused.
  const std::vector<std::pair<std::optional<OperationRoot>, std::string>> with_folder = {
      {OperationRoot::NotNeeded, "COMPLETED"},
      {OperationRoot::Required, "COMPLETED"},
      {std::nullopt, "FAILED: Capacidad no disponible"},
  };
  for (const auto& [root, expected] : with_folder) EXPECT_EQ(answer(root), expected) << expected;
}

// Goes through the refusals first, then shows that accepted artifacts wait for approval without
// creating anything.
TEST_F(OperationsTest, ArtifactsAreNewFilesWithTheirSourceUnderTheRoot) {
  const fs::path root(root_);
  std::ofstream(root / "report.docx", std::ios::binary) << "existing";
  // This file serves as the source of the audio cases and, in one of them, as the target too.
  std::ofstream(root / "take.wav", std::ios::binary) << "RIFF";
  // The link's target exists, so writing to link.pdf is refused as an existing artifact and not as
  // a link.
  fs::create_symlink(root / "notes.txt", root / "link.pdf");
  fs::create_directory(root / "out");
  // The target "out" is inside the root, so the refusals through "linked" come from the link
  // itself and not from leaving the folder.
  fs::create_directory_symlink(root / "out", root / "linked");
  grant(Mode::Ask);
  // Extensions are compared with their case, so book.XLSX and master.WAV are refused. A parent
  // that is a file and a parent that is missing get different errors. For audio_master the query
  // names the source, which must be given and may not be reached through a link either.
  const std::vector<std::pair<Proposal, std::string>> refused = {
      {Proposal{"export_docx", "report.docx", "# Otro", ""}, "El artefacto ya existe; no se sobrescribirá"},
      {Proposal{"audio_master", "take.wav", "", "take.wav"}, "El artefacto ya existe; no se sobrescribirá"},
      {Proposal{"export_pdf", "link.pdf", "texto", ""}, "El artefacto ya existe; no se sobrescribirá"},
      {Proposal{"export_chart", "notes.txt/chart.svg", "<svg/>", ""}, "DOCX_PARENT_DIRECTORY_REQUIRED"},
      {Proposal{"export_xlsx", "linked/book.xlsx", "", ""}, "LINK_DENIED"},
      {Proposal{"export_xlsx", ".env.xlsx", "", ""}, "DOCX_PATH_DENIED"},
      {Proposal{"export_pptx", "", "", ""}, "DOCX_PATH_DENIED"},
      {Proposal{"export_docx", "out/token-list.docx", "", ""}, "DOCX_PATH_DENIED"},
      {Proposal{"export_xlsx", "book.XLSX", "", ""}, "DOCX_EXTENSION_REQUIRED"},
      {Proposal{"audio_master", "master.WAV", "", "take.wav"}, "DOCX_EXTENSION_REQUIRED"},
      {Proposal{"export_chart", "chart.png", "", ""}, "DOCX_EXTENSION_REQUIRED"},
      {Proposal{"export_pdf", "missing/a.pdf", "", ""}, "LINK_DENIED"},
      {Proposal{"audio_master", "master.wav", "", ""}, "audio_master requiere query con el audio de origen"},
      {Proposal{"audio_master", "master.wav", "", "linked/take.wav"}, "LINK_DENIED"},
  };
  for (const auto& [proposal, error] : refused) {
    auto answer = submit(proposal);
    ASSERT_FALSE(answer.has_value()) << proposal.capability << " " << proposal.path;
    EXPECT_EQ(answer.error(), error) << proposal.capability << " " << proposal.path;
  }
  EXPECT_EQ(runtime_->journal_state.lock()->journal.operations.size(), 0u);
  // The two files that were named as targets still hold their first bytes.
  EXPECT_EQ(read_file(root / "report.docx"), "existing");
  EXPECT_EQ(read_file(root / "take.wav"), "RIFF");

  auto docx = submit(Proposal{"export_docx", "new.docx", "# Título\nCuerpo", ""});
  ASSERT_TRUE(docx.has_value()) << docx.error();
  EXPECT_EQ(docx->status.text(), "PENDING");
  EXPECT_EQ(docx->diff, "+++ new.docx (docx nuevo)\n# Título\nCuerpo");
  // A new file has no earlier content, so there is no hash to compare when it is written.
  EXPECT_FALSE(docx->before_hash.has_value());
  auto master = submit(Proposal{"audio_master", "out/master.wav", "", "take.wav"});
  ASSERT_TRUE(master.has_value()) << master.error();
  EXPECT_EQ(master->status.text(), "PENDING");
  // A master has no text to show, so its diff is the heading line alone.
  EXPECT_EQ(master->diff, "+++ out/master.wav (wav nuevo)\n");
  EXPECT_FALSE(fs::exists(root / "new.docx"));
}

// The approval covers the diff that was shown, so it must not be applied to a file that has other
// content by then.
TEST_F(OperationsTest, AFileChangedAfterTheDiffIsNotOverwritten) {
  grant(Mode::Ask);
  auto write = submit(Proposal{"write_file", "notes.txt", "mine\n", ""}).value();
  // Opening the stream truncates the file, and the temporary closes at the end of the statement,
  // so the edit is on disk before the decision.
  std::ofstream(fs::path(root_) / "notes.txt", std::ios::binary) << "edited by hand\n";
  auto decided = decide(write.id, "approve").value();
  EXPECT_EQ(decided.status.text(), "FAILED");
  // The decision itself succeeds and returns the operation; the conflict is kept as that
  // operation's result.
  EXPECT_EQ(decided.result.get(), json({{"error", "Conflicto: archivo cambió después de preparar el diff"}}));
  EXPECT_EQ(read_file(fs::path(root_) / "notes.txt"), "edited by hand\n");
}

// The folder of a waiting write, or one on its way, is deleted or swapped for a link before the
// write is allowed: the write fails saying which, and writes nothing anywhere.
TEST_F(OperationsTest, AWriteWhoseFolderWentAwayAfterTheDiffSaysWhy) {
  grant(Mode::Ask);
  const fs::path root(root_);
  // A sibling of the root, so moving the folder there is a plain rename that takes its contents
  // along.
  const fs::path aside = root.string() + "-aside";
  struct Case {
    std::string what;
    std::string path;
    // Runs between the submission and the approval, when the diff is already prepared.
    std::function<void()> change;
    std::string error;
  };
  const Case cases[] = {
      {"the authorised folder deleted", "notas.md", [&] { fs::remove_all(root); }, "La carpeta padre debe existir"},
      {"the authorised folder moved away", "docs/notas.md", [&] { fs::rename(root, aside); },
       "La carpeta padre debe existir"},
      {"a folder inside deleted", "docs/notas.md", [&] { fs::remove_all(root / "docs"); },
       "La carpeta padre debe existir"},
      {"a folder inside swapped for a link", "docs/notas.md",
       [&] {
         fs::rename(root / "docs", root / "elsewhere");
         fs::create_directory_symlink(root / "elsewhere", root / "docs");
       },
       "Enlace bloqueado"},
  };
  for (const Case& c : cases) {
    // Earlier cases delete or move these folders, so they are made again, the root included, at
    // the same path the grant names.
    fs::create_directories(root / "docs");
    auto write = submit(Proposal{"write_file", c.path, "nuevo\n", ""});
    ASSERT_TRUE(write.has_value()) << c.what << ": " << write.error();
    ASSERT_EQ(write->status.text(), "PENDING") << c.what;
    c.change();
    auto decided = decide(write->id, "approve");
    ASSERT_TRUE(decided.has_value()) << c.what << ": " << decided.error();
    EXPECT_EQ(decided->status.text(), "FAILED") << c.what;
    EXPECT_EQ(decided->result.get(), json({{"error", c.error}})) << c.what;
    // The root may be gone at this point; it has to exist for the next case, and an empty one
    // shows that the failed write did not create the file.
    fs::create_directories(root);
    // Covers the path as proposed, the same path in the folder that was moved away, and the folder
    // the link leads to.
    for (const fs::path& place : {root / c.path, aside / c.path, root / "elsewhere/notas.md"}) {
      EXPECT_FALSE(fs::exists(place)) << c.what << ": " << place;
    }
    fs::remove_all(aside);
    // Unlike remove_all, this takes away one entry: the empty folder, or the link without touching
    // what it points to. It does nothing if the entry is missing.
    fs::remove(root / "docs");
    fs::remove_all(root / "elsewhere");
  }
}

TEST_F(OperationsTest, DecisionsAfterExpiryAndRenewedGrants) {
  grant(Mode::Ask);
  auto first = submit(Proposal{"write_file", "a.txt", "x", ""}).value();
  // The two invalid decisions leave the operation waiting, which the expiry check below relies on.
  EXPECT_EQ(decide(first.id, "maybe").error(), "Decisión inválida");
  EXPECT_EQ(decide(first.id, "approve_task").error(),
            "La operación no pertenece a una tarea pendiente");
  // One millisecond past the lifetime, counted from the clock's starting value at which the
  // operation was submitted.
  clock_->set(1'000'000 + kOperationLifetimeMs + 1);
  // Even a denial reports EXPIRED, so expiry is settled before the decision is looked at.
  EXPECT_EQ(decide(first.id, "deny")->status.text(), "EXPIRED");

  // Approved always: the same proposal is approved at once until the grant is renewed.
  auto second = submit(Proposal{"write_file", "b.txt", "y", ""}).value();
  EXPECT_EQ(decide(second.id, "approve_always")->status.text(), "COMPLETED");
  auto again = submit(Proposal{"write_file", "b.txt", "y", ""});
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->status.text(), "COMPLETED");
  grant(Mode::Ask);
  auto third = submit(Proposal{"write_file", "c.txt", "z", ""}).value();
  EXPECT_EQ(third.status.text(), "PENDING");
  // A stop withdraws the write that waits: a decision admitting new work afterwards finds nothing
  // to set going.
  agent_stop(*runtime_, std::string("chat-1"));
  EXPECT_EQ(decide(third.id, "approve").error(), "Esta autorización ya no está pendiente; no se repetirá");
  // A write approved at once by the chat's mode is not dispatched while the chat counts as stopped.
  grant(Mode::Automatic);
  // Submitting through the helper clears the stop from above, and the completed listing shows that
  // the chat works again before the next stop.
  ASSERT_EQ(submit(Proposal{"list_files", "", "", ""})->status.text(), "COMPLETED");
  agent_stop(*runtime_, std::string("chat-1"));
  // Calls the runtime directly because the helper would first admit new work and so lift the stop
  // being tested.
  EXPECT_EQ(agent_submit_proposal(*runtime_, "chat-1", Proposal{"write_file", "d.txt", "w", ""}).error(),
            "Operación detenida antes del despacho");
  for (const char* file : {"c.txt", "d.txt"}) EXPECT_FALSE(fs::exists(fs::path(root_) / file)) << file;
}

// Calls the executor without a runtime, journal or grant, so the errors are its own.
TEST(OperationExecutor, AnalysisCountsAndUnavailableCapabilities) {
  TempDir dir;
  const auto operations = operation_areas::build_operation_registry().value();
  agent::Operation operation;
  operation.id = "op-1-0";
  // The ideographic space separates words like an ordinary one, which gives uno, dos, tres and
  // cuatro. The "\r\n" and the final newline each end a line, and the latter opens no third one.
  operation.proposal = Proposal{"analyze_text", "", "uno dos\u3000tres\r\ncuatro\n", ""};
  auto result = agent_execute_operation(*operations, operation, std::nullopt, dir.path(), nullptr, false).value();
  EXPECT_EQ(result["words"], 4);
  EXPECT_EQ(result["lines"], 2);
  // A newline ends a line and does not begin another, so "a" and "a\n" both count one, while text
  // after it, as in "a\nb", makes two.
  const std::vector<std::pair<std::string, std::uint64_t>> lines = {{"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}};
  for (const auto& [text, count] : lines) EXPECT_EQ(analyzed_line_count(text), count) << text;
  operation.proposal.capability = "teleport";
  // A root is passed so that a missing folder cannot be the reason for the error.
  EXPECT_EQ(agent_execute_operation(*operations, operation, "/", dir.path(), nullptr, false).error(),
            "Capacidad no disponible");
  auto cancelled = std::make_shared<std::atomic<bool>>(true);
  // The capability is still the unknown one, yet the answer is the stop, so the cancel flag is
  // read before the capability is looked up.
  EXPECT_EQ(agent_execute_operation(*operations, operation, "/", dir.path(), cancelled, false).error(), "Detenido");
}

}  // namespace
}  // namespace kavro::flow_control
