/*
 * Turns the JSON seams text into a TestSeams value and applies it to the program under test.
 * Parsing settles the shape of each value before anything is registered; the two install functions
 * then add only what was given, so empty seams change nothing. Scripted command answers travel as
 * JSON text inside ScriptedBody and are parsed again on each call. ScriptedDialogs works apart
 * from both installers, using up its own copies of the answer lists under one mutex.
 */
#include "test_seams/test_seams.hpp"

#include "agent/operation_registry.hpp"
#include "common/http/host_map.hpp"
#include "common/try.hpp"
#include "common/wall_clock.hpp"
#include "app/commands/command_bodies.hpp"
#include "app/commands/import_commands.hpp"
#include "app/managed_states.hpp"
#include "execution/sandbox_scripts.hpp"
#include "records/json_text_reader.hpp"
#include "support/runner_command_limit.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace kavro::test_seams {
namespace {

bool is_loopback_base(std::string_view base) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (base.substr(0, kPrefix.size()) != kPrefix) return false;
  auto port = base.substr(kPrefix.size());
  if (!port.empty() && port.back() == '/') port.remove_suffix(1);
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The wall clock read as `now_ms` for the whole run.
class PinnedWallClock final : public common::WallClock {
 public:
  explicit PinnedWallClock(std::uint64_t now_ms) : now_ms_(now_ms) {}
  std::uint64_t unix_time_ms() const override { return now_ms_; }

 private:
  std::uint64_t now_ms_;
};

}  // namespace

// States are added one by one, so an error from the runner step leaves those added before it
// registered.
std::expected<void, std::string> install_state_seams(const TestSeams& seams, app::ManagedStates& states) {
  if (!seams.hosts.empty()) {
    auto map = KAVRO_TRY(common::http::HostMap::make(seams.hosts));
    states.add<common::http::HostMap>("HostMap", std::make_shared<common::http::HostMap>(std::move(map)));
  }
  if (seams.now_ms) {
    // Registered under the interface type, not PinnedWallClock, which is private to this file.
    states.add<common::WallClock>("WallClock", std::make_shared<PinnedWallClock>(*seams.now_ms));
  }
  if (seams.import_hold) {
    states.add<app::ImportHoldAfterFirstBatch>("ImportHoldAfterFirstBatch", std::make_shared<app::ImportHoldAfterFirstBatch>());
  }
  if (seams.runner_command_limit_ms) {
    auto runner = testing::workspace_runner_with_command_limit(
        execution::workspace_runner_script(), std::chrono::milliseconds(*seams.runner_command_limit_ms));
    if (!runner) {
      return std::unexpected(std::string("KAVRO_TEST_SEAMS: the workspace runner's command limit is not 55 s"));
    }
    states.add<agent::WorkspaceRunnerScript>("WorkspaceRunnerScript",
                                             std::make_shared<agent::WorkspaceRunnerScript>(std::move(*runner)));
  }
  return {};
}

// Stops at the first error. nlohmann::json keeps object keys sorted, so "first" means alphabetical
// order, not the order in the text: with a bad "vault" written before an unknown "extra", the
// error names "extra".
std::expected<TestSeams, std::string> parse_test_seams(const char* text) {
  TestSeams seams;
  if (text == nullptr || *text == '\0') return seams;
  // The get<> calls below throw when a value has the wrong JSON type; the catch turns that into
  // the same kind of error text as the explicit checks.
  try {
    const auto read = records::read_json_text(text);
    if (!read) return std::unexpected(fmt::format("KAVRO_TEST_SEAMS: {}", read.error()));
    const nlohmann::json& value = *read;
    if (!value.is_object()) return std::unexpected(std::string("KAVRO_TEST_SEAMS: expected an object"));
    for (const auto& [key, item] : value.items()) {
      if (key == "hosts") {
        for (const auto& [host, base] : item.items()) {
          const auto target = base.get<std::string>();
          if (!is_loopback_base(target)) {
            return std::unexpected(fmt::format("KAVRO_TEST_SEAMS: host {} must map to http://127.0.0.1:PORT", host));
          }
          seams.hosts.emplace(host, target);
        }
      } else if (key == "dialogs") {
        seams.dialogs = item.get<std::vector<std::string>>();
      } else if (key == "pick") {
        seams.pick = item.get<std::vector<std::string>>();
      } else if (key == "now_ms") {
        seams.now_ms = item.get<std::uint64_t>();
      } else if (key == "wait_speed") {
        // The type test has to come first: get<std::uint64_t>() converts -1 or 2.5 without
        // throwing. The upper bound also keeps the value within `unsigned` for the narrower read
        // below.
        if (!item.is_number_unsigned() || item.get<std::uint64_t>() == 0 || item.get<std::uint64_t>() > 1'000'000) {
          return std::unexpected(std::string("KAVRO_TEST_SEAMS: wait_speed must be from 1 to 1000000"));
        }
        seams.wait_speed = item.get<unsigned>();
      } else if (key == "runner_command_limit_ms") {
        if (!item.is_number_unsigned() || item.get<std::uint64_t>() == 0) {
          return std::unexpected(std::string("KAVRO_TEST_SEAMS: runner_command_limit_ms must be 1 or more"));
        }
        seams.runner_command_limit_ms = item.get<std::uint64_t>();
      } else if (key == "vault") {
        if (item.get<std::string>() != "memory") {
          return std::unexpected(std::string("KAVRO_TEST_SEAMS: vault must be \"memory\""));
        }
        seams.memory_vault = true;
      } else if (key == "import_hold") {
        if (!item.is_boolean()) return std::unexpected(std::string("KAVRO_TEST_SEAMS: import_hold must be true or false"));
        seams.import_hold = item.get<bool>();
      } else if (key == "panel_certificate") {
        seams.panel_certificate = item.get<std::string>();
      } else if (key == "bodies") {
        for (const auto& [command, script] : item.items()) {
          ScriptedBody body;
          if (script.contains("messages")) {
            for (const auto& message : script.at("messages")) body.messages.push_back(message.dump());
          }
          // Kept as JSON text, so a string answer retains its quotes, whereas `error` and `record`
          // are taken as plain strings. An explicit null becomes the text "null" and answers the
          // same as leaving `ok` out.
          if (script.contains("ok")) body.ok = script.at("ok").dump();
          if (script.contains("error")) body.error = script.at("error").get<std::string>();
          if (script.contains("record")) body.record = script.at("record").get<std::string>();
          seams.bodies.emplace(command, std::move(body));
        }
      } else {
        // Refusing unknown keys makes a misspelt seam fail at once instead of being silently
        // ignored.
        return std::unexpected(fmt::format("KAVRO_TEST_SEAMS: unknown key {}", key));
      }
    }
  } catch (const std::exception& error) {
    return std::unexpected(fmt::format("KAVRO_TEST_SEAMS: {}", error.what()));
  }
  return seams;
}

std::expected<TestSeams, std::string> test_seams_from_environment() {
  return parse_test_seams(std::getenv("KAVRO_TEST_SEAMS"));
}

ScriptedDialogs::ScriptedDialogs(const TestSeams& seams) : dialogs_(seams.dialogs), picks_(seams.pick) {}

// Takes the front answer off the list. The caller must already hold mutex_: locking it again here
// would deadlock, as std::mutex is not recursive.
std::optional<std::string> ScriptedDialogs::next(std::vector<std::string>& answers) {
  if (answers.empty()) return std::nullopt;
  std::string answer = answers.front();
  answers.erase(answers.begin());
  return answer;
}

// Gives at most one path, even when several may be chosen. The title is recorded before the pick
// is taken, so a cancelled dialog still appears in shown().
std::vector<std::string> ScriptedDialogs::open_files(const std::string& title, const std::vector<shell::FileFilter>&,
                                                     bool) {
  std::lock_guard lock(mutex_);
  shown_.push_back(title);
  auto pick = next(picks_);
  if (!pick) return {};
  return {*pick};
}

// Draws on the same list as the other file and folder dialogs. With picks "a" and "b", open_files
// gives "a", a following save_file gives "b", and pick_folder after that cancels.
std::optional<std::string> ScriptedDialogs::save_file(const std::string& title, const std::vector<shell::FileFilter>&,
                                                      const std::string&) {
  std::lock_guard lock(mutex_);
  shown_.push_back(title);
  return next(picks_);
}

std::optional<std::string> ScriptedDialogs::pick_folder(const std::string& title) {
  std::lock_guard lock(mutex_);
  shown_.push_back(title);
  return next(picks_);
}

void ScriptedDialogs::message(const std::string& title, const std::string& text) {
  std::lock_guard lock(mutex_);
  shown_.push_back(title + ": " + text);
}

// Shares its answers with ask_secret, so a script lists both in the order they appear. An answer
// other than "yes" is used up too.
bool ScriptedDialogs::confirm(const std::string& title, const std::string& text) {
  std::lock_guard lock(mutex_);
  shown_.push_back(title + ": " + text);
  return next(dialogs_) == std::optional<std::string>("yes");
}

// An empty answer counts as typed text and is returned; only "cancel" or an exhausted list gives
// nullopt.
std::optional<std::string> ScriptedDialogs::ask_secret(const shell::SecretPrompt& prompt) {
  std::lock_guard lock(mutex_);
  shown_.push_back(prompt.title + ": " + prompt.message + " [" + prompt.user_name + "]");
  auto answer = next(dialogs_);
  if (!answer || *answer == "cancel") return std::nullopt;
  return answer;
}

std::vector<std::string> ScriptedDialogs::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

// has() can only see bodies registered before this call, so built ones must already be in place
// for a clash to be refused. An error part-way leaves the earlier scripted bodies registered.
std::expected<void, std::string> install_scripted_bodies(const TestSeams& seams, app::CommandBodies& bodies) {
  for (const auto& [command, script] : seams.bodies) {
    if (bodies.has(command)) return std::unexpected(fmt::format("KAVRO_TEST_SEAMS: {} is built", command));
    auto index = app::match_command(command);
    if (!index) return std::unexpected(fmt::format("KAVRO_TEST_SEAMS: unknown command {}", command));
    std::optional<std::string> channel_key;
    std::vector<std::string> text_keys;
    for (const auto& arg : app::command_table()[*index].args()) {
      if (arg.kind == app::ArgKind::Channel && !channel_key) channel_key = std::string(arg.key);
      if (arg.kind == app::ArgKind::Text) text_keys.emplace_back(arg.key);
    }
    // Captures copies, because the body runs after this loop's locals are gone.
    KAVRO_TRY(bodies.set(command, [script, channel_key, text_keys](app::CommandContext&, const app::CommandArgs& args)
                                             -> app::CommandResult {
      if (script.record) {
        nlohmann::json texts = nlohmann::json::object();
        for (const auto& key : text_keys) texts[key] = args.text(key);
        // The temporary stream closes at the end of this statement, so the line is written out
        // before any message is sent or the answer returned. Calls that answer an error are
        // recorded as well.
        std::ofstream(*script.record, std::ios::app) << texts.dump() << '\n';
      }
      if (channel_key) {
        // Without a channel in the call the messages are skipped and the answer still follows.
        if (auto channel = args.channel(*channel_key)) {
          for (const auto& message : script.messages) channel->send(records::read_json_text(message).value());
        }
      }
      // When a script has both, `error` wins over `ok`; with neither, the call answers null.
      if (script.error) return std::unexpected(*script.error);
      return script.ok ? records::read_json_text(*script.ok).value() : nlohmann::json();
    }, false));
  }
  return {};
}

}  // namespace kavro::test_seams
