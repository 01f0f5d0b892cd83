// The workspace commands through the real command host (scripted picker and confirmation answers,
// real folders, a real git repository and the real tools), and what their native questions show.
#include "dialog_texts/native_ui_text.hpp"
#include "host/host_client.hpp"
#include "app/commands/command_bodies.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/managed_states.hpp"
#include "app/run_states.hpp"
#include "app/runtime/task_runtime.hpp"
#include "app/commands/workspace_commands.hpp"
#include "test_seams/test_seams.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

namespace kavro::app {
namespace {

using nlohmann::json;
using testing::HostOptions;
using testing::HostSession;
using testing::TempDir;
namespace fs = std::filesystem;

// Creates the parent folders, so a test can name a nested file directly. Binary mode keeps the
// byte counts exact, which the listing checks depend on.
void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Runs a shell command in `folder` with git's user and system configuration switched off.
int sh(const fs::path& folder, const std::string& command) {
  // The variables are set on an inner sh so that they reach every git in a chain joined by &&, not
  // just the first one. Folder and command both stand in single quotes, so neither may contain
  // one; the callers quote with double quotes instead. The fixed names let git commit without any
  // configuration.
  const std::string full = "cd '" + folder.string() +
                           "' && GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t "
                           "GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org "
                           "sh -c '" + command + "' >/dev/null 2>&1";
  // Zero only when the cd and the whole command succeeded. The output is discarded, so callers
  // have just this status to check.
  return std::system(full.c_str());
}

// Gives each test a fresh profile and a separate work folder, builds the JSON requests and unwraps
// the answers. A test creates its folders first, then starts one host whose scripted answers are
// used up in the order of the questions, so adding or moving an open means changing the script
// too.
class WorkspaceHostTest : public ::testing::Test {
 protected:
  // The host with scripted confirmation answers and picker choices.
  HostOptions options(const std::vector<std::string>& answers, const std::vector<std::string>& picks = {}) const {
    HostOptions host{home_.path(), {}, std::chrono::milliseconds(60000)};
    // Both scripts travel to the host as one JSON text in its environment, so they are fixed
    // before it starts and cannot be extended during a test.
    host.environment["KAVRO_TEST_SEAMS"] = json{{"dialogs", answers}, {"pick", picks}}.dump();
    return host;
  }
  static json request(const std::string& id, const std::string& cmd, json args) {
    return json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
  }
  // The path is json and not a string so that a test can send null, which asks for the picker.
  static json open(const std::string& id, json path, bool consent = true, const std::string& workspace = "ws-1") {
    return request(id, "workspace_open",
                   {{"path", std::move(path)}, {"consent", consent}, {"workspaceId", workspace}, {"locale", "es"}});
  }
  static json root_call(const std::string& id, const std::string& cmd, const std::string& root,
                        std::optional<std::string> relative) {
    json args{{"rootId", root}};
    // Without a value the key is left out altogether, which is a different request from an empty
    // string: the listings send "" to name the root itself.
    if (relative) args["relative"] = *relative;
    return request(id, cmd, std::move(args));
  }
  static json ok(const json& answer) {
    // A failed expectation does not stop the test, so the line below falls back to null. A command
    // that succeeds with null returns the same value, and only this check tells the two apart.
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    return answer.value("ok", json());
  }
  static std::string error(const json& answer) {
    EXPECT_TRUE(answer.contains("error")) << answer.dump();
    return answer.value("error", std::string());
  }
  // Resolves symbolic links, so that a comparison with the paths the host reports also holds when
  // the temporary folder lies behind a link. The entry must already exist, or canonical throws.
  std::string folder(const std::string& name) const { return fs::canonical(work_.path() / name).string(); }

  TempDir home_;
  TempDir work_;
};

// Follows two grants of one folder and one of a picked folder through a single session, so the
// root numbers below depend on the order of the opens.
TEST_F(WorkspaceHostTest, OpenListReadAndCloseInOrder) {
  write(work_.path() / "proj/b.txt", "bee");
  write(work_.path() / "proj/A.txt", "a");
  write(work_.path() / "proj/C.txt", "c");
  write(work_.path() / "proj/src/main.rs", "fn main() {}\n");
  write(work_.path() / "proj/.env", "KEY=1");
  fs::create_directories(work_.path() / "proj/docs");
  // The link points to a plain file inside the same root, and reading it is still refused.
  fs::create_symlink("A.txt", work_.path() / "proj/link.txt");
  fs::create_directories(work_.path() / "other");
  fs::create_directories(work_.path() / "picked");
  const std::string proj = folder("proj");

  // The three answers belong to "typed", "declined" and "again". If the picked folder also asked,
  // it would take the last yes and the open after it would have none.
  HostSession host(options({"yes", "no", "yes"}, {folder("picked")}));
  EXPECT_EQ(ok(host.call(open("typed", proj))), (json{{"access", "READ_ONLY"}, {"id", "root-0"}, {"path", proj}}));
  // Declined: nothing is granted and no number is used up.
  EXPECT_EQ(error(host.call(open("declined", folder("other")))), "CANCELLED");
  // A blank path opens the picker; a picked folder needs no further question.
  EXPECT_EQ(ok(host.call(open("picked", "   ")))["id"], "root-1");
  // Opening the same folder again makes a new grant with its own number instead of returning
  // root-0.
  EXPECT_EQ(ok(host.call(open("again", proj))), (json{{"access", "READ_ONLY"}, {"id", "root-2"}, {"path", proj}}));

  const json listing = ok(host.call(root_call("list", "workspace_list", "root-0", "")));
  std::vector<std::string> names;
  for (const auto& entry : listing) names.push_back(entry["name"]);
  // Folders come first, then files without regard to case: plain byte order would put C.txt before
  // b.txt. Neither .env nor link.txt is listed.
  EXPECT_EQ(names, (std::vector<std::string>{"docs", "src", "A.txt", "b.txt", "C.txt"}));
  EXPECT_EQ(listing[3], (json{{"name", "b.txt"}, {"path", "b.txt"}, {"directory", false}, {"bytes", 3}}));
  EXPECT_EQ(listing[0]["directory"], true);
  // The path is relative to the granted root, not to the listed folder, so it can be passed
  // straight to a read. The 13 bytes are the 12 visible characters and spaces plus the line break.
  EXPECT_EQ(ok(host.call(root_call("list-src", "workspace_list", "root-0", "src"))),
            (json::array({{{"name", "main.rs"}, {"path", "src/main.rs"}, {"directory", false}, {"bytes", 13}}})));
  EXPECT_EQ(error(host.call(root_call("list-file", "workspace_list", "root-0", "b.txt"))), "LIST_FAILED");

  EXPECT_EQ(ok(host.call(root_call("read", "workspace_read", "root-0", "b.txt"))), "bee");
  EXPECT_EQ(error(host.call(root_call("read-env", "workspace_read", "root-0", ".env"))), "PATH_DENIED");
  EXPECT_EQ(error(host.call(root_call("read-link", "workspace_read", "root-0", "link.txt"))), "LINK_DENIED");
  // An empty folder gives an empty array, not an error or null.
  EXPECT_EQ(ok(host.call(root_call("read-picked", "workspace_list", "root-1", ""))), json::array());

  // Closing one of two grants of the same folder leaves the other usable.
  EXPECT_EQ(ok(host.call(root_call("close", "workspace_close", "root-0", std::nullopt))), json());
  EXPECT_EQ(error(host.call(root_call("closed", "workspace_read", "root-0", "b.txt"))), "WORKSPACE_NOT_AUTHORIZED");
  EXPECT_EQ(ok(host.call(root_call("other-grant", "workspace_read", "root-2", "b.txt"))), "bee");
  // Closing an id that was never granted succeeds just like a real close, so a caller may close
  // without checking first.
  EXPECT_EQ(ok(host.call(root_call("close-unknown", "workspace_close", "root-99", std::nullopt))), json());
  EXPECT_EQ(host.finish(), 0);
}

// Sends all refusals through one session and then a valid open, whose number shows whether any
// refusal left a trace.
TEST_F(WorkspaceHostTest, RefusedOpensGrantNothingAndUseNoNumber) {
  fs::create_directories(work_.path() / "proj");
  write(work_.path() / "file.txt", "x");
  const std::string proj = folder("proj");
  struct Row {
    json request;
    std::string error;
  };
  // The first row also has an invalid workspace id, which shows that consent is checked before the
  // id. The 101-character id is one over the limit; the open after the loop uses exactly 100.
  const std::vector<Row> rows{
      {open("no-consent", proj, false, "bad id"), "CONSENT_REQUIRED"},
      {open("bad-id", proj, true, "año"), "WORKSPACE_ID_DENIED"},
      {open("long-id", proj, true, std::string(101, 'a')), "WORKSPACE_ID_DENIED"},
      {open("relative", "proj"), "ROOT_DENIED"},
      {open("leading-space", " " + proj), "ROOT_DENIED"},  // passed on untrimmed
      {open("missing", proj + "/missing"), "ROOT_UNAVAILABLE"},
      {open("file-root", folder("file.txt")), "ROOT_DENIED"},
      {open("no-pick", nullptr), "CANCELLED"},  // the picker was closed
  };
  // The only answer is for the open that follows: none of the refusals asks the person.
  HostSession host(options({"yes"}));
  for (const auto& row : rows) EXPECT_EQ(error(host.call(row.request)), row.error) << row.request.dump();
  // Still root-0 after eight refusals, and the single yes is still there to be used.
  EXPECT_EQ(ok(host.call(open("granted", proj, true, std::string(100, 'a'))))["id"], "root-0");
  EXPECT_EQ(error(host.call(root_call("unknown", "workspace_list", "root-1", ""))), "WORKSPACE_NOT_AUTHORIZED");
}

TEST_F(WorkspaceHostTest, AListingKeepsAtMostOneThousandEntries) {
  // Two folders on either side of the limit: 1000 empty files may be listed, 1001 may not.
  for (int i = 0; i < 1000; ++i) write(work_.path() / "full" / ("f" + std::to_string(i)), "");
  for (int i = 0; i < 1001; ++i) write(work_.path() / "over" / ("f" + std::to_string(i)), "");
  HostSession host(options({"yes", "yes"}));
  ASSERT_EQ(ok(host.call(open("full", folder("full"))))["id"], "root-0");
  ASSERT_EQ(ok(host.call(open("over", folder("over"))))["id"], "root-1");
  EXPECT_EQ(ok(host.call(root_call("list-full", "workspace_list", "root-0", ""))).size(), 1000u);
  // One entry too many fails the whole listing, so a caller never takes a shortened list for a
  // complete one.
  EXPECT_EQ(error(host.call(root_call("list-over", "workspace_list", "root-1", ""))), "DIRECTORY_LIMIT");
}

// Builds a repository with one commit and one unstaged change, then inspects it with and without a
// path. The filter marker is checked at the very end, after every inspection has run.
TEST_F(WorkspaceHostTest, RepositoryInspectReadsARealRepositoryAndRunsNothingItNames) {
  const fs::path repo = work_.path() / "repo";
  fs::create_directories(repo / "sub");
  ASSERT_EQ(sh(repo, "git init -q -b main . && printf \"aa\\n\" > a.txt && git add a.txt && git commit -qm first"), 0);
  // The new text is as long as the committed "aa", so git cannot tell the change from the file
  // size and has to compare the content, which is when a clean filter would normally start. Keep
  // the lengths equal.
  write(repo / "a.txt", "bb\n");
  // A clean filter whose program would leave a marker if git ever started it.
  const fs::path marker = work_.path() / "filter-ran";
  // Written after the commit, as the filter setting below is, so that the setup's own git add
  // cannot run the filter and create the marker.
  write(repo / ".gitattributes", "* filter=mark\n");
  // The filter passes its input on through cat, so it would work as a normal filter if it ran and
  // the marker would be its only trace.
  ASSERT_EQ(sh(repo, "git config filter.mark.clean \"touch " + marker.string() + "; cat\""), 0);
  fs::create_directories(work_.path() / "plain");

  HostSession host(options({"yes", "yes", "yes"}));
  ASSERT_EQ(ok(host.call(open("repo", folder("repo"))))["id"], "root-0");
  ASSERT_EQ(ok(host.call(open("sub", folder("repo/sub"))))["id"], "root-1");
  ASSERT_EQ(ok(host.call(open("plain", folder("plain"))))["id"], "root-2");

  const json picture = ok(host.call(root_call("inspect", "repository_inspect", "root-0", std::nullopt)));
  std::vector<std::string> keys;
  // The json object iterates its keys in sorted order, so the expected list is alphabetical
  // whatever order the command filled it in.
  for (const auto& [key, value] : picture.items()) {
    keys.push_back(key);
    EXPECT_TRUE(value.is_string()) << key;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"branch", "diff", "head", "history", "status", "worktrees"}));
  EXPECT_EQ(picture["branch"], "main\n");
  // Empty although a.txt has changed: a diff is given only when the request names a path, as the
  // second inspection does.
  EXPECT_EQ(picture["diff"], "");
  EXPECT_TRUE(std::regex_match(picture["head"].get<std::string>(), std::regex("[0-9a-f]{40}\n")));
  // The whole text must match, so there is one line with a short hash and a date, and the commit
  // message "first" does not appear.
  EXPECT_TRUE(std::regex_match(picture["history"].get<std::string>(), std::regex("[0-9a-f]{7,} \\d{4}-\\d{2}-\\d{2}\n")))
      << picture["history"];
  // The blank before M means changed but not staged. Searched for instead of compared whole,
  // because the untracked .gitattributes can add a line of its own.
  EXPECT_NE(picture["status"].get<std::string>().find(" M a.txt\n"), std::string::npos) << picture["status"];
  // Searching backwards from position 0 can match only at the start, so this asks whether the text
  // begins with the granted folder as its first worktree.
  EXPECT_EQ(picture["worktrees"].get<std::string>().rfind("worktree " + folder("repo") + "\n", 0), 0u);

  const json with_diff = ok(host.call(root_call("diff", "repository_inspect", "root-0", "a.txt")));
  const std::string diff = with_diff["diff"];
  // The leading line break makes sure that -aa is a complete diff line and not the tail of another
  // one.
  EXPECT_NE(diff.find("\n-aa\n+bb\n"), std::string::npos) << diff;

  // Git run in a subfolder would find the repository above it. The grant covers only sub, so the
  // inspection is refused instead of showing what lies outside it.
  EXPECT_EQ(error(host.call(root_call("sub", "repository_inspect", "root-1", std::nullopt))), "REPOSITORY_ROOT_MISMATCH");
  EXPECT_EQ(error(host.call(root_call("plain", "repository_inspect", "root-2", std::nullopt))), "TOOL_FAILED_OR_LIMIT");
  EXPECT_EQ(error(host.call(root_call("unknown", "repository_inspect", "root-9", std::nullopt))),
            "WORKSPACE_NOT_AUTHORIZED");
  // The file exists inside the root, yet naming it is refused with the same code as reading .env.
  EXPECT_EQ(error(host.call(root_call("env-file", "repository_inspect", "root-0", ".gitattributes"))), "PATH_DENIED");
  EXPECT_EQ(host.finish(), 0);
  // Checked after the host has finished, so that it covers each inspection above.
  EXPECT_FALSE(fs::exists(marker));
}

// The host gets no scripted answers, since the report is expected without any question. The git
// check needs a real git on the machine that runs the test.
TEST_F(WorkspaceHostTest, EnvironmentInspectReportsEveryProbe) {
  HostSession host(options({}));
  const json report = ok(host.call(request("env", "environment_inspect", json::object())));
  EXPECT_EQ(report["execution"], "NOT_AUTHORIZED");
  EXPECT_EQ(report["os"], "linux");
  EXPECT_FALSE(report["architecture"].get<std::string>().empty());
  std::vector<std::string> tools;
  for (const auto& [key, entry] : report["tools"].items()) {
    tools.push_back(key);
    // Exactly a state and a detail for each tool, so a new field has to be added here on purpose.
    EXPECT_EQ(entry.size(), 2u) << key;
    EXPECT_TRUE(entry["detail"].is_string() && entry["state"].is_string()) << key;
  }
  EXPECT_EQ(tools, (std::vector<std::string>{"docker", "git", "node", "python", "rust", "wsl"}));
  const json git = report["tools"]["git"];
  EXPECT_EQ(git["state"], "AVAILABLE");
  const std::string version = git["detail"];
  EXPECT_EQ(version.rfind("git version ", 0), 0u) << version;
  // Git ends its version with a line break and the report removes it, unlike the inspection above,
  // where branch keeps its own.
  EXPECT_NE(version.back(), '\n');
  // A tool that cannot exist on this system is still listed, with a fixed code as its detail, so
  // the set of keys stays the same.
  EXPECT_EQ(report["tools"]["wsl"], (json{{"detail", "TOOL_UNAVAILABLE"}, {"state", "UNAVAILABLE"}}));
  // The profile is a fresh folder without ~/.cargo.
  EXPECT_EQ(report["tools"]["rust"], (json{{"detail", "TOOL_UNAVAILABLE"}, {"state", "UNAVAILABLE"}}));
}

// In process: what the picker and the typed-folder question show.
TEST(WorkspaceQuestions, ThePickerIsTitledInTheLocaleAndTheQuestionNamesTheFolder) {
  TempDir work;
  const fs::path odd = work.path() / "a\nb";  // a line break in a folder name cannot fake a line of the question
  fs::create_directories(odd);
  fs::create_directories(work.path() / "picked");
  test_seams::TestSeams seams;
  // The two answers are for the typed folder, first accepted and then declined. The picker takes
  // its folder from pick and uses neither.
  seams.dialogs = {"yes", "no"};
  seams.pick = {fs::canonical(work.path() / "picked").string()};
  auto dialogs = std::make_shared<test_seams::ScriptedDialogs>(seams);

  ManagedStates states;
  register_run_states(states);
  states.add<shell::NativeDialogs>("NativeDialogs", dialogs);
  CommandBodies bodies;
  register_workspace_commands(bodies);
  TaskRuntime runtime(1, 1);
  Dispatcher dispatcher(bodies, states, runtime, nullptr);
  // Dispatches one open and waits for its reply, so the entries in shown() follow the order of the
  // calls below.
  auto call = [&](json args) {
    auto answer = std::make_shared<std::promise<CallOutcome>>();
    Call c;
    c.name = "workspace_open";
    c.args = std::make_shared<const json>(std::move(args));
    c.window = "main";
    c.reply = Reply([answer](const CallOutcome& result) { answer->set_value(result); });
    dispatcher.dispatch(std::move(c));
    return answer->get_future().get();
  };
  auto open_args = [](json path, const char* locale) {
    return json{{"path", std::move(path)}, {"consent", true}, {"workspaceId", "ws"}, {"locale", locale}};
  };

  auto picked = call(open_args(nullptr, "en"));
  ASSERT_TRUE(picked) << picked.error().text;
  // The picker is recorded by its title alone, here the English dictionary text.
  EXPECT_EQ(dialogs->shown().at(0), dialog_texts::native_ui_text("en", "folderTitle"));

  const std::string folder = fs::canonical(odd).string();
  auto typed = call(open_args(folder, "pt-BR"));
  ASSERT_TRUE(typed) << typed.error().text;
  // The answer keeps the real path with its line break; only the text of the question is altered.
  EXPECT_EQ(typed->value()["path"], folder);
  const FolderQuestion question = typed_folder_question("pt-BR", folder);
  EXPECT_EQ(dialogs->shown().at(1), question.title + ": " + question.text);
  EXPECT_EQ(question.title, "KAVRO · Autorizar uma pasta");
  // The line break is shown as U+FFFD, the three bytes EF BF BD. The literal is split before the b
  // because b is a hex digit and would otherwise be read as part of the last escape.
  EXPECT_NE(question.text.find(fs::canonical(work.path()).string() + "/a\xEF\xBF\xBD" "b "), std::string::npos)
      << question.text;
  EXPECT_EQ(question.text.find('\n'), std::string::npos);

  EXPECT_EQ(call(open_args(folder, "es")).error().text, "CANCELLED");
  EXPECT_EQ(dialogs->shown().at(2).rfind("KAVRO · Autorizar una carpeta: ¿Permitir que KAVRO lea la carpeta /", 0), 0u);
  // Only the exact "en" gives English; "en-US" falls back to Spanish.
  EXPECT_EQ(typed_folder_question("en-US", "/x").title, "KAVRO · Autorizar una carpeta");
  EXPECT_EQ(typed_folder_question("en", "/x").title, "KAVRO · Authorize a folder");
}

}  // namespace
}  // namespace kavro::app
