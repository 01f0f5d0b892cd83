/*
 * Drives the command host over two pipes in two ways. The one-shot path joins all requests into
 * one text, and a single poll loop writes input and reads output side by side before the child is
 * reaped and its lines are parsed. The session path keeps the pipes open: send writes a request,
 * read_more turns arriving bytes into parsed lines, and the waiting calls scan those lines by
 * index. Kills go to the negative process id, which addresses the host's whole process group.
 */
#include "host/host_client.hpp"
#include "support/piped_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kavro::testing {
namespace {

// 64 MiB (67,108,864 bytes), counted over all the output of one host, not per line.
constexpr std::size_t kOutputCap = 64 * 1024 * 1024;

}  // namespace

// The first match wins, so when an id was used twice this gives the earlier answer.
std::optional<nlohmann::json> HostRun::answer(const std::string& id) const {
  for (const auto& line : lines) {
    if (line.contains("id") && line["id"] == id && (line.contains("ok") || line.contains("error"))) return line;
  }
  return std::nullopt;
}

std::vector<nlohmann::json> HostRun::channel(const std::string& name) const {
  std::vector<nlohmann::json> out;
  for (const auto& line : lines) {
    if (line.contains("channel") && line["channel"] == name) out.push_back(line["message"]);
  }
  return out;
}

std::filesystem::path host_binary() { return KAVRO_HOST_PATH; }

namespace {

// Starts the host with its standard input and output on two pipes; the host leads a process
// group of its own. It gets no display of the test's: a computer-use run it starts must never
// drive the desktop of the person running the tests.
pid_t spawn_host(const HostOptions& options, int& input, int& output) {
  std::map<std::string, std::string> environment = options.environment;
  // Set after the copy, so a given home replaces a HOME in the extra variables.
  if (!options.home.empty()) environment["HOME"] = options.home.string();
  const std::string program = options.program.empty() ? host_binary().string() : options.program.string();
  const PipedChild child = spawn_piped_child(
      program, {}, {"HOME", "KAVRO_TEST_SEAMS", "USERPROFILE", "LOCALAPPDATA", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY"},
      environment);
  input = child.input;
  output = child.output;
  return child.pid;
}

}  // namespace

nlohmann::json host_request(std::string id, std::string command, nlohmann::json args) {
  return nlohmann::json{{"id", std::move(id)}, {"cmd", std::move(command)}, {"args", std::move(args)}};
}

HostRun run_host(const std::vector<nlohmann::json>& requests, const HostOptions& options) {
  std::vector<std::string> lines;
  for (const auto& request : requests) lines.push_back(request.dump());
  return run_host_lines(lines, options);
}

HostRun run_host_lines(const std::vector<std::string>& lines, const HostOptions& options) {
  std::string input;
  for (const auto& line : lines) input += line + "\n";
  const HostOutput out = run_host_text(input, options);
  HostRun run;
  run.exit_code = out.exit_code;
  run.timed_out = out.timed_out;
  std::istringstream stream(out.text);
  std::string line;
  while (std::getline(stream, line)) {
    // A line that is not valid JSON throws out of the run.
    if (!line.empty()) run.lines.push_back(nlohmann::json::parse(line));
  }
  return run;
}

HostOutput run_host_text(const std::string& input, const HostOptions& options) {
  int in_pipe[2];
  int out_pipe[2];
  const pid_t pid = spawn_host(options, in_pipe[1], out_pipe[0]);

  std::size_t written = 0;
  bool input_open = true;
  HostOutput run;
  std::string& output = run.text;
  const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
  // With a blocking pipe, a long input could stall both sides: the host waiting for its output to
  // be read, this loop waiting for room to write. Non-blocking writes take what fits and go back
  // to reading.
  fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  for (;;) {
    // Closing the pipe is what tells the host its input has ended. The check comes before the
    // poll, so an empty input is closed in the first round.
    if (input_open && written == input.size()) {
      close(in_pipe[1]);
      input_open = false;
    }
    // poll skips a negative descriptor, so once the input is closed only the output is watched.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {input_open ? in_pipe[1] : -1, POLLOUT, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    if (input_open && (fds[1].revents & (POLLOUT | POLLERR))) {
      const ssize_t n = write(in_pipe[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A failed write other than a full pipe counts the input as finished: the next round closes
      // it, and output already on its way is still collected.
      if (n < 0 && errno != EAGAIN) written = input.size();
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buffer[65536];
      const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
      if (n <= 0) break;
      // The block that would pass the cap is dropped whole. timed_out stays false here, so the
      // exit code of -1 is the sign of the kill.
      if (output.size() + static_cast<std::size_t>(n) > kOutputCap) {
        kill(-pid, SIGKILL);
        break;
      }
      output.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (input_open) close(in_pipe[1]);
  close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

HostSession::HostSession(const HostOptions& options) : options_(options) {
  pid_ = spawn_host(options_, input_, output_);
}

// A destructor must not throw, but finish can, since it parses the remaining lines. In that case
// the host is killed and reaped here. After kill_now or an earlier finish, the stored exit code
// makes this a no-op.
HostSession::~HostSession() {
  try {
    finish();
  } catch (...) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Does one successful read per call. True means that bytes arrived, not that a line was completed;
// false means the deadline, a failure, the end of output or the cap, and ended_ is set just for a
// read that returned nothing or failed.
bool HostSession::read_more(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{output_, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[65536];
    const ssize_t n = read(output_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    read_bytes_ += static_cast<std::size_t>(n);
    if (read_bytes_ > kOutputCap) return false;
    // A read can stop in the middle of a line, so the tail waits here for the next one: after
    // {"a":1}, a newline and {"b" the first line is stored and {"b" stays pending.
    pending_.append(buffer, static_cast<std::size_t>(n));
    std::size_t end = 0;
    while ((end = pending_.find('\n')) != std::string::npos) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (line.empty()) continue;
      // Parsing comes before either push, so a throw leaves both vectors the same length and one
      // index fits both.
      lines_.push_back(nlohmann::json::parse(line));
      texts_.push_back(line);
    }
    return true;
  }
}

// The count is taken before writing, so a search from it skips the lines read earlier. After
// finish or kill_now the descriptor is -1, and the write fails and throws.
std::size_t HostSession::send(const nlohmann::json& request) {
  const std::size_t seen = lines_.size();
  const std::string line = request.dump() + "\n";
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = write(input_, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the command host closed its input");
    written += static_cast<std::size_t>(n);
  }
  return seen;
}

nlohmann::json HostSession::wait_line(const std::function<bool(const nlohmann::json&)>& wanted, std::size_t from) {
  return lines_[wait_index(wanted, from)];
}

// One deadline covers the whole wait, however many lines arrive. The position carries over between
// reads, so each line is tested once. On failure the group is killed but not reaped; finish does
// that later.
std::size_t HostSession::wait_index(const std::function<bool(const nlohmann::json&)>& wanted, std::size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + options_.time_limit;
  for (std::size_t seen = from;;) {
    for (; seen < lines_.size(); ++seen) {
      if (wanted(lines_[seen])) return seen;
    }
    if (!read_more(deadline)) {
      kill(-pid_, SIGKILL);
      throw std::runtime_error("the command host did not write the awaited line");
    }
  }
}

std::size_t HostSession::answer_index(const nlohmann::json& request) {
  const nlohmann::json id = request.at("id");
  const std::size_t seen = send(request);  // an id may be used again: only later lines answer it
  return wait_index(
      [&id](const nlohmann::json& out) {
        return out.contains("id") && out["id"] == id && (out.contains("ok") || out.contains("error"));
      },
      seen);
}

nlohmann::json HostSession::call(const nlohmann::json& request) { return lines_[answer_index(request)]; }

std::string HostSession::call_text(const nlohmann::json& request) { return texts_[answer_index(request)]; }

// Storing an exit code here keeps a later finish, and so the destructor, from touching the closed
// pipes or the reaped process.
void HostSession::kill_now() {
  if (exit_code_) return;
  kill(-pid_, SIGKILL);
  if (input_ >= 0) close(input_);
  input_ = -1;
  close(output_);
  output_ = -1;
  waitpid(pid_, nullptr, 0);
  exit_code_ = -1;
}

int HostSession::finish() {
  if (exit_code_) return *exit_code_;
  if (input_ >= 0) close(input_);
  input_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + options_.time_limit;
  // Output is drained before waitpid, because a host blocked on a full pipe could not exit.
  while (read_more(deadline)) {
  }
  if (!ended_) kill(-pid_, SIGKILL);  // past the time limit or over the output cap
  close(output_);
  output_ = -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return *exit_code_;
}

}  // namespace kavro::testing
