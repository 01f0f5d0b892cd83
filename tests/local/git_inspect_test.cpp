/*
 * Runs the repository and environment inspections with real tools and reads their results as JSON.
 * Ordinary repositories pin the texts returned and the refusals. The hostile fixture then plants
 * programs in a repository's configuration, each leaving a marker file when it runs: one test
 * shows that plain git sets them off, and the next that an inspection leaves no marker. The second
 * result means something only because of the first.
 */
#include "local/environment_inspect.hpp"
#include "local/repository_inspect.hpp"

#include "local/git_fixture.hpp"
#include "records/record_table.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace kavro::local {
namespace {

// The facts as the interface reads them.
std::expected<nlohmann::json, std::string> inspected(const ToolContext& context, const std::string& root,
                                                     const std::optional<std::string>& relative) {
  auto facts = repository_inspect_run(context, root, relative);
  if (!facts) return std::unexpected(facts.error());
  return records::to_json_value(*facts);
}

// A record that cannot be turned into JSON makes value() throw, which ends the test there.
nlohmann::json environment_of(const ToolContext& context) {
  return records::to_json_value(environment_inspect_run(context)).value();
}

using testing::make_repository;
using testing::sh;
using testing::TempTree;

TEST(RepositoryInspect, ReportsSixTextsOfARealRepository) {
  TempTree tree;
  const std::string root = make_repository(tree, "repo");
  // With the first commit this makes ten, more than the history is expected to return.
  for (int i = 0; i < 9; ++i) {
    sh(root, "echo " + std::to_string(i) + " >> a.txt && git commit -qam c" + std::to_string(i));
  }
  // Leaves one tracked file modified and one untracked, for the two status lines expected below.
  sh(root, "echo changed >> a.txt && echo new > b.txt");
  const ToolContext context = tool_context_from_process();

  auto plain = inspected(context, root, std::nullopt);
  ASSERT_TRUE(plain.has_value()) << plain.error();
  // Object keys are serialised in sorted order, which puts "branch" first.
  EXPECT_EQ(plain->dump().substr(0, 11), "{\"branch\":\"");
  EXPECT_EQ((*plain)["branch"], "main\n");
  // Without a file name the diff stays empty, although "a.txt" has changes.
  EXPECT_EQ((*plain)["diff"], "");
  // A SHA-1 commit id has 40 hex digits, and the newline that git prints is kept.
  EXPECT_EQ((*plain)["head"].get<std::string>().size(), 41u);
  EXPECT_EQ((*plain)["status"], " M a.txt\n?? b.txt\n");
  const std::string history = (*plain)["history"];
  // Eight lines out of ten commits: the history is cut to the latest eight.
  EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 8);
  EXPECT_TRUE((*plain)["worktrees"].get<std::string>().starts_with("worktree " + root + "\n"));

  auto with_diff = inspected(context, root, "a.txt");
  ASSERT_TRUE(with_diff.has_value()) << with_diff.error();
  EXPECT_NE((*with_diff)["diff"].get<std::string>().find("+changed"), std::string::npos);
}

TEST(RepositoryInspect, RefusesOtherFoldersAndUnreadableFilesBeforeGitDiff) {
  TempTree tree;
  const std::string root = make_repository(tree, "repo");
  tree.mkdir("repo/sub");
  tree.mkdir("plain");
  tree.mkdir("empty-repo");
  sh(tree.path("empty-repo"), "git init -q .");
  tree.write("repo/image.png", "png");
  tree.write("repo/big.txt", std::string(262145, 'a'));
  tree.write("repo/.env", "x");
  const ToolContext context = tool_context_from_process();
  // A folder inside a repository is refused too: the root given must be the top of the working
  // tree.
  EXPECT_EQ(repository_inspect_run(context, tree.path("repo/sub"), std::nullopt).error(),
            "REPOSITORY_ROOT_MISMATCH");
  EXPECT_EQ(repository_inspect_run(context, tree.path("plain"), std::nullopt).error(),
            "TOOL_FAILED_OR_LIMIT");
  // A repository without commits has no HEAD commit to report, and the whole inspection fails
  // instead of returning part of the facts.
  EXPECT_EQ(repository_inspect_run(context, tree.path("empty-repo"), std::nullopt).error(),
            "TOOL_FAILED_OR_LIMIT");
  EXPECT_EQ(repository_inspect_run(context, root, "image.png").error(), "FORMAT_NOT_SUPPORTED");
  EXPECT_EQ(repository_inspect_run(context, root, "big.txt").error(), "FILE_SIZE_LIMIT");
  EXPECT_EQ(repository_inspect_run(context, root, ".env").error(), "PATH_DENIED");
}

// A repository whose configuration names programs for every read git does: clean filters (one
// driver named with '='), a text conversion, an external diff, signature checks, a file-system
// monitor, hooks, and a submodule with a filter of its own. Each trap touches its own marker.
class HostileRepository : public ::testing::Test {
 protected:
  // The order matters. Commits are made while the configuration is still harmless, then the
  // programs are configured, then the files are changed, and the markers are cleared last.
  void SetUp() override {
    markers = tree.path("markers");
    tree.mkdir("markers");
    root = make_repository(tree, "repo");
    const std::string sub = make_repository(tree, "sub-origin");
    // Git by default refuses to clone a submodule from a local path, so the file protocol is
    // allowed for this one command.
    sh(root, "git -c protocol.file.allow=always submodule add -q ../sub-origin sub && git commit -qm sub");
    auto trap = [&](const std::string& name) {
      const std::string script = tree.path("traps/" + name);
      // After touching its marker the script copies its input with cat, so a filter returns the
      // content unchanged and git carries on to the next trap.
      tree.write("traps/" + name, "#!/bin/sh\ntouch " + markers + "/" + name + "\ncat\n");
      ::chmod(script.c_str(), 0755);
      return script;
    };
    tree.mkdir("traps/hooks");
    // The three hooks share one marker, which tells that a hook ran but not which one.
    for (const char* hook : {"post-index-change", "pre-auto-gc", "post-checkout"}) {
      tree.write(std::string("traps/hooks/") + hook, "#!/bin/sh\ntouch " + markers + "/hook\n");
      ::chmod(tree.path(std::string("traps/hooks/") + hook).c_str(), 0755);
    }
    // Building this text also writes the scripts, since each trap() call creates its file and
    // returns the path. The repository's configuration is untouched until the text is appended
    // further down.
    const std::string config =
        "[filter \"evil\"]\n\tclean = " + trap("clean") + "\n"
        "[filter \"a=b\"]\n\tclean = " + trap("clean-eq") + "\n"
        "[diff \"conv\"]\n\ttextconv = " + trap("textconv") + "\n"
        "[diff]\n\texternal = " + trap("external") + "\n"
        "[log]\n\tshowSignature = true\n"
        "[gpg]\n\tprogram = " + trap("gpg") + "\n"
        "[core]\n\tfsmonitor = " + trap("fsmonitor") + "\n\thooksPath = " + tree.path("traps/hooks") + "\n"
        "[submodule \"sub\"]\n\tignore = none\n";
    // The attributes are committed before the configuration that gives them programs.
    sh(root, "printf \"a.txt filter=evil diff=conv\\nb.txt filter=a=b\\n\" > .gitattributes && "
             "printf \"bb\\n\" > b.txt && git add . && git commit -qm attrs");
    // No program is configured for "subevil" yet, and git passes content through a filter that has
    // no driver, so this commit works normally.
    sh(root + "/sub", "printf \"* filter=subevil\\n\" > .gitattributes && git add . && git commit -qm attrs");
    // A signed-looking head commit makes `log` check its signature.
    sh(root, "c=$(printf \"tree %s\\nparent %s\\nauthor t <t@example.org> 1700000000 +0000\\n"
             "committer t <t@example.org> 1700000000 +0000\\ngpgsig -----BEGIN PGP SIGNATURE-----\\n"
             " \\n iQ==\\n -----END PGP SIGNATURE-----\\n\\nsigned\\n\" $(git rev-parse HEAD^{tree}) "
             "$(git rev-parse HEAD) | git hash-object -t commit -w --stdin) && git update-ref HEAD $c");
    // sh() wraps the command in single quotes, so the configuration text must not contain one.
    sh(root, "cat >> .git/config <<EOF\n" + config + "EOF");
    // The submodule's ".git" is a file that points into the parent repository, so git is asked
    // where the real configuration lies.
    sh(root + "/sub", "cat >> $(git rev-parse --git-dir)/config <<EOF\n[filter \"subevil\"]\n\tclean = " +
                          trap("sub-clean") + "\nEOF");
    // Same sizes, new times: git has to read the files again, through their filters.
    sh(root, "sleep 1; printf \"ab\\n\" > a.txt; printf \"bc\\n\" > b.txt; printf \"ac\\n\" > sub/a.txt");
    // Removes whatever the setup itself set off, so the markers found later belong to the test.
    sh(tree.path("markers"), "rm -f *");
  }

  // Sorted because directory iteration has no fixed order; an empty list means that no trap ran.
  std::vector<std::string> marker_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(markers)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempTree tree;
  std::string markers;
  std::string root;
};

TEST_F(HostileRepository, PlainGitRunsTheRepositorysPrograms) {
  // The fixture is hostile for real: without the read-only mode git starts each trap.
  sh(root, "git status --porcelain");
  // The monitor answers "nothing changed", which would hide the filters: switch it off for them.
  sh(root, "git -c core.fsmonitor=false status --porcelain; git -c core.fsmonitor=false diff; git log -1");
  const auto names = marker_names();
  // "textconv" is not in this list: the external diff program takes the place of git's own diff,
  // where the conversion would be used.
  for (const char* expected :
       {"clean", "clean-eq", "external", "fsmonitor", "gpg", "hook", "sub-clean"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
}

TEST_F(HostileRepository, InspectionStartsNoProgramOfTheRepository) {
  const ToolContext context = tool_context_from_process();
  auto report = inspected(context, root, "a.txt");
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_NE((*report)["status"].get<std::string>().find(" M a.txt"), std::string::npos);
  // The file went from "aa" to "ab", so the diff has to show the real change even with the
  // repository's programs kept from running.
  EXPECT_NE((*report)["diff"].get<std::string>().find("+ab"), std::string::npos);
  // "b.txt" is assigned to the filter named "a=b", so this second inspection covers the driver
  // with "=" in its name.
  auto b = inspected(context, root, "b.txt");
  ASSERT_TRUE(b.has_value()) << b.error();
  const std::string history = (*report)["history"];
  // Four commits: "first", "sub", "attrs" and the hand-made "signed". Output from a signature
  // check could add lines to this count.
  EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 4);
  // Checked after both inspections, so it covers the status, the history and the two diffs.
  EXPECT_EQ(marker_names(), std::vector<std::string>{});
}

TEST(EnvironmentInspect, ReportsEachToolWithItsStateAndDetail) {
  const ToolContext context = tool_context_from_process();
  const nlohmann::json reply = environment_of(context);
  EXPECT_EQ(reply["os"], "linux");
  EXPECT_EQ(reply["execution"], "NOT_AUTHORIZED");
  EXPECT_FALSE(reply["architecture"].get<std::string>().empty());
  const std::string dumped = reply["tools"].dump();
  // Keys are sorted at both levels: "docker" leads the tools and "detail" comes before "state".
  EXPECT_TRUE(dumped.starts_with("{\"docker\":{\"detail\":")) << dumped;
  EXPECT_EQ(reply["tools"]["git"]["state"], "AVAILABLE");
  EXPECT_TRUE(reply["tools"]["git"]["detail"].get<std::string>().starts_with("git version 2."));
  // The version text loses its final newline, unlike the repository facts, which keep theirs.
  EXPECT_FALSE(reply["tools"]["git"]["detail"].get<std::string>().ends_with("\n"));
  // This needs node installed on the machine that runs the tests.
  EXPECT_EQ(reply["tools"]["node"]["state"], "AVAILABLE");
  // A tool that cannot be found still has its entry, with the reason in the detail.
  EXPECT_EQ(reply["tools"]["wsl"], (nlohmann::json{{"detail", "TOOL_UNAVAILABLE"}, {"state", "UNAVAILABLE"}}));

  // Works on a copy, changing just the profile flag, so any difference in the reply comes from it.
  // The loop then expects the same detail for every tool, including git, which was available
  // above.
  ToolContext no_profile = context;
  no_profile.profile_known = false;
  const nlohmann::json without_profile = environment_of(no_profile);
  for (const auto& [key, entry] : without_profile["tools"].items()) {
    EXPECT_EQ(entry["detail"], "USERPROFILE_UNAVAILABLE") << key;
  }
}

}  // namespace
}  // namespace kavro::local
