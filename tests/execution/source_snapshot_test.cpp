// The snapshot of a real folder: what is taken, in which order, what is skipped and counted, and
// each limit and refusal with its code.
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "common/cancel_flag.hpp"
#include "common/digest.hpp"
#include "execution/source_snapshot.hpp"

namespace kavro::execution {
namespace {

using nlohmann::json;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

void put(const fs::path& root, const std::string& relative, std::string_view text = "x = 1\n") {
  fs::create_directories((root / relative).parent_path());
  write_file(root / relative, text);
}

std::vector<std::string> paths_of(const Snapshot& snapshot) {
  std::vector<std::string> paths;
  for (const auto& source : snapshot.files) paths.push_back(source.path);
  return paths;
}

TEST(SourceSnapshotTest, TakesTextFilesInByteOrderAndCountsWhatItSkips) {
  TempDir work;
  const fs::path root = work.path();
  for (auto path : {"ab.py", "a/b.py", "a.py", "A.py", "Dist/app.js", "src/util.TS"}) put(root, path);
  // Skipped and counted once each, never descended into.
  for (int i = 0; i < 1500; ++i) put(root, "node_modules/pkg/f" + std::to_string(i) + ".js");
  put(root, "NODE_MODULES/x.js");
  put(root, "dist/app.js");
  put(root, ".env", "A=1");
  put(root, "Makefile", "all:");
  put(root, "logo.png", "\x89PNG");
  put(root, "archive.tar.gz", "x");

  auto snapshot = build_source_snapshot(root.string(), common::make_cancel_flag());
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(paths_of(*snapshot),
            (std::vector<std::string>{"A.py", "Dist/app.js", "a.py", "a/b.py", "ab.py", "src/util.TS"}));
  EXPECT_EQ(snapshot->excluded, 7u);
  EXPECT_EQ(snapshot->bytes, 6u * 6u);
  EXPECT_EQ(snapshot->files[0].sha256, common::sha256_hex("x = 1\n"));

  // The JSON form carries its keys in byte order.
  const std::string written = snapshot_to_json_value(*snapshot).dump();
  EXPECT_TRUE(written.starts_with(R"({"bytes":36,"excluded":7,"files":[{"path":"A.py","sha256":")")) << written;
}

TEST(SourceSnapshotTest, RefusesEachFolderBeyondItsLimitsWithItsCode) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string code;
  };
  const std::string nested = "d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12";
  const std::vector<Case> cases = {
      {"only files without a usable extension", [](const fs::path& r) { put(r, "README"); put(r, "Makefile"); },
       "SOURCE_EMPTY"},
      {"an empty folder thirteen levels down", [&](const fs::path& r) { fs::create_directories(r / nested / "d13"); },
       "SOURCE_DEPTH_LIMIT"},
      {"twelve levels are walked", [&](const fs::path& r) { put(r, nested + "/deep.py"); }, ""},
      {"the 1,001st entry, though it would be skipped",
       [](const fs::path& r) {
         for (int i = 0; i < 1000; ++i) put(r, "f" + std::to_string(i) + ".png");
         put(r, "zz.py");
       },
       "SOURCE_ENTRY_LIMIT"},
      {"a 201st file", [](const fs::path& r) { for (int i = 0; i < 201; ++i) put(r, "f" + std::to_string(i) + ".py"); },
       "SOURCE_FILE_LIMIT"},
      {"200 files and an image",
       [](const fs::path& r) {
         for (int i = 0; i < 200; ++i) put(r, "f" + std::to_string(i) + ".py");
         put(r, "logo.png");
       },
       ""},
      {"exactly 8 MiB of text",
       [](const fs::path& r) { for (int i = 0; i < 32; ++i) put(r, "f" + std::to_string(i) + ".txt", std::string(262144, 'a')); },
       ""},
      {"one byte more",
       [](const fs::path& r) {
         for (int i = 0; i < 32; ++i) put(r, "f" + std::to_string(i) + ".txt", std::string(262144, 'a'));
         put(r, "g.txt", "b");
       },
       "SOURCE_SIZE_LIMIT"},
      {"a link inside", [](const fs::path& r) { put(r, "a.py"); fs::create_symlink("a.py", r / "b.py"); },
       "SOURCE_LINK_DENIED"},
      {"a linked folder inside", [](const fs::path& r) { put(r, "d/a.py"); fs::create_directory_symlink("d", r / "e"); },
       "SOURCE_LINK_DENIED"},
      {"a file with a second hard link",
       [](const fs::path& r) { put(r, "a.py"); fs::create_hard_link(r / "a.py", r / "b.txt"); },
       "Archivo con enlaces múltiples bloqueado"},
      {"a secret in a file", [](const fs::path& r) { put(r, "a.py", "-----BEGIN RSA PRIVATE KEY-----\n"); },
       "SENSITIVE_CONTENT_BLOCKED"},
      {"a file that is not UTF-8", [](const fs::path& r) { put(r, "a.py", "caf\xe9\n"); }, "UTF8_REQUIRED"},
      {"a name that is not UTF-8", [](const fs::path& r) { put(r, "a.py"); put(r, "caf\xe9.py"); },
       "SOURCE_UTF8_PATH_REQUIRED"},
  };
  for (const auto& c : cases) {
    TempDir work;
    c.make(work.path());
    auto snapshot = build_source_snapshot(work.path().string(), common::make_cancel_flag());
    if (c.code.empty()) {
      EXPECT_TRUE(snapshot) << c.name << ": " << snapshot.error();
    } else {
      ASSERT_FALSE(snapshot) << c.name;
      EXPECT_EQ(snapshot.error(), c.code) << c.name;
    }
  }
}

TEST(SourceSnapshotTest, RefusesALinkedRootAndStopsWhenCancelled) {
  TempDir work;
  put(work.path(), "real/a.py");
  fs::create_directory_symlink(work.path() / "real", work.path() / "link");
  EXPECT_EQ(build_source_snapshot((work.path() / "link").string(), nullptr).error(), "SOURCE_ROOT_LINK_DENIED");
  EXPECT_EQ(build_source_snapshot((work.path() / "missing").string(), nullptr).error(), "SOURCE_ROOT_LINK_DENIED");
  EXPECT_EQ(build_source_snapshot((work.path() / "real/a.py").string(), nullptr).error(), "SOURCE_ROOT_NOT_DIRECTORY");
  auto cancel = common::make_cancel_flag();
  cancel->store(true);
  EXPECT_EQ(build_source_snapshot((work.path() / "real").string(), cancel).error(), "CANCELLED_BEFORE_DISPATCH");
}

TEST(SourceSnapshotTest, ReadsItsJsonFormsBack) {
  const json object = {{"files", {{{"path", "a.py"}, {"text", "x"}, {"sha256", "h"}, {"extra", 1}}}},
                       {"bytes", 1}, {"excluded", 0}, {"unknown", true}};
  auto read = snapshot_from_json_value(object);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->files.at(0).path, "a.py");
  auto from_array = snapshot_from_json_value(json::array({json::array({json::array({"a.py", "x", "h"})}), 1, 0}));
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(from_array->files.at(0).sha256, "h");

  json missing = object;
  missing.erase("excluded");
  EXPECT_FALSE(snapshot_from_json_value(missing));
  EXPECT_FALSE(snapshot_from_json_value(json::array({json::array(), 1})));
  EXPECT_NE(snapshot_from_json_value(json("text")).error().find("struct Snapshot"), std::string::npos);
  EXPECT_NE(source_from_json_value(json(5)).error().find("struct Source"), std::string::npos);
}

TEST(SourceSnapshotTest, TheToolProtocolTargetIsOnePlainRelativeFile) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"notes/a.txt", true},  {"a.txt", true},      {std::string(128, 'a'), true}, {std::string(129, 'a'), false},
      {"", false},            {"a/./b", false},     {"a//b", false},               {"a:b", false},
      {".env", false},        {"config/secrets.txt", false}, {"/etc/passwd", false}, {"../x.txt", false},
      {"a\\b", false},        {"a\nb", false},      {"a\xc2\x85" "b", false},      {"añ.txt", true},
  };
  for (const auto& [path, accepted] : cases) {
    auto checked = check_mcp_path(path);
    EXPECT_EQ(checked.has_value(), accepted) << path;
    if (!checked) {
      EXPECT_EQ(checked.error(), kMcpPathDenied);
    }
  }
}

TEST(SourceSnapshotTest, PreparesTheSourceOfEachProfile) {
  TempDir work;
  const fs::path root = fs::canonical(work.path());
  put(root, "src/app.js");
  put(root, "test/a.test.js");
  put(root, "test/helpers/h.js");
  auto cancel = common::make_cancel_flag();

  auto folder = prepare_execution_source(root.string(), "node_test", "test", cancel);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->target, "");
  EXPECT_EQ(folder->snapshot.files.size(), 2u);
  EXPECT_EQ(folder->snapshot.files[0].path, "a.test.js");

  auto file = prepare_execution_source(root.string(), "node_test", "test/a.test.js", cancel);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->target, "test/a.test.js");
  EXPECT_EQ(file->snapshot.files.size(), 3u);

  auto single = prepare_execution_source(root.string(), "mcp_text_stats", "src/app.js", cancel);
  ASSERT_TRUE(single) << single.error();
  EXPECT_EQ(snapshot_to_json_value(single->snapshot), (json{{"bytes", 6}, {"excluded", 0},
                                    {"files", {{{"path", "src/app.js"}, {"sha256", common::sha256_hex("x = 1\n")},
                                                {"text", "x = 1\n"}}}}}));
  EXPECT_EQ(prepare_execution_source(root.string(), "mcp_text_stats", "./src/app.js", cancel).error(), kMcpPathDenied);
  EXPECT_EQ(prepare_execution_source(root.string(), "python_test", "missing", cancel).error(), "LINK_DENIED");
}

}  // namespace
}  // namespace kavro::execution
