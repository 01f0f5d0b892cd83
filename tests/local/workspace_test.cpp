/*
 * Opens, lists, reads and closes workspace folders, using real temporary folders and scripted
 * dialogs. An open checks consent and id, takes a folder from the typed path or the picker, and
 * registers it in the shared state under a numbered root id. Listing, reading and closing take
 * that root id, while the gateway read also needs the workspace id given at opening. The final
 * cases damage one map of the state at a time to see how far each call gets.
 */
#include "local/workspace.hpp"

#include "local/temp_tree.hpp"
#include "records/record_table.hpp"
#include "support/poison.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace kavro::local {
namespace {

using kavro::testing::poison;

using testing::TempTree;

// Scripted native answers that record what was asked.
struct Dialogs {
  // Three outcomes fit here: a folder, an empty optional for a cancelled picker (the default), and
  // an error for a dialog that failed.
  std::expected<std::optional<std::string>, std::string> picked = std::optional<std::string>();
  bool confirm = true;
  int picks = 0;
  std::vector<std::string> confirmed;
  // The callbacks hold a pointer to this object, so it must outlive them. They read the fields
  // when called, so an answer can be changed between opens.
  WorkspaceDialogs wire() {
    return {[this](const std::optional<std::string>&) {
              ++picks;
              return picked;
            },
            [this](const std::string& folder, const std::optional<std::string>&) {
              confirmed.push_back(folder);
              return confirm;
            }};
  }
};

// The defaults are acceptable values, so a case spells out just what it varies.
WorkspaceOpenArguments typed(const std::string& path, std::string id = "ws-1", bool consent = true) {
  return {path, consent, std::move(id), std::nullopt};
}

TEST(WorkspaceOpen, ChecksConsentAndIdBeforeAnyDialog) {
  TempTree tree;
  LocalState state;
  Dialogs dialogs;
  // Both the id and the consent are wrong here, and the consent error wins, which fixes the order
  // of the two checks.
  EXPECT_EQ(workspace_open(state, typed(tree.root(), "bad id", false), dialogs.wire()).error(),
            "CONSENT_REQUIRED");
  const std::string hundred(100, 'a');
  // Empty, one character too long, a space, and a letter outside ASCII. The 100-character id is
  // accepted further down.
  for (const std::string& id : {std::string(), std::string(101, 'a'), std::string("a b"),
                                std::string("año")}) {
    EXPECT_EQ(workspace_open(state, {std::nullopt, true, id, std::nullopt}, dialogs.wire()).error(),
              "WORKSPACE_ID_DENIED")
        << id;
  }
  EXPECT_EQ(dialogs.picks, 0);
  EXPECT_TRUE(dialogs.confirmed.empty());
  auto opened = workspace_open(state, typed(tree.root(), hundred), dialogs.wire());
  ASSERT_TRUE(opened.has_value()) << opened.error();
  // The id in the record is the root number, not the workspace id that was passed in.
  EXPECT_EQ(records::to_json_value(*opened)->dump(),
            "{\"access\":\"READ_ONLY\",\"id\":\"root-0\",\"path\":\"" + tree.root() + "\"}");
}

TEST(WorkspaceOpen, TypedFoldersNeedTheNativeConfirmationPickedOnesDoNot) {
  TempTree tree;
  tree.mkdir("project");
  LocalState state;
  Dialogs dialogs;
  dialogs.confirm = false;
  // The path is resolved before the question is asked: the dialog receives "project", without the
  // trailing "/.".
  EXPECT_EQ(workspace_open(state, typed(tree.path("project/.")), dialogs.wire()).error(), "CANCELLED");
  EXPECT_EQ(dialogs.confirmed, std::vector<std::string>{tree.path("project")});
  EXPECT_EQ(workspace_open(state, typed(" " + tree.path("project")), dialogs.wire()).error(),
            "ROOT_DENIED");  // passed on untrimmed
  EXPECT_EQ(workspace_open(state, typed(tree.path("missing")), dialogs.wire()).error(),
            "ROOT_UNAVAILABLE");
  // Still one confirmation, so the untrimmed and the missing path were both refused before the
  // dialog.
  EXPECT_EQ(dialogs.confirmed.size(), 1u);

  // A blank path opens the picker: cancelled, failed, then chosen.
  dialogs.picked = std::optional<std::string>();
  // Spaces alone count as blank, although a space in front of a real path is not trimmed.
  EXPECT_EQ(workspace_open(state, typed("   "), dialogs.wire()).error(), "CANCELLED");
  dialogs.picked = std::unexpected("no display");
  EXPECT_EQ(workspace_open(state, {std::nullopt, true, "ws", "en"}, dialogs.wire()).error(),
            "DIALOG_ERROR");
  // confirm is still false at this point, so a successful open shows that a picked folder skips
  // the confirmation.
  dialogs.picked = std::optional<std::string>(tree.path("project"));
  auto picked = workspace_open(state, typed(""), dialogs.wire());
  ASSERT_TRUE(picked.has_value()) << picked.error();
  EXPECT_EQ(picked->id, "root-0");  // refused opens consumed no number
  EXPECT_EQ(dialogs.picks, 3);
  EXPECT_EQ(dialogs.confirmed.size(), 1u);

  dialogs.confirm = true;
  auto confirmed = workspace_open(state, typed(tree.path("project")), dialogs.wire());
  ASSERT_TRUE(confirmed.has_value());
  EXPECT_EQ(confirmed->id, "root-1");
}

TEST(WorkspaceCommands, ListReadCloseAndTheGatewayRead) {
  TempTree tree;
  tree.write("src/main.rs", "fn main() {}\n");
  tree.write("A.txt", "a");
  tree.write("b.txt", "bb");
  tree.write("C.txt", "c");
  tree.write(".env", "x");
  tree.write("secrets.md", "x");
  tree.mkdir("node_modules");
  tree.mkdir("zeta");
  // The link points inside the workspace itself, yet it is left out of the listing and refused
  // when named.
  tree.symlink(tree.path("src"), "link");
  LocalState state;
  Dialogs dialogs;
  const std::string first = (*workspace_open(state, typed(tree.root()), dialogs.wire())).id;
  // Opening the same folder again gives a second, independent root.
  const std::string second = (*workspace_open(state, typed(tree.root(), "ws-2"), dialogs.wire())).id;
  EXPECT_NE(first, second);

  auto listing = workspace_list(state, first, "");
  ASSERT_TRUE(listing.has_value()) << listing.error();
  std::string text;
  ASSERT_TRUE(records::picked_files_write_json(*listing, text));
  // Folders come first, then files, sorted without regard to case: byte order would put C.txt
  // before b.txt. The listing leaves out .env, secrets.md, node_modules and the link.
  EXPECT_EQ(text,
            "[{\"name\":\"src\",\"path\":\"src\",\"directory\":true,\"bytes\":0},"
            "{\"name\":\"zeta\",\"path\":\"zeta\",\"directory\":true,\"bytes\":0},"
            "{\"name\":\"A.txt\",\"path\":\"A.txt\",\"directory\":false,\"bytes\":1},"
            "{\"name\":\"b.txt\",\"path\":\"b.txt\",\"directory\":false,\"bytes\":2},"
            "{\"name\":\"C.txt\",\"path\":\"C.txt\",\"directory\":false,\"bytes\":1}]");
  EXPECT_EQ((*workspace_list(state, first, "src"))[0].path, "src/main.rs");
  // The path is the folder argument as given, a slash and the name, so a trailing slash is
  // doubled.
  EXPECT_EQ((*workspace_list(state, first, "src/"))[0].path, "src//main.rs");
  EXPECT_EQ(workspace_list(state, first, "A.txt").error(), "LIST_FAILED");
  EXPECT_EQ(workspace_list(state, first, "link").error(), "LINK_DENIED");
  EXPECT_EQ(workspace_read(state, first, "src/main.rs").value(), "fn main() {}\n");

  EXPECT_EQ(workspace_read_for_gateway(state, first, "b.txt", "ws-1").value(), "bb");
  // The file is readable through this root, but the root was opened for ws-1. An unknown root gets
  // the same answer below.
  EXPECT_EQ(workspace_read_for_gateway(state, first, "b.txt", "ws-2").error(),
            "GATEWAY_WORKSPACE_ROOT_MISMATCH");
  EXPECT_EQ(workspace_read_for_gateway(state, "root-9", "b.txt", "ws-1").error(),
            "GATEWAY_WORKSPACE_ROOT_MISMATCH");

  ASSERT_TRUE(workspace_close(state, first).has_value());
  // Closing an id that was never opened also succeeds, so callers may close without checking.
  ASSERT_TRUE(workspace_close(state, "root-77").has_value());
  EXPECT_EQ(workspace_read(state, first, "b.txt").error(), "WORKSPACE_NOT_AUTHORIZED");
  // Closing the first root leaves the second one working, even though both point at the same
  // folder.
  EXPECT_EQ(workspace_read(state, second, "b.txt").value(), "bb");
}

TEST(WorkspaceCommands, ListingBounds) {
  LocalState state;
  Dialogs dialogs;
  TempTree full;
  // Exactly 1000 entries are listed in full. The next file makes the call fail rather than return
  // a shortened list.
  for (int i = 0; i < 1000; ++i) full.write("f" + std::to_string(i) + ".txt", "");
  const std::string full_id = (*workspace_open(state, typed(full.root()), dialogs.wire())).id;
  EXPECT_EQ(workspace_list(state, full_id, "")->size(), 1000u);
  full.write("one-more.txt", "");
  EXPECT_EQ(workspace_list(state, full_id, "").error(), "DIRECTORY_LIMIT");

  TempTree skipped;
  // With the two dot files there are 1001 entries on disk, but those left out of the listing do
  // not count towards the limit.
  for (int i = 0; i < 999; ++i) skipped.write("f" + std::to_string(i) + ".txt", "");
  skipped.write(".a", "");
  skipped.write(".b", "");
  const std::string skipped_id = (*workspace_open(state, typed(skipped.root()), dialogs.wire())).id;
  EXPECT_EQ(workspace_list(state, skipped_id, "")->size(), 999u);
}

TEST(WorkspaceCommands, PoisonedMapsAnswerStateError) {
  TempTree tree;
  Dialogs dialogs;
  {
    LocalState state;
    // With this map damaged, opening, resolving and closing must each return an error value
    // instead of letting an exception escape.
    poison(state.roots);
    EXPECT_EQ(workspace_open(state, typed(tree.root()), dialogs.wire()).error(), "STATE_ERROR");
    EXPECT_EQ(workspace_resolve_root(state, "root-0").error(), "STATE_ERROR");
    EXPECT_EQ(workspace_close(state, "root-0").error(), "STATE_ERROR");
  }
  {
    LocalState state;
    poison(state.workspace_ids);
    // The open reports failure, yet root-0 stays registered and usable for plain calls.
    EXPECT_EQ(workspace_open(state, typed(tree.root()), dialogs.wire()).error(), "STATE_ERROR");
    // The root went in before the failing map: it serves reads, not the gateway.
    EXPECT_TRUE(workspace_list(state, "root-0", "").has_value());
    // No x.txt exists, so this error shows that the id map is consulted before the file is
    // touched.
    EXPECT_EQ(workspace_read_for_gateway(state, "root-0", "x.txt", "ws-1").error(), "STATE_ERROR");
  }
}

}  // namespace
}  // namespace kavro::local
