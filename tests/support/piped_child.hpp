#pragma once
// Starts a program of the build for a test: its standard input and output on two pipes, its
// environment the test's own minus the names it replaces, and a process group of its own so the
// test can end it with everything it started.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace kavro::testing {

struct PipedChild {
  pid_t pid = 0;
  int input = -1;   // the child's standard input, to write to
  int output = -1;  // the child's standard output, to read from
};

// `replaced` names the variables of this process the child does not inherit; `environment` is
// added after them. Throws when the pipes or the start fail.
inline PipedChild spawn_piped_child(const std::string& binary, const std::vector<std::string>& arguments,
                                    const std::set<std::string, std::less<>>& replaced,
                                    const std::map<std::string, std::string>& environment) {
  int in_pipe[2];
  int out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view item(*entry);
    const std::string_view key = item.substr(0, item.find('='));
    if (replaced.contains(key) || environment.contains(std::string(key))) continue;
    env_text.emplace_back(item);
  }
  for (const auto& [key, value] : environment) env_text.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& item : env_text) envp.push_back(item.data());
  envp.push_back(nullptr);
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
  PipedChild child;
  const int spawned = posix_spawn(&child.pid, binary.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (spawned != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(spawned));
  }
  signal(SIGPIPE, SIG_IGN);
  child.input = in_pipe[1];
  child.output = out_pipe[0];
  return child;
}

}  // namespace kavro::testing
