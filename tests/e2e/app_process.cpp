/*
 * Runs the end-to-end program as a child and talks to it through pipes, one JSON value per line in
 * each direction. Each script request carries a new id, and its answer is found by that id among
 * the lines read. Reads go through one buffer that outlives the call, so an incomplete line waits
 * there for the rest. The exit status is collected once and then kept. Nothing here locks, so one
 * object belongs to one thread at a time.
 */
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"
#include "support/piped_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kavro::testing {
namespace {

// Limits the bytes held unread in `buffer_`, not the total output, because lines handed out are
// erased.
constexpr std::size_t kOutputCap = 16 * 1024 * 1024;

}  // namespace

std::filesystem::path e2e_binary() { return KAVRO_E2E_PATH; }
std::filesystem::path artifact_folder() { return KAVRO_ARTIFACT_DIR; }

AppProcess::AppProcess(const std::string& display, const std::filesystem::path& home,
                       std::vector<std::string> arguments, std::map<std::string, std::string> environment)
    : display_(display) {
  environment["HOME"] = home.string();
  environment["DISPLAY"] = display;
  environment.insert_or_assign("NO_AT_BRIDGE", std::string(1, '1'));  // no accessibility bus under Xvfb
  const PipedChild child = spawn_piped_child(
      e2e_binary().string(), arguments,
      {"HOME", "DISPLAY", "KAVRO_TEST_SEAMS", "USERPROFILE", "LOCALAPPDATA", "XDG_DATA_HOME", "WAYLAND_DISPLAY"},
      environment);
  pid_ = child.pid;
  in_ = child.input;
  out_ = child.output;
}

AppProcess::~AppProcess() {
  if (in_ >= 0) close(in_);
  // `running()` also collects a child that has already ended, so the blocking wait below applies
  // only after a kill. The negative pid addresses the whole process group.
  if (running()) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

void AppProcess::send(const nlohmann::json& request) {
  // dump() without an indent escapes line breaks inside strings, so the only real newline is the
  // one that ends the request.
  const std::string line = request.dump() + "\n";
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = write(in_, line.data() + written, line.size() - written);
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

std::optional<nlohmann::json> AppProcess::next_line(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto end = buffer_.find('\n'); end != std::string::npos) {
      const std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      // With exceptions off, a line that is not JSON comes back as discarded and is skipped,
      // without extending the deadline.
      auto parsed = nlohmann::json::parse(line, nullptr, false);
      if (!parsed.is_discarded()) return parsed;
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // poll() bounds the wait, since read() on an empty pipe could block past the deadline.
    pollfd poller{out_, POLLIN, 0};
    const int ready = poll(&poller, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[8192];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    if (buffer_.size() + static_cast<std::size_t>(n) > kOutputCap) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool AppProcess::wait_ready(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Lines that come before the ready line are consumed here and cannot be read later.
    auto line = next_line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (!line) return false;
    if (line->value("ready", false)) return true;
  }
  return false;
}

std::optional<nlohmann::json> AppProcess::script(const std::string& body, std::chrono::milliseconds limit,
                                                 const std::string& window) {
  const int id = ++next_id_;
  if (failed_wait_) return nlohmann::json{{"id", id}, {"error", "not run after an earlier failed wait: " + *failed_wait_}};
  send(nlohmann::json{{"id", id}, {"js", body}, {"window", window}});
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto line = next_line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (!line) return std::nullopt;
    // Drops lines with another id, such as the late answer to a script whose limit ran out
    // earlier.
    if (!line->contains("id") || (*line)["id"] != id) continue;
    const auto error = line->find("error");
    if (error != line->end() && error->is_string()) {
      const std::string text = error->get<std::string>();
      // These words must match the messages of the page helpers in the header. Other errors, and a
      // limit that runs out here, do not stop later scripts.
      if (text.find("timed out ") != std::string::npos || text.find("the layout never settled") != std::string::npos) failed_wait_ = text;
    }
    return line;
  }
  return std::nullopt;
}

bool AppProcess::running() {
  // Once the status is collected the system may reuse the pid, so the kept code answers without
  // another waitpid().
  if (exit_code_ || pid_ <= 0) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    // An end by signal is reported as a shell does: SIGKILL, number 9, gives 137.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    kill(-pid_, SIGKILL);  // the web processes of a killed group go with it
    return false;
  }
  return true;
}

std::optional<int> AppProcess::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // `running()` is what stores the exit code, and it is called before the clock is checked, so
  // even a zero limit looks once.
  while (running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exit_code_;
}

std::optional<int> AppProcess::close_main_window(std::chrono::milliseconds limit) {
  const auto window = find_window(display_, "KAVRO");
  // None can also mean that no window was found or the close request failed, not only that time
  // ran out.
  if (!window || !close_window(display_, *window)) return std::nullopt;
  return wait_exit(limit);
}

}  // namespace kavro::testing
