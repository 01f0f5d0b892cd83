/*
 * Turns the two commands that begin a computer-use run into a call of `start_computer_session`.
 * Both bodies go through `start`, which has `session_services` gather three managed states into a
 * bundle of callbacks and then passes on the goal, along with a fixed plan for the self-test. The
 * callbacks outlive the command, so they hold shared pointers and copied values and never the
 * `CommandContext`. Window work is posted to the main thread through `on_shell` or
 * `on_shell_and_wait`, while the run state's `ending` flag is shared with the model requests, the
 * desktop and the waiting helper.
 */
#include "app/commands/computer_commands.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "app/commands/command_bodies.hpp"
#include "app/commands/typed_answer.hpp"
#include "app/commands/computer_flags.hpp"
#include "app/commands/native_confirm.hpp"
#include "app/managed_states.hpp"
#include "app/setup_states.hpp"
#include "common/confirm_dialog.hpp"
#include "common/program_environment.hpp"
#include "common/try.hpp"
#include "common/wait_clock.hpp"
#include "computer/computer_request.hpp"
#include "computer/computer_session.hpp"
#include "computer/computer_texts.hpp"
#include "computer/x11_desktop.hpp"
#include "shell/seam/shell.hpp"
#include "vertex/connection/adc_token.hpp"
#include "vertex/connection/cloud_connection.hpp"
#include "vertex/connection/configured_identity.hpp"

namespace kavro::app {
namespace {

namespace text = computer::text;

// The two labels address windows in the shell: the bar is created, hidden and closed under
// `kBarWindow`, so those calls must keep using the same constant.
constexpr std::string_view kMainWindow = "main";
constexpr std::string_view kBarWindow = "computer";
constexpr std::string_view kBarScript = "window.__KAVRO_COMPUTER_BAR__=true;";
constexpr int kBarWidth = 500;
constexpr int kBarHeight = 148;
constexpr int kBarTop = 14;
// How long a screenshot waits for the main thread to take the bar off the screen.
constexpr std::chrono::seconds kBarHideLimit{10};

// The parameters come in the opposite order to the message: the command is passed first but
// printed last. The wording matches the dispatcher's own answer for a missing state.
std::string state_missing(std::string_view command, std::string_view state) {
  return fmt::format("state not managed for field `{}` on command `{}`", state, command);
}

// Runs `work` with the shell on the main thread, without waiting.
void on_shell(AppHandle* app, std::function<void(shell::Shell&)> work) {
  if (app == nullptr) return;
  // The job holds a bare `app` pointer, so the handle must outlive whatever is still queued on the
  // main thread.
  app->run_on_main([app, work = std::move(work)] {
    // The shell is looked up when the job runs rather than when it is posted, so work that arrives
    // while there is no shell is dropped silently.
    if (shell::Shell* desktop = app->shell()) work(*desktop);
  });
}

// Runs `work` with the shell on the main thread and waits for it (at most kBarHideLimit, and no
// longer once `ending` is set: the main loop may have stopped).
void on_shell_and_wait(AppHandle* app, const std::atomic<bool>& ending, std::function<void(shell::Shell&)> work) {
  if (app == nullptr) return;
  // The promise is shared because the caller may give up while the job is still queued. The job's
  // copy keeps it alive, so a late `set_value` has somewhere to go.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  app->run_on_main([app, done, work = std::move(work)] {
    if (shell::Shell* desktop = app->shell()) work(*desktop);
    // Reached without a shell too, so the waiter is released at once instead of sitting out the
    // full limit.
    done->set_value();
  });
  // A steady clock keeps the limit at ten seconds even if the system time is changed meanwhile.
  const auto limit = std::chrono::steady_clock::now() + kBarHideLimit;
  while (!ending.load() && std::chrono::steady_clock::now() < limit) {
    // Waiting in short slices lets the loop look at `ending` again between them. Giving up is
    // silent and does not withdraw the job, which may still run later; if `ending` is set on
    // entry, the work is posted without any wait.
    if (finished.wait_for(common::kWaitStopRecheck) == std::future_status::ready) return;
  }
}

shell::WindowSpec bar_spec(const std::filesystem::path& data_folder) {
  shell::WindowSpec spec;
  spec.label = std::string(kBarWindow);
  spec.page = "index.html";
  // `open_desktop` hands the same text to the X11 desktop as `bar_title`, so the two have to
  // change together.
  spec.title = std::string(text::kBarTitle);
  spec.width = kBarWidth;
  spec.height = kBarHeight;
  spec.resizable = false;
  spec.keep_above = true;
  // The bar opens without asking for keyboard focus, so it does not take it from the window in
  // use.
  spec.focus = false;
  spec.file_drop = false;
  spec.dark_theme = true;
  spec.top_offset = kBarTop;
  spec.start_scripts = {std::string(kBarScript)};
  spec.data_folder = data_folder;
  return spec;
}

// Builds the callable that turns a conversation into a model request. The project and base
// addresses are fixed here for the whole run, whereas the token and client are fetched through
// callbacks, which share ownership of the cloud connection.
computer::ComputerRequest model_request(std::shared_ptr<vertex::CloudConnection> cloud,
                                        std::shared_ptr<const std::atomic<bool>> ending) {
  computer::ComputerRequestServices services;
  services.stop = std::move(ending);
  services.access_token = [cloud] { return vertex::adc_access_token(*cloud); };
  services.client = [cloud] { return cloud->shared_client(); };
  services.project = vertex::service_project();
  services.global_base = std::string(vertex::kVertexBaseUrl);
  services.regional_base = std::string(vertex::kVertexRegionalBaseUrl);
  // `services` is captured by copy because this function has returned by the time the callable is
  // used.
  return [services](const nlohmann::json& contents, bool hoist) {
    return computer::build_computer_request(services, contents, hoist);
  };
}

// Stops at the first state that is absent and names it, checking the run flags, then the storage,
// then the cloud connection. Nothing has been started by then, so a failure leaves nothing to
// undo.
std::expected<computer::ComputerSessionServices, std::string> session_services(CommandContext& context) {
  auto state = context.states.get<ComputerUseFlags>();
  if (!state) return std::unexpected(state_missing(context.command, "ComputerUseFlags"));
  auto storage = context.states.get<PrivateStorage>();
  if (!storage) return std::unexpected(state_missing(context.command, "PrivateStorage"));
  auto cloud = context.states.get<vertex::CloudConnection>();
  if (!cloud) return std::unexpected(state_missing(context.command, "CloudConnection"));
  AppHandle* app = context.app;
  // The path is worked out now and copied into `open_bar`, so that callback need not keep the
  // storage state.
  const std::filesystem::path data_folder = storage->opened.root / "EBWebView-R8";

  computer::ComputerSessionServices services;
  services.state = state;
  services.events = [app](const nlohmann::json& payload) {
    if (app != nullptr) app->emit_event("", computer::kComputerEvent, payload);
  };
  // Made here, while the context still exists, and then copied into the callback that asks the
  // question later.
  const common::ConfirmDialog dialog = native_confirmation_on_blocking_pool(context.states, context.runtime);
  services.ask_terminal = [dialog](const std::string& goal) {
    return common::native_confirm_dialog(dialog, std::string(text::kTerminalQuestionTitle),
                                         fmt::format(fmt::runtime(text::kTerminalQuestion), goal));
  };
  services.minimize_main = [app] { on_shell(app, [](shell::Shell& desktop) { desktop.minimize_window(kMainWindow); }); };
  services.open_bar = [app, data_folder] {
    // The check and the creation run in one main-thread job, so a second request finds the
    // existing bar and leaves it alone.
    on_shell(app, [data_folder](shell::Shell& desktop) {
      // A bar that cannot be built leaves the run without one.
      if (!desktop.has_window(kBarWindow)) (void)desktop.create_window(bar_spec(data_folder));
    });
  };
  services.restore_windows = [app] {
    on_shell(app, [](shell::Shell& desktop) {
      desktop.close_window(kBarWindow);
      // The main window may be gone by the end of a run, so it is looked up before it is given
      // focus.
      if (desktop.has_window(kMainWindow)) (void)desktop.focus_window(kMainWindow);
    });
  };
  services.open_desktop = [app, state] {
    computer::X11DesktopOptions options;
    options.environment = common::process_environment();
    options.bar_title = std::string(text::kBarTitle);
    // This pointer shares ownership of the whole run state but points at its `ending` member, so
    // the flag stays valid for as long as the desktop holds it.
    options.stop = std::shared_ptr<const std::atomic<bool>>(state, &state->ending);
    // Unlike the other window callbacks this one waits, so that the bar has normally changed
    // before the caller carries on. After a timeout or an ending run it returns without saying
    // whether the change was made.
    options.hide_bar = [app, state](bool hidden) {
      on_shell_and_wait(app, state->ending,
                        [hidden](shell::Shell& desktop) { desktop.set_window_hidden(kBarWindow, hidden); });
    };
    return computer::open_x11_desktop(std::move(options));
  };
  services.request = model_request(cloud, std::shared_ptr<const std::atomic<bool>>(state, &state->ending));
  services.clock = std::make_shared<common::SteadyWaitClock>();
  return services;
}

// The number of the run started.
std::expected<std::uint64_t, std::string> start(CommandContext& context, std::string goal,
                                                std::optional<std::vector<computer::ComputerAction>> plan) {
  auto services = KAVRO_TRY(session_services(context));
  return computer::start_computer_session(services, std::move(goal), std::move(plan));
}

using RunNumber = std::expected<std::uint64_t, std::string>;

}  // namespace

void register_computer_commands(CommandBodies& bodies) {
  (void)set_answering<std::uint64_t>(bodies, "computer_start", [](CommandContext& context, const CommandArgs& args) -> RunNumber {
    // A goal that fails the check ends the command with that error, before any service is
    // gathered.
    auto goal = KAVRO_TRY(computer::checked_goal(args.text("goal")));
    return start(context, std::move(goal), std::nullopt);
  });
  (void)set_answering<std::uint64_t>(bodies, "computer_selftest", [](CommandContext& context, const CommandArgs&) {
    // The self-test supplies its own action list, where `computer_start` passes none.
    return start(context, std::string(text::kSelfTestGoal), computer::self_test_plan());
  });
}

}  // namespace kavro::app
