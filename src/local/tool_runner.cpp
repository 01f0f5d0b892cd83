/*
 * Starts developer tools as child processes and turns each outcome into either the tool's text or
 * a short code string. The general local_tool_run does the work: it looks the tool up in the
 * ToolContext, builds the child's specification, runs it, and lets the output through after the
 * exit, size and secret checks. git_run_readonly puts fixed options before the caller's arguments
 * and goes through that same path. git_check_config_filters calls git_run_readonly twice, first to
 * list configuration names, then to run the caller's command with overrides derived from that
 * list. No state is kept between calls.
 */
#include "local/tool_runner.hpp"
#include "common/try.hpp"
#include "private_storage/sensitive_text.hpp"

#include "common/child_process.hpp"
#include "common/child_run_codes.hpp"
#include "common/fail.hpp"
#include "common/utf8.hpp"

#include <cstdlib>

namespace kavro::local {
namespace {

// Copied from our environment when set, in this order.
constexpr std::string_view kPassedVariables[] = {"USERPROFILE", "HOME",      "TEMP",      "TMP",
                                                 "TMPDIR",      "PATH",      "RUSTUP_HOME",
                                                 "CARGO_HOME"};
// Added for every tool.
constexpr std::string_view kFixedVariables[] = {"GIT_OPTIONAL_LOCKS=0", "GIT_TERMINAL_PROMPT=0",
                                                "GIT_CONFIG_NOSYSTEM=1",
                                                "GIT_CONFIG_GLOBAL=/dev/null"};

// Repository settings that would start a program are overridden; the overrides are plain keys,
// so the `-c` form is safe for them.
const std::vector<std::string> kReadonlyGitOptions = {
    "--no-pager",
    "--literal-pathspecs",
    "-c", "core.fsmonitor=false",
    "-c", "core.hooksPath=/dev/null",
    "-c", "core.untrackedCache=false",
    "-c", "log.showSignature=false",
    "-c", "gpg.program=",
    "-c", "gpg.ssh.program=",
    "-c", "gpg.x509.program=",
};

// Copies the value at once, since the pointer from getenv may stop being valid when the
// environment changes. An unset variable gives nullopt, while one set to nothing gives an empty
// string; callers rely on that difference.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

ToolContext tool_context_from_process() {
  ToolContext context;
  // Presence decides here, not content: a USERPROFILE that is set but empty still wins over HOME,
  // and profile_known then becomes false.
  const auto profile = variable("USERPROFILE") ? variable("USERPROFILE") : variable("HOME");
  context.profile_known = profile.has_value() && !profile->empty();
  // With a profile of /home/u, rustc becomes /home/u/.cargo/bin/rustc. Without a profile its path
  // stays empty, which marks the tool as known but unavailable.
  context.programs = {
      {"git", "/usr/bin/git"},
      {"node", "/usr/bin/node"},
      {"docker", "/usr/bin/docker"},
      {"rustc", context.profile_known ? *profile + "/.cargo/bin/rustc" : std::string()},
      {"python", "/usr/bin/python3"},
      {"wsl.exe", ""},
  };
  // An unset variable is left out altogether, while an empty one is passed on as "NAME=".
  for (std::string_view name : kPassedVariables) {
    if (auto value = variable(std::string(name).c_str())) {
      context.environment.push_back(std::string(name) + "=" + *value);
    }
  }
  return context;
}

std::expected<std::string, std::string> local_tool_run(const ToolContext& context,
                                                       std::string_view tool,
                                                       const std::vector<std::string>& args,
                                                       const std::optional<std::string>& folder,
                                                       const std::vector<std::string>& extra_env) {
  // The profile test comes first, so an unknown profile hides whether the tool name was valid.
  // After it, "wsl.exe" gives TOOL_UNAVAILABLE because its path is empty, and a name absent from
  // the map gives TOOL_DENIED.
  if (!context.profile_known) return std::unexpected("USERPROFILE_UNAVAILABLE");
  const auto program = context.programs.find(tool);
  if (program == context.programs.end()) return std::unexpected("TOOL_DENIED");
  if (program->second.empty()) return std::unexpected("TOOL_UNAVAILABLE");

  common::ChildSpec spec;
  spec.program = program->second;
  spec.args = args;
  spec.env = context.environment;
  spec.env.insert(spec.env.end(), std::begin(kFixedVariables), std::end(kFixedVariables));
  spec.env.insert(spec.env.end(), extra_env.begin(), extra_env.end());
  spec.cwd = folder;
  // Standard error is dropped, so a failing tool's own message never reaches the caller, who has
  // just the code to go by.
  spec.stdout_spec = {common::OutputMode::Capture, kToolOutputCap};
  spec.stderr_spec = {common::OutputMode::Discard, 0};
  spec.time_limit = kToolTimeLimit;
  auto result = common::run_child(spec);
  if (!result) {
    return common::fail(common::child_start_code(
        result.error(), {.otherwise = "TOOL_ERROR", .spawn_failed = "TOOL_UNAVAILABLE", .pipe_failed = "PIPE_ERROR"}));
  }
  // Tested before the exit code, so that a child stopped for time is reported as such and not as
  // an ordinary failure.
  if (result->end == common::ChildEnd::TimedOut) return std::unexpected("TOOL_TIMEOUT");
  // Output over the cap is refused, not cut short. A non-zero exit counts as failure even where a
  // command uses it as an answer, as `git diff --exit-code` does with 1 for differences.
  if (common::child_exit_code(*result) != 0 || result->out_overflow) {
    return std::unexpected("TOOL_FAILED_OR_LIMIT");
  }
  // Decoding comes before the secret scan, so the scan sees exactly the text that would be
  // returned. One hit withholds the whole output.
  std::string text = common::utf8_lossy(result->out);
  if (private_storage::contains_secret_like_text_extended(text)) return std::unexpected("SENSITIVE_CONTENT_BLOCKED");
  return text;
}

std::expected<std::string, std::string> local_tool_run(std::string_view tool,
                                                       const std::vector<std::string>& args,
                                                       const std::optional<std::string>& folder) {
  // The context is built anew on each call, so later changes to our environment are picked up.
  return local_tool_run(tool_context_from_process(), tool, args, folder);
}

std::expected<std::string, std::string> git_run_readonly(const ToolContext& context,
                                                         const std::string& folder,
                                                         const std::vector<std::string>& args,
                                                         const std::vector<std::string>& extra_env) {
  // git accepts these global options just before the subcommand, so args must begin with the
  // subcommand itself; the test below also looks at the first argument alone.
  std::vector<std::string> full = kReadonlyGitOptions;
  full.insert(full.end(), args.begin(), args.end());
  // A submodule is a repository with its own configuration, whose filters and monitors are not
  // switched off here: the commands that would look into submodules are told not to, on the
  // command line, which a repository's own submodule settings cannot override.
  if (!args.empty() && (args.front() == "status" || args.front() == "diff")) {
    // The fixed options take 16 places, so for {"status", "--short"} the subcommand sits at index
    // 16 and the new option goes in at 17, ahead of the caller's own options.
    full.emplace(full.begin() + static_cast<std::ptrdiff_t>(kReadonlyGitOptions.size()) + 1,
                 "--ignore-submodules=all");
  }
  return local_tool_run(context, "git", full, folder, extra_env);
}

std::expected<std::string, std::string> git_check_config_filters(const ToolContext& context,
                                                                 const std::string& folder,
                                                                 const std::vector<std::string>& args) {
  // This listing goes through the same output cap and secret scan as other runs, and a failure
  // here ends the call before the caller's command starts. Included files are followed so that
  // drivers defined there are found too.
  auto names = KAVRO_TRY(git_run_readonly(context, folder, {"config", "--includes", "--name-only", "--list"}));

  // The overrides travel as GIT_CONFIG_KEY_n/GIT_CONFIG_VALUE_n pairs, where the key is taken
  // whole: in the `-c name=value` form git splits at the first '=', so a driver whose name holds
  // '=' would escape the override.
  std::vector<std::pair<std::string, std::string>> overrides;
  std::string_view rest = names;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    // Without a final newline, end is npos and substr takes the whole remainder, so the last name
    // is not lost.
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() < 7 || !line.starts_with("filter.") ||
        !(line.ends_with(".clean") || line.ends_with(".process") || line.ends_with(".required"))) {
      continue;
    }
    // The explicit length 3 keeps the leading NUL in the set; built from the bare literal, the set
    // would be empty. A bad name refuses the whole command instead of being skipped, because
    // skipping would leave its driver active.
    if (line.size() > 512 || line.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) {
      return std::unexpected("GIT_CONFIG_DENIED");
    }
    // Cutting at the last dot keeps dots inside a driver's name: "filter.a.b.clean" gives
    // "filter.a.b". A driver with two matching settings is added twice, with the same values.
    // Setting required to false matters because git treats a required filter that has no command
    // as an error.
    const std::string prefix(line.substr(0, line.rfind('.')));
    overrides.emplace_back(prefix + ".clean", "");
    overrides.emplace_back(prefix + ".process", "");
    overrides.emplace_back(prefix + ".required", "false");
  }
  // git reads pairs numbered from 0 up to the count. A lone "filter.x.clean" gives
  // GIT_CONFIG_COUNT=3, with pair 0 emptying clean, pair 1 emptying process and pair 2 setting
  // required to false. With no overrides, no variables are added.
  std::vector<std::string> env;
  if (!overrides.empty()) {
    env.push_back("GIT_CONFIG_COUNT=" + std::to_string(overrides.size()));
    for (std::size_t i = 0; i < overrides.size(); ++i) {
      env.push_back("GIT_CONFIG_KEY_" + std::to_string(i) + "=" + overrides[i].first);
      env.push_back("GIT_CONFIG_VALUE_" + std::to_string(i) + "=" + overrides[i].second);
    }
  }
  return git_run_readonly(context, folder, args, env);
}

}  // namespace kavro::local
