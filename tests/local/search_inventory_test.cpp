#include "local/project_inventory.hpp"
#include "local/workspace_search.hpp"

#include "common/digest.hpp"
#include "local/temp_tree.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace kavro::local {
namespace {

using testing::TempTree;

std::string common_hash(std::string_view text) { return common::sha256_hex(text); }
std::string fmt_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "f%03d.txt", i);
  return name;
}

struct Search {
  std::expected<void, std::string> outcome;
  std::vector<nlohmann::json> matches;
  std::uint64_t files = 0;
};

Search search(const TempTree& tree, std::string_view relative, std::string_view query,
              bool cancelled = false) {
  Search result;
  std::atomic<bool> cancel{cancelled};
  result.outcome = agent_search_workspace(tree.root(), relative, query, result.matches, result.files, cancel);
  return result;
}

TEST(AgentSearchWorkspace, FindsExactLinesWithNumbersPathsAndCutText) {
  TempTree tree;
  tree.write("notes.txt", "Foo here and Foo there\nfoo lower\r\nlast Foo\r\n");
  tree.write("src/deep.md", std::string(400, 'x') + "Foo\n");
  auto found = search(tree, "", "Foo");
  ASSERT_TRUE(found.outcome.has_value()) << found.outcome.error();
  EXPECT_EQ(found.files, 2u);
  ASSERT_EQ(found.matches.size(), 3u);
  std::sort(found.matches.begin(), found.matches.end(),
            [](const auto& a, const auto& b) { return a.dump() < b.dump(); });
  EXPECT_EQ(found.matches[0].dump(), "{\"line\":1,\"path\":\"notes.txt\",\"text\":\"Foo here and Foo there\"}");
  EXPECT_EQ(found.matches[1].dump(), "{\"line\":1,\"path\":\"src/deep.md\",\"text\":\"" + std::string(300, 'x') + "\"}");
  EXPECT_EQ(found.matches[2].dump(), "{\"line\":3,\"path\":\"notes.txt\",\"text\":\"last Foo\"}");
}

TEST(AgentSearchWorkspace, NeverLooksIntoProtectedLinkedOrTooDeepPlaces) {
  TempTree tree;
  tree.mkdir("outside");
  tree.write("outside/x.txt", "needle");
  tree.write(".git/x.txt", "needle");
  tree.write("node_modules/x.txt", "needle");
  tree.write(".hidden.txt", "needle");
  tree.symlink(tree.path("outside"), "linked");
  tree.write("a/b/c/d/e/f/g/h/x.txt", "needle");
  tree.write("a/b/c/d/e/f/g/h/i/x.txt", "needle");
  tree.write("bad.txt", "caf\xE9 needle");
  tree.write("big.txt", std::string(262145, 'n') + "needle");
  tree.write("prog.exe", "needle");
  auto found = search(tree, "a", "needle");
  ASSERT_TRUE(found.outcome.has_value());
  ASSERT_EQ(found.matches.size(), 1u);
  EXPECT_EQ(found.matches[0]["path"], "a/b/c/d/e/f/g/h/x.txt");

  auto everything = search(tree, "", "needle");
  ASSERT_TRUE(everything.outcome.has_value());
  std::vector<std::string> paths;
  for (const auto& match : everything.matches) paths.push_back(match["path"]);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"a/b/c/d/e/f/g/h/x.txt", "outside/x.txt"}));
  EXPECT_EQ(everything.files, 5u);  // the refused files are offered to the read and still count
}

TEST(AgentSearchWorkspace, StopsAtItsBounds) {
  TempTree tree;
  for (int i = 0; i < 400; ++i) tree.write("many/f" + std::to_string(i) + ".txt", "nothing");
  auto scanned = search(tree, "many", "needle");
  ASSERT_TRUE(scanned.outcome.has_value());
  EXPECT_EQ(scanned.files, 300u);

  TempTree wide;
  for (int i = 0; i < 600; ++i) wide.write("f" + std::to_string(i) + ".md", "x");
  auto per_folder = search(wide, "", "needle");
  EXPECT_EQ(per_folder.files, 300u);  // 300 files end the search before the 500-entry bound
  TempTree dirs;
  for (int i = 0; i < 600; ++i) dirs.mkdir("d" + std::to_string(i));
  for (int i = 0; i < 600; ++i) dirs.write("d" + std::to_string(i) + "/x.txt", "needle");
  auto bounded = search(dirs, "", "needle");
  EXPECT_EQ(bounded.matches.size(), 100u);

  TempTree lines;
  std::string text;
  for (int i = 0; i < 150; ++i) text += "needle " + std::to_string(i) + "\n";
  lines.write("first.txt", text);
  auto capped = search(lines, "", "needle");
  ASSERT_EQ(capped.matches.size(), 100u);
  EXPECT_EQ(capped.matches.back()["line"], 100);
}

TEST(AgentSearchWorkspace, EntryBoundPerFolderAndErrors) {
  TempTree tree;
  // 600 entries of which only 500 are looked at: folders, so the file bound never interferes.
  for (int i = 0; i < 600; ++i) tree.mkdir("top/d" + std::to_string(i));
  tree.write("top/d0/x.txt", "needle");
  auto found = search(tree, "top", "needle");
  ASSERT_TRUE(found.outcome.has_value());
  EXPECT_EQ(found.files, 1u);
  EXPECT_LE(found.matches.size(), 1u);

  tree.write("file.txt", "needle");
  EXPECT_EQ(search(tree, "file.txt", "needle").outcome.error(), "Búsqueda falló");
  EXPECT_EQ(search(tree, "missing", "needle").outcome.error(), "LINK_DENIED");
  EXPECT_EQ(search(tree, "../x", "needle").outcome.error(), "PATH_DENIED");
  auto cancelled = search(tree, "", "needle", true);
  ASSERT_TRUE(cancelled.outcome.has_value());
  EXPECT_TRUE(cancelled.matches.empty());
}

std::expected<nlohmann::json, std::string> inspect(const TempTree& tree, bool cancelled = false) {
  std::atomic<bool> cancel{cancelled};
  return agent_write_project_inspection(tree.root(), cancel);
}

TEST(ProjectInspection, ReportsFilesAndFindingsLineForLine) {
  TempTree tree;
  tree.write("README.md", "# Título\nTODO: write FIXME\n");
  tree.write("app.js", "ok\n");
  tree.write("data.json", "{\n\"a\" 1}");
  tree.write("empty.txt", "");
  tree.write("dist/x.txt", "x");
  tree.write("image.png", "png");
  auto result = inspect(tree);
  ASSERT_TRUE(result.has_value()) << result.error();
  const std::string readme_hash = common_hash("# Título\nTODO: write FIXME\n");
  EXPECT_EQ((*result)["report_markdown"],
            "# KAVRO — inspección local del proyecto\n"
            "\n"
            "Archivos leídos: 4. Entradas excluidas/no compatibles: 2.\n"
            "\n"
            "## Hallazgos observados\n"
            "- `README.md`: REVIEW_MARKER (línea 2).\n"
            "- `data.json`: INVALID_JSON (línea 2).\n"
            "- `empty.txt`: EMPTY_FILE (línea 1).\n"
            "\n"
            "## Evidencia de lectura\n"
            "- `README.md` · 28 bytes · SHA256 `" + readme_hash + "`\n"
            "- `app.js` · 3 bytes · SHA256 `" + common_hash("ok\n") + "`\n"
            "- `data.json` · 8 bytes · SHA256 `" + common_hash("{\n\"a\" 1}") + "`\n"
            "- `empty.txt` · 0 bytes · SHA256 `" + common_hash("") + "`\n"
            "\n"
            "## Límites\n"
            "Inspección determinista acotada: hasta 128 archivos, 1000 entradas y profundidad 8. "
            "JSON inválido y marcadores son observaciones, no auditoría semántica completa. No se "
            "ejecutaron tests del proyecto. Los formatos no compatibles y recursos protegidos se "
            "excluyen.\n");
  EXPECT_EQ((*result)["findings"][1].dump(),
            "{\"column\":5,\"kind\":\"INVALID_JSON\",\"line\":2,\"path\":\"data.json\"}");
  EXPECT_EQ((*result)["files_read"][0].dump(),
            "{\"bytes\":28,\"lines\":2,\"path\":\"README.md\",\"preview\":\"# Título\\nTODO: write FIXME\\n\","
            "\"sha256\":\"" + readme_hash + "\"}");
  EXPECT_EQ((*result)["files_read"][3]["lines"], 0);
  const std::string keys = [&] {
    std::string joined;
    for (const auto& [key, value] : result->items()) joined += key + ",";
    return joined;
  }();
  EXPECT_EQ(keys, "entry_limit,excluded_entries,file_limit,files_read,findings,project_tests,"
                  "report_markdown,semantic_review,");
  EXPECT_EQ((*result)["project_tests"], "NOT_EXECUTED");
  EXPECT_EQ((*result)["semantic_review"], "REQUIRES_MODEL_OR_REVIEWER");
}

TEST(ProjectInspection, WalksInByteOrderWithinItsBounds) {
  TempTree tree;
  for (int i = 0; i < 200; ++i) tree.write(fmt_name(i), "x");
  auto result = inspect(tree);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ((*result)["files_read"].size(), 128u);
  EXPECT_EQ((*result)["files_read"][0]["path"], fmt_name(0));
  EXPECT_EQ((*result)["files_read"][127]["path"], fmt_name(127));
  EXPECT_EQ((*result)["excluded_entries"], 0);

  TempTree order;
  order.write("app.js", "x");
  order.write("README.md", "x");
  order.write("src2/a.txt", "x");
  order.write("src/a.txt", "x");
  for (const char* excluded : {"dist", "build", "vendor", "coverage", "node_modules", "target", ".git"}) {
    order.write(std::string(excluded) + "/inner/x.txt", "x");
  }
  order.symlink(order.path("src"), "link");
  auto ordered = inspect(order);
  ASSERT_TRUE(ordered.has_value());
  std::vector<std::string> paths;
  for (const auto& file : (*ordered)["files_read"]) paths.push_back(file["path"]);
  EXPECT_EQ(paths, (std::vector<std::string>{"README.md", "app.js", "src/a.txt", "src2/a.txt"}));
  EXPECT_EQ((*ordered)["excluded_entries"], 8);

  TempTree nested;
  std::string deep;
  for (int level = 1; level <= 10; ++level) {
    deep += (deep.empty() ? "" : "/") + std::string("l") + std::to_string(level);
    nested.write(deep + "/f.txt", "x");
  }
  auto walked = inspect(nested);
  ASSERT_TRUE(walked.has_value());
  EXPECT_EQ((*walked)["files_read"].size(), 8u);  // l1 at depth 1 … l8 at depth 8
}

TEST(ProjectInspection, FindingsBoundsAndCancellation) {
  TempTree tree;
  std::string marked;
  for (int i = 0; i < 300; ++i) marked += "TODO " + std::to_string(i) + "\n";
  tree.write("a.txt", marked);
  tree.write("b.txt", "todo lower\nFIXME and TODO\nTODO again\n");
  tree.write("c.json", "");
  tree.write("d.JSON", "not json");
  auto result = inspect(tree);
  ASSERT_TRUE(result.has_value());
  const auto& findings = (*result)["findings"];
  ASSERT_EQ(findings.size(), 256u + 1 + 2);
  EXPECT_EQ(findings[256]["path"], "b.txt");
  EXPECT_EQ(findings[256]["line"], 2);
  EXPECT_EQ(findings[257]["kind"], "EMPTY_FILE");
  EXPECT_EQ(findings[258]["kind"], "INVALID_JSON");
  EXPECT_EQ(findings[258]["column"], 0);

  EXPECT_EQ(inspect(tree, true).error(), "Inspección cancelada");
  TempTree empty;
  auto nothing = inspect(empty, true);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_TRUE((*nothing)["files_read"].empty());
}

TEST(JsonErrorPosition, CountsLinesAndBytesLikeAStrictReader) {
  EXPECT_FALSE(json_error_position("{\"a\": [1, 2]}").has_value());
  struct Case {
    std::string text;
    std::size_t line;
    std::size_t column;
  };
  const Case cases[] = {
      {"", 1, 0}, {"{", 1, 1}, {"[1,]", 1, 4}, {"{\n\"a\" 1}", 2, 5},
      {"\xEF\xBB\xBF{}", 1, 1}, {"[1]\n\nx", 3, 1}, {"[\n", 2, 0},
  };
  for (const Case& c : cases) {
    auto position = json_error_position(c.text);
    ASSERT_TRUE(position.has_value()) << c.text;
    EXPECT_EQ(position->line, c.line) << c.text;
    EXPECT_EQ(position->column, c.column) << c.text;
  }
}

}  // namespace
}  // namespace kavro::local
