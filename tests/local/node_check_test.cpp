#include "local/node_check.hpp"

#include "local/temp_tree.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

namespace kavro::local {
namespace {

using testing::TempTree;

std::expected<nlohmann::json, std::string> check(const ToolContext& context, const TempTree& tree,
                                                 std::string_view path) {
  std::atomic<bool> cancel{false};
  return agent_run_node_check(context, tree.root(), path, cancel);
}

TEST(NodeCheck, RealNodeParsesModulesAndScriptsWithoutRunningThem) {
  TempTree tree;
  const ToolContext context = tool_context_from_process();
  tree.write("app.mjs", "import fs from 'node:fs';\nexport const x = fs.constants ? 1 : 2;\n");
  tree.write("run.cjs", "require('node:fs').writeFileSync('ran.txt', 'x');\n");
  tree.write("esm/package.json", "{\"type\": \"module\"}");
  tree.write("esm/lib/mod.js", "export default function f() {}\n");
  tree.write("plain/mod.js", "export default function f() {}\n");
  tree.write("broken.js", "function (\n");
  tree.write("app.ts", "let x: number = 1;\n");
  tree.write("app.JS", "1;\n");

  auto module = check(context, tree, "app.mjs");
  ASSERT_TRUE(module.has_value()) << module.error();
  EXPECT_EQ((*module)["exit_code"], 0);
  EXPECT_EQ((*module)["path"], "app.mjs");
  const std::string dumped = module->dump();
  EXPECT_TRUE(dumped.starts_with("{\"exit_code\":0,\"isolation\":\"LOCAL_NATIVE_NOT_OS_SANDBOX\","
                                 "\"max_processes\":1,\"path\":\"app.mjs\",\"profile\":\"node_check\","
                                 "\"profile_semantics\":\"SYNTAX_CHECK_ONLY_NO_PROJECT_CODE_EXECUTION\","
                                 "\"stderr\":"))
      << dumped;
  EXPECT_TRUE(dumped.ends_with(",\"timeout_seconds\":5}"));

  ASSERT_TRUE(check(context, tree, "run.cjs").has_value());
  EXPECT_FALSE(tree.exists("ran.txt"));  // parsed, never run
  EXPECT_TRUE(check(context, tree, "esm/lib/mod.js").has_value());

  auto commonjs = check(context, tree, "plain/mod.js");
  ASSERT_FALSE(commonjs.has_value());
  EXPECT_TRUE(commonjs.error().starts_with("node_check falló (exit 1): ")) << commonjs.error();

  auto broken = check(context, tree, "broken.js");
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().starts_with("node_check falló (exit 1): ")) << broken.error();
  EXPECT_NE(broken.error().find("SyntaxError"), std::string::npos);

  EXPECT_EQ(check(context, tree, "app.ts").error(), "node_check solo admite archivos JavaScript");
  EXPECT_EQ(check(context, tree, "app.JS").error(), "node_check solo admite archivos JavaScript");
  EXPECT_EQ(check(context, tree, "missing.js").error(), "LINK_DENIED");
  EXPECT_EQ(check(context, tree, "node_modules/x.js").error(), "La carpeta padre debe existir");
}

class FakeNode : public ::testing::Test {
 protected:
  void node(const std::string& body) {
    tree.write("fake/node", "#!/bin/sh\n" + body + "\n");
    ::chmod(tree.path("fake/node").c_str(), 0755);
    context.programs["node"] = tree.path("fake/node");
  }
  TempTree tree;
  ToolContext context{{}, {}, true};
};

TEST_F(FakeNode, SeesNoEnvironmentAndItsOutputIsScreened) {
  tree.write("app.js", "1;\n");
  ::setenv("KAVRO_PRIVATE_VALUE", "leak", 1);
  node("/usr/bin/env; /bin/cat >/dev/null");
  auto quiet = check(context, tree, "app.js");
  ::unsetenv("KAVRO_PRIVATE_VALUE");
  ASSERT_TRUE(quiet.has_value()) << quiet.error();
  EXPECT_EQ((*quiet)["stdout"], "PWD=" + tree.root() + "\n");  // the shell's own, nothing of ours

  node("/bin/cat >/dev/null; echo 'token ghp_abc'");
  EXPECT_EQ(check(context, tree, "app.js").error(), "Salida sensible o demasiado grande");
  node("/bin/cat >/dev/null; /usr/bin/head -c 65537 /dev/zero | /usr/bin/tr '\\0' x >&2; exit 1");
  EXPECT_EQ(check(context, tree, "app.js").error(), "Salida sensible o demasiado grande");
  node("/bin/cat >/dev/null; /usr/bin/head -c 65536 /dev/zero | /usr/bin/tr '\\0' x >&2; exit 1");
  EXPECT_EQ(check(context, tree, "app.js").error().size(), std::string("node_check falló (exit 1): ").size() + 65536);
  node("/bin/cat >/dev/null; echo oops >&2; exit 3");
  EXPECT_EQ(check(context, tree, "app.js").error(), "node_check falló (exit 3): oops\n");

  context.programs["node"] = tree.path("fake/missing");
  EXPECT_EQ(check(context, tree, "app.js").error(), "Node no está instalado; no se ejecutó el perfil");
  context.programs.erase("node");
  EXPECT_EQ(check(context, tree, "app.js").error(), "Herramientas no disponibles");
}

TEST_F(FakeNode, StoppingTheChatEndsTheCheckAtOnce) {
  tree.write("app.js", "1;\n");
  node("/bin/cat >/dev/null; /bin/sleep 30");
  std::atomic<bool> cancel{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  const auto started = std::chrono::steady_clock::now();
  auto result = agent_run_node_check(context, tree.root(), "app.js", cancel);
  stopper.join();
  EXPECT_EQ(result.error(), "Comando cancelado o timeout; no se reintentó");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

}  // namespace
}  // namespace kavro::local
