// The attached file of a gateway request: read only through a root authorised for the same
// workspace.
#include "gateway/state/workspace_attachment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace kavro::gateway {
namespace {

using kavro::testing::TempDir;
using kavro::testing::write_file;

TEST(WorkspaceAttachment, IsReadOnlyThroughARootOfTheSameWorkspace) {
  TempDir dir;
  write_file(dir / "notes.txt", "contenido");
  local::LocalState local;
  local::WorkspaceDialogs dialogs;
  // The folder prompt is answered yes without a user, so the open returns a root, bound here to
  // "ws1".
  dialogs.confirm_folder = [](const std::string&, const std::optional<std::string>&) { return true; };
  auto opened = local::workspace_open(local, {dir.path().string(), true, "ws1", std::nullopt}, dialogs);
  ASSERT_TRUE(opened) << opened.error();
  const std::string root = opened->id;

  Request request;
  request.workspace = "ws1";
  EXPECT_EQ(gateway_require_workspace_root(local, request).value(), "");
  request.root_id = root;  // a root without a file attaches nothing
  EXPECT_EQ(gateway_require_workspace_root(local, request).value(), "");

  // Workspace, root and file now agree, so the file's content comes back. The two empty results
  // above are successes, not refusals: with no file named there is nothing to authorise.
  request.file = "notes.txt";
  EXPECT_EQ(gateway_require_workspace_root(local, request).value(), "contenido");
  // Once a file is named, a missing root is an error instead of an empty attachment.
  request.root_id.reset();
  EXPECT_EQ(gateway_require_workspace_root(local, request).error().text(), "ROOT_PERMISSION_REQUIRED");

  request.root_id = root;
  // The root id is still valid, but it was opened for "ws1", so naming it from "ws2" is refused.
  request.workspace = "ws2";
  EXPECT_EQ(gateway_require_workspace_root(local, request).error().text(), "GATEWAY_WORKSPACE_ROOT_MISMATCH");
  request.workspace = "ws1";
  // A path that climbs out of the root must fail even when workspace and root match.
  request.file = "../outside.txt";
  EXPECT_FALSE(gateway_require_workspace_root(local, request));
}

}  // namespace
}  // namespace kavro::gateway
