#include "local/path_rules.hpp"
#include "common/utf8.hpp"

#include "local/temp_tree.hpp"

#include <gtest/gtest.h>

namespace kavro::local {
namespace {

using testing::TempTree;

TEST(SensitivePathName, ProtectsDotNamesSecretWordsKeysAndSystemFolders) {
  struct Case {
    std::string_view name;
    bool is_protected;
  };
  const Case cases[] = {
      {".git", true},         {".env", true},          {"Secrets", true},
      {"mytoken.txt", true},  {"credentials.json", true}, {"PASSWORD.md", true},
      {"service-account.json", true}, {"my-gcp-key", true}, {"server.PEM", true},
      {"tls.key", true},      {"Node_Modules", true},  {"TARGET", true},
      {"id_rsa", true},       {"id_ed25519", true},    {"Windows", true},
      {"AppData", true},      {"ProgramData", true},   {"targets", false},
      {"windows-app", false}, {"", false},             {"readme.md", false},
      {"id_rsa.pub", false},  {"keys", false},         {"ŞECRET", false},
      // Non-ASCII names go through the full lower-case mapping too.
      {"TOKEN_ÉTÉ", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_sensitive_path_name(c.name), c.is_protected) << c.name;
  }
}

class ResolveWorkspacePath : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.write("a/b/file.txt", "x");
    tree.write("src/.env", "x");
    tree.write("Secrets/plan.md", "x");
    tree.write("keys/server.PEM", "x");
    tree.write("Node_Modules/x", "x");
    tree.write("mytoken.txt", "x");
    tree.write("config/credentials.json", "x");
    tree.write("targets/x", "x");
    tree.write("windows-app/x", "x");
    tree.symlink(tree.path("a"), "inner-link");
    tree.symlink(tree.path("missing"), "dangling");
    tree.symlink("/etc", "outer-link");
  }
  TempTree tree;
};

TEST_F(ResolveWorkspacePath, GivesTheCanonicalPathOrTheRuleThatRefusedIt) {
  const std::string root = tree.root();
  struct Case {
    std::string relative;
    std::string expected;  // a relative path below the root, or an error code
  };
  const Case cases[] = {
      {"", ""},
      {"a/b/file.txt", "a/b/file.txt"},
      {"a/./b", "a/b"},
      {"a//b/", "a/b"},
      {".", "PATH_DENIED"},
      {"./a", "PATH_DENIED"},
      {"a/../b", "PATH_DENIED"},
      {"a/b/..", "PATH_DENIED"},
      {"/a", "PATH_DENIED"},
      {"a\\b", "PATH_DENIED"},
      {"C:/x", "PATH_DENIED"},
      {"notes.txt:stream", "PATH_DENIED"},
      {std::string("a\0b", 3), "PATH_DENIED"},
      {"src/.env", "PATH_DENIED"},
      {"Secrets/plan.md", "PATH_DENIED"},
      {"keys/server.PEM", "PATH_DENIED"},
      {"Node_Modules/x", "PATH_DENIED"},
      {"mytoken.txt", "PATH_DENIED"},
      {"config/credentials.json", "PATH_DENIED"},
      {"targets/x", "targets/x"},
      {"windows-app/x", "windows-app/x"},
      {"missing.txt", "LINK_DENIED"},
      {"missing/.env", "LINK_DENIED"},
      {"inner-link", "LINK_DENIED"},
      {"inner-link/b/file.txt", "LINK_DENIED"},
      {"dangling", "LINK_DENIED"},
      {"outer-link/passwd", "LINK_DENIED"},
  };
  for (const Case& c : cases) {
    auto result = resolve_workspace_path(root, c.relative);
    if (c.expected.empty() || c.expected.find('/') != std::string::npos ||
        c.expected.find('_') == std::string::npos) {
      ASSERT_TRUE(result.has_value()) << c.relative << " -> " << result.error();
      EXPECT_EQ(*result, c.expected.empty() ? root : root + "/" + c.expected) << c.relative;
    } else {
      ASSERT_FALSE(result.has_value()) << c.relative << " -> " << *result;
      EXPECT_EQ(result.error(), c.expected) << c.relative;
    }
  }
}

TEST_F(ResolveWorkspacePath, LengthLimitIsTestedBeforeTheDisk) {
  std::string at_limit = "a";
  while (at_limit.size() + 2 <= kMaxRelativePathBytes) at_limit += "/.";
  while (at_limit.size() < kMaxRelativePathBytes) at_limit += "/";
  ASSERT_EQ(at_limit.size(), 2048u);
  EXPECT_EQ(resolve_workspace_path(tree.root(), at_limit).value(), tree.path("a"));
  EXPECT_EQ(resolve_workspace_path(tree.root(), at_limit + "/").error(), "PATH_DENIED");
}

TEST(AuthorizeWorkspaceRoot, AcceptsPlainFoldersAndRefusesTheRest) {
  TempTree tree;
  tree.mkdir("ok/inner");
  tree.mkdir("ok2");
  tree.mkdir(".hidden/x");
  tree.mkdir("node_modules/x");
  tree.mkdir("windows");
  tree.mkdir("AppData/Local/x");
  tree.write("file.txt", "x");
  tree.symlink(tree.path("ok"), "via-link");
  const std::string r = tree.root();
  struct Case {
    std::string path;
    std::string expected;  // canonical path or code
  };
  const Case cases[] = {
      {r + "/ok", r + "/ok"},
      {r + "/ok/", r + "/ok"},
      {r + "/ok/./inner", r + "/ok/inner"},
      {r + "/ok/../ok2", r + "/ok2"},
      {"/", "ROOT_DENIED"},
      {"tmp/x", "ROOT_DENIED"},
      {"", "ROOT_DENIED"},
      {"//" + r.substr(1) + "/ok", "ROOT_DENIED"},
      {"\\\\?\\C:\\Users\\usuario", "ROOT_DENIED"},
      {"\\\\srv\\share\\x", "ROOT_DENIED"},
      {r + "/file.txt", "ROOT_DENIED"},
      {r + "/missing", "ROOT_UNAVAILABLE"},
      {r + "/.hidden/x", "ROOT_POLICY_DENIED"},
      {r + "/node_modules/x", "ROOT_POLICY_DENIED"},
      {r + "/AppData/Local/x", "ROOT_POLICY_DENIED"},
      {r + "/windows/../ok", "ROOT_POLICY_DENIED"},
      {r + "/via-link", "ROOT_POLICY_DENIED"},
      {r + "/via-link/inner", "ROOT_POLICY_DENIED"},
  };
  for (const Case& c : cases) {
    auto result = authorize_workspace_root(c.path);
    if (c.expected.starts_with("/")) {
      ASSERT_TRUE(result.has_value()) << c.path << " -> " << result.error();
      EXPECT_EQ(*result, c.expected);
    } else {
      ASSERT_FALSE(result.has_value()) << c.path << " -> " << *result;
      EXPECT_EQ(result.error(), c.expected) << c.path;
    }
  }
}

TEST(TextUtil, Utf8ChecksAndLossyDecoding) {
  EXPECT_TRUE(common::is_valid_utf8("plain ñ € 𝄞"));
  EXPECT_FALSE(common::is_valid_utf8("\xC3"));
  EXPECT_FALSE(common::is_valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(common::is_valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_EQ(common::utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(common::first_scalars("añb𝄞c", 4), "añb𝄞");
  EXPECT_EQ(common::trim_unicode_whitespace("\u3000 x y\n\u00A0"), "x y");
}

}  // namespace
}  // namespace kavro::local
