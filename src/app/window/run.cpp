#include "app/window/run.hpp"

#include "app_manifest/app_manifest.hpp"
#include "app_manifest/asset_lookup.hpp"
#include "app_manifest/permissions.hpp"
#include "app/app_handle.hpp"
#include "app/app_setup.hpp"
#include "app/commands/gateway_commands.hpp"
#include "app/commands/built_commands.hpp"
#include "app/runtime/channel_outbox.hpp"
#include "app/commands/command_bodies.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/json_text.hpp"
#include "app/large_blocks.hpp"
#include "app/runtime/main_thread_queue.hpp"
#include "app/managed_states.hpp"
#include "app/run_states.hpp"
#include "app/storage_open.hpp"
#include "app/runtime/task_runtime.hpp"
#include "common/try.hpp"
#include "shell/native_dialogs.hpp"
#include "shell/painting_mode.hpp"
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <pthread.h>

#include <cstdlib>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kavro::app {
namespace {

constexpr int kFatalExit = 101;
constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr const char* kMicrophoneTitle = "KAVRO · Micrófono";
constexpr const char* kMicrophoneQuestion =
    "¿Permitir que KAVRO use el micrófono para dictar un mensaje? Solo se graba mientras dictas.";

// The application context: the compiled-in manifest, the grant table and a checked asset table.
struct AppContext {
  app_manifest::AppManifest manifest;
  app_manifest::GrantTable grants;
};

std::expected<AppContext, std::string> build_app_context() {
  auto manifest = KAVRO_TRY(app_manifest::load_app_manifest());
  auto grants = KAVRO_TRY(app_manifest::build_grant_table());
  if (!app_manifest::resolve_asset("/", manifest)) return std::unexpected(std::string("asset table without a page"));
  return AppContext{std::move(manifest), std::move(grants)};
}

// Builds the context on its own thread with an 8 MiB stack; the main thread only waits.
std::expected<AppContext, std::string> build_app_context_on_thread() {
  struct Work {
    std::optional<std::expected<AppContext, std::string>> result;
  } work;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        pthread_setname_np(pthread_self(), "kavro-context");
        static_cast<Work*>(data)->result = build_app_context();
        return nullptr;
      },
      &work);
  pthread_attr_destroy(&attributes);
  if (created != 0) return std::unexpected(std::string("unable to create thread with 8MiB stack"));
  pthread_join(thread, nullptr);
  return std::move(*work.result);
}

// Ends the process at once with `code`. Tasks still running are dropped with it rather than
// joined, since joining could wait on a provider, a child process or a native dialog that no
// loop is left to answer; the storage lock goes with the process. std::_Exit skips the leak
// check that LeakSanitizer makes at exit, so a sanitizer build makes it here, where every
// managed state is still reachable and only memory that nothing points to is reported.
[[noreturn]] void end_process(int code) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  std::_Exit(code);
}

// GLib and GTK diagnostics go nowhere: the program prints nothing.
GLogWriterOutput discard_log(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

class ShellApp final : public AppHandle {
 public:
  ShellApp(shell::GtkShell& shell, MainThreadQueue& queue, GMainLoop* loop)
      : shell_(shell), queue_(queue), loop_(loop) {}

  void emit_event(std::string_view window, std::string_view event, const nlohmann::json& payload) override {
    auto text = json_text(payload);
    if (!text) return;
    queue_.post([this, window = std::string(window), event = std::string(event), text = std::move(*text)] {
      shell_.emit_event(window, event, text);
    });
  }

  void exit(int code) override {
    queue_.post([this, code] { quit(code); });
  }

  void run_on_main(std::move_only_function<void()> work) override { queue_.post(std::move(work)); }
  shell::Shell* shell() override { return &shell_; }

  void quit(int code) {
    exit_code_ = code;
    g_main_loop_quit(loop_);
  }
  int exit_code() const { return exit_code_; }

 private:
  shell::GtkShell& shell_;
  MainThreadQueue& queue_;
  GMainLoop* loop_;
  int exit_code_ = 0;
};

shell::WindowSpec main_window_spec(const MainWindowRequest& request) {
  shell::WindowSpec spec;
  spec.label = request.entry.label;
  spec.page = request.entry.url;
  spec.title = request.entry.title;
  spec.width = request.entry.width;
  spec.height = request.entry.height;
  spec.min_width = request.entry.min_width;
  spec.min_height = request.entry.min_height;
  spec.resizable = request.entry.resizable;
  spec.decorations = request.entry.decorations;
  spec.focus = request.entry.focus;
  spec.file_drop = request.entry.file_drop;
  spec.visible = request.visible;
  spec.dark_theme = request.dark_theme;
  spec.overflow_margin = std::make_pair(request.overflow_margin_width, request.overflow_margin_height);
  spec.data_folder = request.data_folder;
  return spec;
}

// The states of a run, the native dialogs and what the hooks install; ends the process when a
// hook refuses. Gives the dialogs the run asks with.
std::shared_ptr<shell::NativeDialogs> install_run_states(ManagedStates& states, const RunHooks& hooks) {
  register_run_states(states);
  std::shared_ptr<shell::NativeDialogs> dialogs = hooks.dialogs ? hooks.dialogs : shell::gtk_native_dialogs();
  states.add("NativeDialogs", dialogs);
  if (hooks.install_states && !hooks.install_states(states)) end_process(kFatalExit);
  return dialogs;
}

// A page's call as the dispatcher takes it: its channels deliver through the outbox, and its
// answer goes back to the web view on the main thread.
Call dispatcher_call(shell::BridgeCall bridge, shell::GtkShell& shell, MainThreadQueue& queue) {
  Call call;
  call.name = std::move(bridge.command);
  call.args = std::move(bridge.args);
  call.window = bridge.window;
  call.open_channel = [&shell, &queue, window = bridge.window](const nlohmann::json& value)
      -> std::optional<ChannelSink::Deliver> {
    const std::string channel = value.at(kChannelKey).get<std::string>();
    auto send = ChannelOutbox::sender(queue, [&shell, window, channel](std::vector<std::string> texts) {
      shell.deliver_channel_messages(window, channel, texts);
    });
    return [send = std::move(send)](const nlohmann::json& message) {
      if (auto text = json_text(message)) send(std::move(*text));
    };
  };
  // A failure goes back as its written {code, text}, which the page's runtime reads into the pair.
  call.reply = Reply([&queue, reply = std::move(bridge.reply)](const CallOutcome& outcome) {
    auto text = outcome_text(outcome);
    std::pair<bool, std::string> answer = text ? std::make_pair(true, std::move(*text))
                                               : std::make_pair(false, records::written_failure(text.error()));
    queue.post([reply, answer = std::move(answer)] { reply(answer.first, answer.second); });
  });
  return call;
}

// The shell's calls go to the dispatcher, its last window closed ends the loop, and the
// microphone is allowed by the person natively, off the main thread, the answer going back to the
// web view on it.
void connect_shell(shell::GtkShell& shell, Dispatcher& dispatcher, ShellApp& app, MainThreadQueue& queue,
                   TaskRuntime& runtime, std::shared_ptr<shell::NativeDialogs> dialogs) {
  shell.set_call_handler([&shell, &queue, &dispatcher](shell::BridgeCall bridge) {
    return dispatcher.dispatch(dispatcher_call(std::move(bridge), shell, queue));
  });
  shell.set_last_window_closed([&app] { app.quit(0); });
  shell.set_microphone_handler([&runtime, &queue, dialogs = std::move(dialogs)](const std::string&,
                                                                                 std::function<void(bool)> answer) {
    if (!dialogs) return;
    runtime.post_blocking([dialogs, &queue, answer = std::move(answer)]() mutable {
      const bool allow = dialogs->confirm(kMicrophoneTitle, kMicrophoneQuestion);
      queue.post([answer = std::move(answer), allow] { answer(allow); });
    });
  });
}

SetupInputs run_setup_inputs(std::vector<std::string> arguments, const AppContext& context,
                             common::WaitClock& clock, SetupContext& setup_context, shell::GtkShell& shell) {
  SetupInputs inputs;
  inputs.arguments = std::move(arguments);
  inputs.manifest = &context.manifest;
  inputs.open_storage = open_private_storage;
  inputs.clock = &clock;
  inputs.activate_groq = [&setup_context] { start_groq_activation(setup_context); };
  inputs.build_main_window = [&shell](const MainWindowRequest& request) {
    return shell.create_window(main_window_spec(request));
  };
  return inputs;
}

// What the set-up's end means for the loop: a failure (or a refusing hook) ends it with the fatal
// code, a quiet end with 0; otherwise the program runs and the hook learns it started.
void after_setup(std::expected<SetupEnd, std::string> end, const RunHooks& hooks, CommandBodies& bodies,
                 ShellApp& app, shell::GtkShell& shell, MainThreadQueue& queue) {
  // No call reaches the dispatcher before this step returns to the main loop.
  if (end && *end != SetupEnd::ExitQuietly && hooks.install_bodies && !hooks.install_bodies(bodies)) {
    end = std::unexpected("");
  }
  if (!end) {
    app.quit(kFatalExit);
  } else if (*end == SetupEnd::ExitQuietly) {
    app.quit(0);
  } else if (hooks.on_started) {
    hooks.on_started(shell, queue);
  }
}

// The set-up step, run once as the main loop's first work; it must outlive the loop.
struct SetupStep {
  std::function<void()> run;
};

void schedule_first(SetupStep& step) {
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        static_cast<SetupStep*>(data)->run();
        return G_SOURCE_REMOVE;
      },
      &step, nullptr);
}

// After the loop: a computer-use run reaches the windows and the application handle until its
// thread ends. The pages' stores are written by the web engine's own processes: ending its web
// views and contexts closes their sessions, so that a value a page stored just before the last
// window closed is written out. Events already due are handled, never waited for.
void end_run(ManagedStates& states, shell::GtkShell& shell) {
  end_run_states(states);
  shell.release_web_content();
  for (int handled = 0; handled < 50 && g_main_context_iteration(nullptr, FALSE); ++handled) {
  }
}

}  // namespace

void run(int argc, char** argv, const RunHooks& hooks) {
  keep_large_blocks_mapped();
  const bool gpu = shell::choose_painting_mode();
  g_log_set_writer_func(discard_log, nullptr, nullptr);
  std::vector<std::string> arguments(argv, argv + argc);

  ManagedStates states;
  const std::shared_ptr<shell::NativeDialogs> dialogs = install_run_states(states, hooks);
  auto context = build_app_context_on_thread();
  if (!context) end_process(kFatalExit);

  if (!gtk_init_check(nullptr, nullptr)) end_process(kFatalExit);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  MainThreadQueue queue;
  TaskRuntime runtime;
  CommandBodies bodies;
  register_built_command_bodies(bodies);

  shell::GtkShell shell({&context->manifest, &context->grants, gpu, dialogs, hooks.mock_capture_devices, hooks.child_route});
  ShellApp app(shell, queue, loop);
  Dispatcher dispatcher(bodies, states, runtime, &app);
  connect_shell(shell, dispatcher, app, queue, runtime, states.get<shell::NativeDialogs>());

  const std::shared_ptr<common::WaitClock> clock =
      hooks.wait_clock ? hooks.wait_clock : std::make_shared<common::SteadyWaitClock>();
  SetupContext setup_context{states, bodies, &app, runtime, {}};
  const SetupInputs inputs = run_setup_inputs(std::move(arguments), *context, *clock, setup_context, shell);
  SetupStep setup_step{[&] { after_setup(app_setup(setup_context, inputs), hooks, bodies, app, shell, queue); }};
  schedule_first(setup_step);

  g_main_loop_run(loop);
  end_run(states, shell);
  end_process(app.exit_code());
}

}  // namespace kavro::app
