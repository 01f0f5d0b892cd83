#include "e2e/app_process.hpp"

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

constexpr std::size_t kOutputCap = 16 * 1024 * 1024;

}  // namespace

std::filesystem::path e2e_binary() { return KAVRO_E2E_PATH; }
std::filesystem::path artifact_folder() { return KAVRO_ARTIFACT_DIR; }

AppProcess::AppProcess(const std::string& display, const std::filesystem::path& home,
                       std::vector<std::string> arguments, std::map<std::string, std::string> environment) {
  int in_pipe[2];
  int out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string item(*entry);
    const std::string key = item.substr(0, item.find('='));
    if (key == "HOME" || key == "DISPLAY" || key == "KAVRO_TEST_SEAMS" || key == "USERPROFILE" ||
        key == "LOCALAPPDATA" || key == "XDG_DATA_HOME" || key == "WAYLAND_DISPLAY" || environment.contains(key)) {
      continue;
    }
    env.push_back(item);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("DISPLAY=" + display);
  env.push_back("NO_AT_BRIDGE=1");
  for (const auto& [key, value] : environment) env.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& item : env) envp.push_back(item.data());
  envp.push_back(nullptr);
  const std::string binary = e2e_binary().string();
  std::vector<std::string> args{binary};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& item : args) argv.push_back(item.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int spawned = posix_spawn(&pid_, binary.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in_pipe[0]);
  close(out_pipe[1]);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
  if (spawned != 0) throw std::runtime_error("posix_spawn kavro-e2e");
  signal(SIGPIPE, SIG_IGN);
}

AppProcess::~AppProcess() {
  if (in_ >= 0) close(in_);
  if (running()) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

void AppProcess::send(const nlohmann::json& request) {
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
      auto parsed = nlohmann::json::parse(line, nullptr, false);
      if (!parsed.is_discarded()) return parsed;
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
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
    auto line = next_line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (!line) return false;
    if (line->value("ready", false)) return true;
  }
  return false;
}

std::optional<nlohmann::json> AppProcess::script(const std::string& body, std::chrono::milliseconds limit) {
  const int id = ++next_id_;
  send(nlohmann::json{{"id", id}, {"js", body}});
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto line = next_line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (!line) return std::nullopt;
    if (line->contains("id") && (*line)["id"] == id) return line;
  }
  return std::nullopt;
}

bool AppProcess::running() {
  if (exit_code_ || pid_ <= 0) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    kill(-pid_, SIGKILL);  // the web processes of a killed group go with it
    return false;
  }
  return true;
}

std::optional<int> AppProcess::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exit_code_;
}

}  // namespace kavro::testing
