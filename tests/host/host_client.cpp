#include "host/host_client.hpp"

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

constexpr std::size_t kOutputCap = 64 * 1024 * 1024;

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kavro-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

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

HostRun run_host(const std::vector<nlohmann::json>& requests, const HostOptions& options) {
  std::string input;
  for (const auto& request : requests) input += request.dump() + "\n";

  int in_pipe[2];
  int out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view item(*entry);
    auto key = item.substr(0, item.find('='));
    if (key == "HOME" || key == "KAVRO_TEST_SEAMS" || key == "USERPROFILE" || key == "LOCALAPPDATA" ||
        key == "XDG_DATA_HOME" || options.environment.contains(std::string(key))) {
      continue;
    }
    env_text.emplace_back(item);
  }
  if (!options.home.empty()) env_text.push_back("HOME=" + options.home.string());
  for (const auto& [key, value] : options.environment) env_text.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& item : env_text) envp.push_back(item.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const std::string binary = host_binary().string();
  char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (spawned != 0) throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(spawned));

  signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  bool input_open = true;
  std::string output;
  HostRun run;
  const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
  fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  for (;;) {
    if (input_open && written == input.size()) {
      close(in_pipe[1]);
      input_open = false;
    }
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
      if (n < 0 && errno != EAGAIN) written = input.size();
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buffer[65536];
      const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
      if (n <= 0) break;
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
  std::istringstream stream(output);
  std::string line;
  while (std::getline(stream, line)) {
    if (!line.empty()) run.lines.push_back(nlohmann::json::parse(line));
  }
  return run;
}

}  // namespace kavro::testing
