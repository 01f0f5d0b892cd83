// The command host: serves commands through the real dispatcher over standard input and output,
// one JSON object per line, with no window. See ARCHITECTURE.md for the protocol.
#include "app_manifest/app_manifest.hpp"
#include "app_manifest/permissions.hpp"
#include "app/app_handle.hpp"
#include "app/commands/built_commands.hpp"
#include "app/commands/command_bodies.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/json_text.hpp"
#include "app/runtime/main_thread_queue.hpp"
#include "app/managed_states.hpp"
#include "app/run_states.hpp"
#include "app/setup_states.hpp"
#include "app/storage_open.hpp"
#include "app/runtime/task_runtime.hpp"
#include "app/user_folders.hpp"
#include "common/fd_io.hpp"
#include "records/json_value.hpp"
#include "records/json_writer.hpp"
#include "test_seams/test_seams.hpp"

#include <glib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
namespace app = kavro::app;

namespace records = kavro::records;

bool too_deep(const json& value) { return records::json_value_depth(value, records::kDepthBudget) >= records::kDepthBudget; }

// Output lines go into standard output's buffer; the host flushes it once the work queued on the
// main thread has run (see Host::line_written), so a run of answers leaves in a few writes rather
// than one write per line.
void write_text_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void write_line(const json& value) {
  auto text = app::json_text(value);
  write_text_line(text ? *text : json{{"error", text.error()}}.dump());
}

[[noreturn]] void fatal(const std::string& text) {
  write_line(json{{"fatal", text}});
  std::exit(1);  // flushes standard output
}

// The host's application: events have no window to go to; exit stops the loop.
class HostApp final : public app::AppHandle {
 public:
  HostApp(app::MainThreadQueue& queue, GMainLoop* loop) : queue_(queue), loop_(loop) {}
  void emit_event(std::string_view, std::string_view, const json&) override {}
  void exit(int code) override {
    queue_.post([this, code] {
      exit_code_ = code;
      g_main_loop_quit(loop_);
    });
  }
  void run_on_main(std::move_only_function<void()> work) override { queue_.post(std::move(work)); }
  kavro::shell::Shell* shell() override { return nullptr; }
  int exit_code() const { return exit_code_; }

 private:
  app::MainThreadQueue& queue_;
  GMainLoop* loop_;
  int exit_code_ = 0;
};

struct Host {
  app::MainThreadQueue& queue;
  GMainLoop* loop;
  app::Dispatcher& dispatcher;
  const kavro::app_manifest::GrantTable& grants;
  std::size_t pending = 0;  // calls not yet answered (main thread only)
  bool input_ended = false;

  bool flush_queued = false;  // a flush of standard output waits in the queue (main thread only)

  void maybe_finish() {
    if (input_ended && pending == 0) g_main_loop_quit(loop);
  }

  // After a line went into standard output's buffer: the buffer is flushed once the work queued
  // before now has run, so every line is out before the host waits for more input or work.
  void line_written() {
    if (flush_queued) return;
    flush_queued = true;
    queue.post([this] {
      flush_queued = false;
      std::fflush(stdout);
    });
  }

  void send_line(const json& value) {
    write_line(value);
    line_written();
  }

  // A failure's line carries its text as "error", the form the host's callers read.
  void answer(const json& id, const app::CallOutcome& outcome) {
    auto text = app::outcome_text(outcome);
    auto id_text = app::json_text(id);
    if (text && id_text) {
      // The answer's own text goes into the line as it stands: a record written in its declared
      // order keeps that order.
      write_text_line(R"({"id":)" + *id_text + R"(,"ok":)" + *text + "}");
      line_written();
    } else {
      send_line(json{{"id", id}, {"error", text ? id_text.error() : text.error().text}});
    }
    --pending;
    maybe_finish();
  }

  // `text` holds whole lines, each ending in a newline.
  void handle_lines(std::string_view text) {
    while (!text.empty()) {
      const auto end = text.find('\n');
      handle_line(text.substr(0, end));
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
  }

  void handle_line(std::string_view line) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    json request;
    try {
      request = json::parse(line);
    } catch (const json::exception& error) {
      send_line(json{{"id", nullptr}, {"error", std::string("invalid host line: ") + error.what()}});
      return;
    }
    // Copies, texts and checks of a JSON value go as deep as the value does, so the id and the
    // arguments are moved out of the request, never copied, and refused when they nest deeper
    // than a reader accepts (the id is echoed in every answer).
    const json id = request.is_object() && request.contains("id") ? std::move(request["id"]) : json();
    if (too_deep(id)) {
      send_line(json{{"id", nullptr}, {"error", "invalid host line: id " + std::string(records::kRecursionLimitExceeded)}});
      return;
    }
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      send_line(json{{"id", id}, {"error", "invalid host line: cmd required"}});
      return;
    }
    const std::string name = request["cmd"].get<std::string>();
    const std::string window = request.contains("window") && request["window"].is_string()
                                   ? request["window"].get<std::string>()
                                   : std::string("main");
    if (request.contains("args") && too_deep(request["args"])) {
      send_line(json{{"id", id}, {"error", "invalid host line: args " + std::string(records::kRecursionLimitExceeded)}});
      return;
    }
    ++pending;
    // Every answer goes out through the main-thread queue, so answers keep one order.
    auto answer_later = [this, id](app::CallOutcome outcome) {
      queue.post([this, id, outcome = std::move(outcome)] { answer(id, outcome); });
    };
    auto refused = [](std::string text) {
      return std::unexpected(records::CommandFailure{records::FailureCode::CALL_REFUSED, std::move(text)});
    };
    if (auto allowed = grants.check(name, window, window, true); !allowed) {
      answer_later(refused(allowed.error()));
      return;
    }
    if (name == kavro::app_manifest::kEventListen || name == kavro::app_manifest::kEventUnlisten) {
      answer_later(json());
      return;
    }
    app::Call call;
    call.name = name;
    if (request.contains("bytes")) {
      call.args = nullptr;  // a raw-bytes payload instead of an argument object
    } else {
      call.args = std::make_shared<const json>(request.contains("args") ? std::move(request["args"]) : json::object());
    }
    call.window = window;
    call.open_channel = [this](const json& value) -> std::optional<app::ChannelSink::Deliver> {
      const std::string channel = value.at(app::kChannelKey).get<std::string>();
      return [this, channel](const json& message) {
        queue.post([this, channel, message] { send_line(json{{"channel", channel}, {"message", message}}); });
      };
    };
    call.reply = app::Reply([answer_later](const app::CallOutcome& outcome) { answer_later(outcome); });
    if (!dispatcher.dispatch(std::move(call))) answer_later(refused(app::not_found_text(name)));
  }
};

// Reads standard input in blocks and hands the main thread its whole lines a block at a time,
// then the unterminated rest at the end of input as a line of its own, then the end itself. The
// next block is read once the main thread has handled the last one: the answers of one block are
// queued, written and released before the next block's are made, so a long input runs in the
// memory of one block rather than of all its calls at once.
void read_input(app::MainThreadQueue& queue, Host& host) {
  constexpr std::size_t kBlockBytes = 64 * 1024;
  std::vector<char> block(kBlockBytes);
  std::string lines;  // read but not yet handed on: no newline seen after it
  std::binary_semaphore handled{0};
  for (;;) {
    const ssize_t count = kavro::common::read_some(STDIN_FILENO, block.data(), block.size());
    if (count <= 0) break;
    const std::string_view read(block.data(), static_cast<std::size_t>(count));
    const auto last_newline = read.rfind('\n');
    if (last_newline == std::string_view::npos) {
      lines.append(read);
      continue;
    }
    lines.append(read.substr(0, last_newline + 1));
    queue.post([&host, &handled, whole = std::move(lines)] {
      host.handle_lines(whole);
      handled.release();
    });
    lines.assign(read.substr(last_newline + 1));
    handled.acquire();
  }
  if (!lines.empty()) queue.post([&host, rest = std::move(lines)] { host.handle_line(rest); });
  queue.post([&host] {
    host.input_ended = true;
    host.maybe_finish();
  });
}

}  // namespace

int main() {
  // Answers leave in blocks of this size, or sooner when the queued work has run.
  std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
  auto seams = kavro::test_seams::test_seams_from_environment();
  if (!seams) fatal(seams.error());
  auto manifest = kavro::app_manifest::load_app_manifest();
  if (!manifest) fatal(manifest.error());
  auto grants = kavro::app_manifest::build_grant_table();
  if (!grants) fatal(grants.error());

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  app::MainThreadQueue queue;
  HostApp host_app(queue, loop);
  app::ManagedStates states;
  app::TaskRuntime runtime;
  app::CommandBodies bodies;
  app::register_built_command_bodies(bodies);
  app::register_run_states(states);
  states.add<kavro::shell::NativeDialogs>("NativeDialogs",
                                          std::make_shared<kavro::test_seams::ScriptedDialogs>(*seams));
  if (auto installed = kavro::test_seams::install_state_seams(*seams, states); !installed) fatal(installed.error());

  auto base = app::private_base_folder(manifest->identifier);
  if (!base) fatal(base.error());
  std::error_code error;
  std::filesystem::create_directories(*base, error);
  if (error) fatal(error.message());
  auto storage = app::open_private_storage(*base);
  if (!storage) fatal(storage.error());
  app::SetupContext setup{states, bodies, &host_app, runtime, storage->root};
  if (auto loaded = app::load_persistent_states(setup, std::move(*storage)); !loaded) fatal(loaded.error());
  // After the loaders, so that a scripted body never stands in for one they register.
  if (auto installed = kavro::test_seams::install_scripted_bodies(*seams, bodies); !installed) {
    fatal(installed.error());
  }

  app::Dispatcher dispatcher(bodies, states, runtime, &host_app);
  Host host{queue, loop, dispatcher, *grants};

  std::thread reader([&queue, &host] { read_input(queue, host); });

  g_main_loop_run(loop);
  // Before the handle, the queue and the states that a run reaches go away.
  app::end_run_states(states);
  if (!host.input_ended) {
    // Stopped by the application itself (an exit request) while input was still open.
    runtime.join();
    queue.drain();
    std::fflush(stdout);
    std::_Exit(host_app.exit_code());
  }
  reader.join();
  runtime.join();
  queue.drain();
  g_main_loop_unref(loop);
  return host_app.exit_code();
}
