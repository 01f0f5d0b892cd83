#pragma once
// A real Secret Service for the tests of one process: gnome-keyring on a private session bus
// with a fresh HOME, started with
//   dbus-run-session -- sh -c 'printf kavro-test | gnome-keyring-daemon --unlock --replace
//                              --components=secrets; ...'
// and ended when the process's tests are done. The bus address is put into this process's
// environment, where libsecret looks for it; the user's own keyring is never reached.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kavro::testing {

class SecretServiceSession : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavro-keyring-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    ASSERT_EQ(::mkdir((home_ / "run").c_str(), 0700), 0);

    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string script =
        "printf 'kavro-test' | gnome-keyring-daemon --unlock --replace --components=secrets >/dev/null 2>&1;"
        " echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null";
    std::vector<std::string> args = {"dbus-run-session", "--", "sh", "-c", script};
    std::vector<std::string> env = {"HOME=" + home_.native(),
                                    "XDG_RUNTIME_DIR=" + (home_ / "run").native(),
                                    "PATH=/usr/local/bin:/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid_, "dbus-run-session", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    keep_alive_ = in[1];
    ASSERT_EQ(spawned, 0) << "dbus-run-session cannot be started";

    std::string address;
    pollfd ready{out[0], POLLIN, 0};
    while (address.find('\n') == std::string::npos && ::poll(&ready, 1, 20'000) > 0) {
      char buffer[256];
      const ssize_t got = ::read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      address.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    ASSERT_NE(address.find('\n'), std::string::npos) << "no session bus came up";
    address.resize(address.find('\n'));
    ASSERT_FALSE(address.empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }

  void TearDown() override {
    if (keep_alive_ >= 0) ::close(keep_alive_);  // ends cat, then the session and its bus
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  const std::filesystem::path& home() const { return home_; }

 private:
  std::filesystem::path home_;
  pid_t pid_ = -1;
  int keep_alive_ = -1;
};

}  // namespace kavro::testing
