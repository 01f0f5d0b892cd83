/*
 * Runs the tool runner against shell scripts that stand in for real programs, and checks either
 * the captured output or the error code. The fixture writes a script into a temporary folder,
 * makes it executable and registers its path in the context that the tests hand to the runner.
 * Scripts that print their own environment, folder and arguments show the child process from the
 * inside. The last test goes through the git wrapper, which first asks git for its configured
 * filters and then runs the requested command.
 */
#include "local/tool_runner.hpp"

#include "local/temp_tree.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace kavro::local {
namespace {

using testing::TempTree;

// A context whose tools are scripts in a temporary folder.
class FakeTools : public ::testing::Test {
 protected:
  // A second call with the same name is how a test swaps a tool's behaviour midway.
  void tool(const std::string& name, const std::string& body) {
    tree.write("bin/" + name, "#!/bin/sh\n" + body + "\n");
    ::chmod(tree.path("bin/" + name).c_str(), 0755);
    context.programs[name] = tree.path("bin/" + name);
  }
  TempTree tree;
  ToolContext context{{{"wsl.exe", ""}}, {"PATH=/usr/bin:/bin", "HOME=/home/someone"}, true};
};

TEST_F(FakeTools, ReturnsOutputUpToTheCapAndRefusesMore) {
  // 262144 bytes is 256 * 1024. One byte more, from node, gets the whole result refused rather
  // than cut short.
  tool("git", "head -c 262144 /dev/zero | tr '\\0' a");
  tool("node", "head -c 262145 /dev/zero | tr '\\0' a");
  // A non-zero exit discards the output even though something was printed.
  tool("python", "echo small; exit 1");
  // Error output alone still counts as success, and none of it reaches the result.
  tool("rustc", "echo only-errors >&2");
  // Octal 351 is the byte 0xE9, which is not valid UTF-8 before a newline, so it comes back as
  // U+FFFD (EF BF BD).
  tool("docker", "printf 'caf\\351\\n'");
  EXPECT_EQ(local_tool_run(context, "git", {}, std::nullopt)->size(), 262144u);
  EXPECT_EQ(local_tool_run(context, "node", {}, std::nullopt).error(), "TOOL_FAILED_OR_LIMIT");
  EXPECT_EQ(local_tool_run(context, "python", {}, std::nullopt).error(), "TOOL_FAILED_OR_LIMIT");
  EXPECT_EQ(local_tool_run(context, "rustc", {}, std::nullopt).value(), "");
  EXPECT_EQ(local_tool_run(context, "docker", {}, std::nullopt).value(), "caf\xEF\xBF\xBD\n");
}

TEST_F(FakeTools, NamesProfileAndPlacesDecideWhatRuns) {
  tool("git", "echo ran");
  // Near misses of registered names: the match is exact, including letter case and suffix.
  for (const char* name : {"python3", "git.exe", "wsl", "Git", ""}) {
    EXPECT_EQ(local_tool_run(context, name, {}, std::nullopt).error(), "TOOL_DENIED") << name;
  }
  EXPECT_EQ(local_tool_run(context, "wsl.exe", {"--status"}, std::nullopt).error(), "TOOL_UNAVAILABLE");
  // A registered name whose program does not exist is unavailable, not denied.
  context.programs["node"] = tree.path("bin/not-installed");
  EXPECT_EQ(local_tool_run(context, "node", {}, std::nullopt).error(), "TOOL_UNAVAILABLE");
  // git is registered and its script exists, so the profile flag alone stops this run.
  context.profile_known = false;
  EXPECT_EQ(local_tool_run(context, "git", {}, std::nullopt).error(), "USERPROFILE_UNAVAILABLE");
}

TEST_F(FakeTools, ToolSeesOnlyTheScrubbedEnvironmentArgumentsAndFolder) {
  ::setenv("KAVRO_PRIVATE_VALUE", "leak", 1);
  // Sorting gives the environment a fixed order, and the bar after each argument shows that "a b"
  // arrives as one argument, not two.
  tool("git", "env | sort; pwd; printf '%s|' \"$@\"");
  tree.mkdir("work");
  auto output = local_tool_run(context, "git", {"a b", "--x"}, tree.path("work"));
  ::unsetenv("KAVRO_PRIVATE_VALUE");
  ASSERT_TRUE(output.has_value()) << output.error();
  EXPECT_EQ(*output,
            "GIT_CONFIG_GLOBAL=/dev/null\nGIT_CONFIG_NOSYSTEM=1\nGIT_OPTIONAL_LOCKS=0\n"
            "GIT_TERMINAL_PROMPT=0\nHOME=/home/someone\nPATH=/usr/bin:/bin\nPWD=" +
                tree.path("work") + "\n" + tree.path("work") + "\na b|--x|");
}

TEST_F(FakeTools, SecretLikeOutputIsBlocked) {
  tool("git", "echo 'api_key=abc123'");
  EXPECT_EQ(local_tool_run(context, "git", {}, std::nullopt).error(), "SENSITIVE_CONTENT_BLOCKED");
}

TEST_F(FakeTools, AToolStillRunningAfterFiveSecondsIsEndedWithItsChildren) {
  // The background sleep inherits the script's output. If only the shell were ended, that pipe
  // could stay open for six seconds and break the 5900 ms bound below.
  tool("git", "sleep 6 & sleep 6");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(local_tool_run(context, "git", {}, std::nullopt).error(), "TOOL_TIMEOUT");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5900));
}

TEST_F(FakeTools, FilterOverridesFollowTheRepositorysDriversOncePerLine) {
  // The script plays two parts: it answers the config listing with filter names, and for the real
  // command it prints the settings and arguments it received.
  tool("git",
       "case \"$*\" in *'config --includes --name-only --list'*)\n"
       "  printf 'core.bare\\nfilter.lfs.clean\\nfilter.lfs.smudge\\nfilter.lfs.process\\n'\n"
       "  printf 'filter.lfs.required\\nfilter.a=b.clean\\n'; exit 0;; esac\n"
       "env | grep '^GIT_CONFIG_[CKV]' | sort -V; printf '%s|' \"$@\"");
  auto output = git_check_config_filters(context, tree.root(), {"status"});
  ASSERT_TRUE(output.has_value()) << output.error();
  // Four listed names count: clean, smudge and process of filter.lfs, and clean of filter.a=b. The
  // required line adds none, and repeats are not merged, so 4 * 3 settings make 12.
  std::string expected = "GIT_CONFIG_COUNT=12\n";
  const char* prefixes[] = {"filter.lfs", "filter.lfs", "filter.lfs", "filter.a=b"};
  std::string keys;
  std::string values;
  // Driver 1, for example, takes indexes 3, 4 and 5. Keys and values are gathered apart because
  // the sorted output lists every key before the first value.
  for (int driver = 0; driver < 4; ++driver) {
    const int base = driver * 3;
    keys += "GIT_CONFIG_KEY_" + std::to_string(base) + "=" + prefixes[driver] + ".clean\n";
    keys += "GIT_CONFIG_KEY_" + std::to_string(base + 1) + "=" + prefixes[driver] + ".process\n";
    keys += "GIT_CONFIG_KEY_" + std::to_string(base + 2) + "=" + prefixes[driver] + ".required\n";
    values += "GIT_CONFIG_VALUE_" + std::to_string(base) + "=\n";
    values += "GIT_CONFIG_VALUE_" + std::to_string(base + 1) + "=\n";
    values += "GIT_CONFIG_VALUE_" + std::to_string(base + 2) + "=false\n";
  }
  EXPECT_EQ(*output, expected + keys + values +
                         "--no-pager|--literal-pathspecs|-c|core.fsmonitor=false|-c|core.hooksPath=/dev/null|"
                         "-c|core.untrackedCache=false|-c|log.showSignature=false|-c|gpg.program=|"
                         "-c|gpg.ssh.program=|-c|gpg.x509.program=|status|--ignore-submodules=all|");

  // With no filters listed, no count is set. grep -c then prints 0 but exits with 1, so the final
  // true keeps the run from being reported as failed.
  tool("git", "case \"$*\" in *'config --includes'*) exit 0;; esac; env | grep -c GIT_CONFIG_COUNT; true");
  EXPECT_EQ(git_check_config_filters(context, tree.root(), {"log"}).value(), "0\n");

  // The format pads the number to 600 digits, giving an overlong driver name that stops the
  // command.
  tool("git", "case \"$*\" in *'config --includes'*) printf 'filter.%0600d.clean\\n' 1;; esac");
  EXPECT_EQ(git_check_config_filters(context, tree.root(), {"log"}).error(), "GIT_CONFIG_DENIED");
}

}  // namespace
}  // namespace kavro::local
