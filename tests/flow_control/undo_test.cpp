// Undo of completed writes on real folders: exact bytes back once, a created file removed, and
// every tampering or later change refused with the file left as it is.
#include "flow_control/grants.hpp"
#include "flow_control/operations.hpp"
#include "flow_control/pinned_clock.hpp"
#include "flow_control/undo.hpp"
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
using testing::write_file;
using testing::TempDir;


// Runs the runtime in process over two temporary folders: one private, for the journal and
// checkpoints, and one the agent may write to. Tests complete a write, disturb something, then ask
// for the undo.
class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary path may itself pass through a link. Resolving it first keeps the granted root
    // free of links, which matters because undo refuses a path that crosses one.
    root_ = fs::canonical(work_.path()).string();
    write_file(fs::path(root_) / "a.txt", original_);
    runtime_ = agent_journal_restore(private_.path(), std::make_shared<PinnedClock>(5'000));
    runtime_->operations = operation_areas::build_operation_registry().value();
    // Automatic mode is what lets a submitted write finish at once, with no decision step. The
    // operation registry is installed before the grant and before the first proposal.
    ASSERT_TRUE(agent_grant_permission(*runtime_, "chat-1", root_, Mode::Automatic).has_value());
    ASSERT_TRUE(mission_ensure_none_active(*runtime_, "chat-1").has_value());
  }
  // Submits a write and returns it already COMPLETED, which relies on the automatic grant made in
  // SetUp.
  agent::Operation completed_write(const std::string& path, const std::string& text) {
    auto operation = agent_submit_proposal(*runtime_, "chat-1", Proposal{"write_file", path, text, ""});
    EXPECT_TRUE(operation.has_value()) << operation.error();
    EXPECT_EQ(operation->status.text(), "COMPLETED");
    return *operation;
  }
  // One JSON file per operation, named by its id, in the private folder and not beside the user's
  // files.
  fs::path checkpoint(const agent::Operation& operation) const {
    return private_.path() / "checkpoints-r7" / (operation.id + ".json");
  }

  // Declared before runtime_, so both folders outlive it: members are destroyed in reverse order.
  TempDir private_;
  TempDir work_;
  std::string root_;
  // Mixes CRLF and LF, has multi-byte characters and ends without a newline, so an undo that
  // normalised line endings or added a final newline would fail the comparison.
  const std::string original_ = "línea uno\r\nlínea dos\n\xE2\x80\x94 fin";
  std::shared_ptr<AgentRuntime> runtime_;
};

TEST_F(UndoTest, RestoresTheExactBytesOnceAndRemovesCreatedFiles) {
  auto overwrite = completed_write("a.txt", "nuevo\n");
  auto created = completed_write("b.txt", "creado\n");
  // The older write is undone first while the newer one still stands; they touch different files,
  // so neither blocks the other.
  auto undone = agent_undo_operation(*runtime_, "chat-1", overwrite.id);
  ASSERT_TRUE(undone.has_value()) << undone.error();
  EXPECT_EQ(undone->status.text(), "REVERTED");
  EXPECT_EQ(read_file(fs::path(root_) / "a.txt"), original_);
  // A reverted operation cannot be undone a second time.
  EXPECT_EQ(agent_undo_operation(*runtime_, "chat-1", overwrite.id).error(), "Sin checkpoint reversible");
  ASSERT_TRUE(agent_undo_operation(*runtime_, "chat-1", created.id).has_value());
  EXPECT_FALSE(fs::exists(fs::path(root_) / "b.txt"));
  EXPECT_TRUE(fs::exists(checkpoint(created)));  // checkpoints stay
}

TEST_F(UndoTest, RefusesTamperingAndLaterChanges) {
  // Spoil receives the finished operation because most cases need its id to find the checkpoint
  // file.
  struct Case {
    std::string name;
    std::function<void(const agent::Operation&)> spoil;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"file edited", [&](const agent::Operation&) { write_file(fs::path(root_) / "a.txt", "a mano\n"); },
       "El archivo cambió; no se sobrescribirá"},
      {"before changed",
       [&](const agent::Operation& op) {
         // The checkpoint stays well-formed JSON with only the saved content altered, so the
         // refusal comes from checking that content and not from a parse error.
         auto value = json::parse(read_file(checkpoint(op)));
         value["before"] = "otra cosa";
         write_file(checkpoint(op), value.dump());
       },
       "Checkpoint alterado"},
      {"other operation",
       [&](const agent::Operation& op) {
         auto value = json::parse(read_file(checkpoint(op)));
         // Here the saved content is intact but the checkpoint claims another operation, which
         // gets a different message from altered content.
         value["operation"] = "op-1-0";
         write_file(checkpoint(op), value.dump());
       },
       "Integridad del checkpoint inválida"},
      {"garbage", [&](const agent::Operation& op) { write_file(checkpoint(op), "{"); }, "Checkpoint inválido"},
      {"missing", [&](const agent::Operation& op) { fs::remove(checkpoint(op)); }, "Checkpoint no disponible"},
  };
  for (const auto& c : cases) {
    // A refused undo leaves the last case's text in place, so each round puts the original back
    // before writing again.
    write_file(fs::path(root_) / "a.txt", original_);
    // A fresh overwrite each time, prepared against the file as it is now.
    auto operation = completed_write("a.txt", "nuevo " + c.name + "\n");
    c.spoil(operation);
    // Read after spoiling, since the first case edits the file itself. What must hold is that the
    // refused undo changes nothing from this point on.
    const std::string before = read_file(fs::path(root_) / "a.txt");
    auto answer = agent_undo_operation(*runtime_, "chat-1", operation.id);
    ASSERT_FALSE(answer.has_value()) << c.name;
    EXPECT_EQ(answer.error(), c.error) << c.name;
    EXPECT_EQ(read_file(fs::path(root_) / "a.txt"), before) << c.name;
  }
  // Once the grant is revoked the answer concerns the folder, not the state of the operation.
  ASSERT_TRUE(agent_revoke(*runtime_, "chat-1").has_value());
  EXPECT_EQ(agent_undo_operation(*runtime_, "chat-1", "op-1-0").error(),
            "Selecciona otra vez la carpeta antes de deshacer");
}

// After a write, its folder, or one on its way, is deleted, moved away or swapped for a link: the
// undo refuses saying which and changes nothing, and works once the folder is back.
TEST_F(UndoTest, AnUndoWhoseFolderWentAwaySaysWhy) {
  const fs::path root(root_);
  // A sibling of the root, so the folder leaves the granted tree by a plain rename within the same
  // parent.
  const fs::path aside = root.string() + "-aside";
  // Change and restore are exact inverses; the end of each round needs the folder back under its
  // old path.
  struct Case {
    std::string what;
    std::function<void()> change;
    std::function<void()> restore;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"the authorised folder moved away", [&] { fs::rename(root, aside); }, [&] { fs::rename(aside, root); },
       "La carpeta padre debe existir"},
      {"a folder inside moved away", [&] { fs::rename(root / "docs", aside); },
       [&] { fs::rename(aside, root / "docs"); }, "La carpeta padre debe existir"},
      {"a folder inside swapped for a link",
       [&] {
         fs::rename(root / "docs", aside);
         // The link leads to the very same files, so docs/a.txt can still be reached. The refusal
         // is therefore about the link and not about a missing file.
         fs::create_directory_symlink(aside, root / "docs");
       },
       [&] {
         // Removing a link leaves its target alone, and the name has to be free before the real
         // folder moves back.
         fs::remove(root / "docs");
         fs::rename(aside, root / "docs");
       },
       "Enlace bloqueado"},
  };
  for (const auto& c : cases) {
    fs::create_directories(root / "docs");
    write_file(root / "docs/a.txt", original_);
    auto operation = completed_write("docs/a.txt", "nuevo\n");
    c.change();
    auto answer = agent_undo_operation(*runtime_, "chat-1", operation.id);
    ASSERT_FALSE(answer.has_value()) << c.what;
    EXPECT_EQ(answer.error(), c.error) << c.what;
    c.restore();
    // Still the written text, so the undo did not reach the file through the link either. This can
    // only be read after restoring.
    EXPECT_EQ(read_file(root / "docs/a.txt"), "nuevo\n") << c.what;
    // A refusal does not use up the checkpoint: the same operation can be undone once its folder
    // returns.
    ASSERT_TRUE(agent_undo_operation(*runtime_, "chat-1", operation.id).has_value()) << c.what;
    EXPECT_EQ(read_file(root / "docs/a.txt"), original_) << c.what;
  }
}

}  // namespace
}  // namespace kavro::flow_control
