#pragma once
// The sandbox user of the rootless tests: a fresh home folder under /home owned by UID 1000
// (removed with everything in it afterwards), the programs of the rootless sandbox run as that
// user through setpriv, and the command host started as that user.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/cancel_flag.hpp"
#include "execution/python_launch.hpp"
#include "host/host_client.hpp"

namespace kavro::testing {

inline constexpr unsigned kSandboxUid = 1000;

// Whether this process can switch to the sandbox user (it runs as root and the user exists).
inline bool can_become_sandbox_user() {
  return ::geteuid() == 0 && ::getpwuid(kSandboxUid) != nullptr && ::access("/usr/bin/setpriv", X_OK) == 0 && ::access("/usr/bin/bwrap", X_OK) == 0;
}

class SandboxHome {
 public:
  // A fresh home in `base` ("/home", or a world-writable folder such as "/tmp" where the sandbox
  // must refuse to stage its runs).
  explicit SandboxHome(const std::string& base = "/home") {
    std::string pattern = base + "/kavro-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp under " + base);
    path_ = pattern;
    own(path_, 0755);
  }
  ~SandboxHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  SandboxHome(const SandboxHome&) = delete;
  SandboxHome& operator=(const SandboxHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path share() const { return path_ / ".local/share/kavro"; }
  std::filesystem::path stage(const std::string& unit) const { return share() / "stage" / unit; }
  std::filesystem::path cache() const { return share() / "deps"; }

  // A folder (and its missing parents) owned by the sandbox user with `mode`.
  std::filesystem::path folder(const std::filesystem::path& relative, mode_t mode = 0700) const {
    std::filesystem::path at = path_;
    for (const auto& part : relative) {
      at /= part;
      if (!std::filesystem::exists(at)) {
        std::filesystem::create_directory(at);
        own(at, mode);
      }
    }
    own(at, mode);
    return at;
  }
  // A file owned by the sandbox user.
  void file(const std::filesystem::path& path, const std::string& text) const {
    std::ofstream(path, std::ios::binary) << text;
    own(path, 0644);
  }
  static void own(const std::filesystem::path& path, mode_t mode) {
    if (::chown(path.c_str(), kSandboxUid, kSandboxUid) != 0 || ::chmod(path.c_str(), mode) != 0) {
      throw std::runtime_error("cannot hand " + path.string() + " to the sandbox user");
    }
  }

 private:
  std::filesystem::path path_;
};

// Runs one program text of the sandbox (`python3 -I -c TEXT ARGUMENT`) as the sandbox user, with
// only HOME set, through the same capped runner the product uses, ended by `cancel` or when
// `seconds` pass on `clock` (the steady clock when none is given).
inline std::expected<execution::PythonRunOutput, std::string> run_as_sandbox_user(
    const std::string& text, const std::string& argument, std::string input, const SandboxHome& home,
    unsigned seconds = 120, const common::CancelFlag& cancel = common::make_cancel_flag(),
    common::WaitClock* clock = nullptr) {
  execution::PythonCommand command{"/usr/bin/setpriv",
                                   {"--reuid=1000", "--regid=1000", "--clear-groups", "--inh-caps=-all",
                                    "/usr/bin/python3", "-I", "-c", text, argument},
                                   {"HOME=" + home.path().string()}};
  return execution::start_python_runner(command, std::move(input), cancel, seconds, clock);
}

// The processes of this machine that have `argument` among their command-line arguments (a
// process that has ended, or is only a zombie, has none).
inline std::vector<pid_t> processes_with_argument(const std::string& argument) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream source(entry.path() / "cmdline", std::ios::binary);
    for (std::string part; std::getline(source, part, '\0');) {
      if (part == argument) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  return found;
}

// Waits until `holds` is true, checking every few milliseconds, for at most `limit` (a bound on
// a broken run, never the expected wait); whether it came true.
inline bool wait_until(const std::function<bool()>& holds, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Host options that start build/kavro-host as the sandbox user with `home` as its HOME. With
// `scope_stand_in` (a program), the host runs in a private mount namespace where that program
// stands for systemd-run and systemctl and the user seems to have a systemd user manager.
inline HostOptions sandbox_host_options(const SandboxHome& home, const std::string& scope_stand_in = "") {
  const std::filesystem::path wrapper = home.path() / "kavro-host-as-sandbox-user";
  const std::string become = "/usr/bin/setpriv --reuid=1000 --regid=1000 --clear-groups --inh-caps=-all ";
  std::ofstream out(wrapper);
  out << "#!/bin/sh\n";
  if (scope_stand_in.empty()) {
    out << "exec " << become << host_binary().string() << " \"$@\"\n";
  } else {
    out << "exec /usr/bin/unshare --mount --propagation private /bin/sh -c 'set -e\n"
           "mount --bind \"$1\" /usr/bin/systemctl\nmount --bind \"$1\" /usr/bin/systemd-run\n"
           "mount -t tmpfs -o mode=0755 tmpfs /run/user\nmkdir -p /run/user/1000/systemd\n"
           "touch /run/user/1000/systemd/private\nchown -R 1000:1000 /run/user/1000\nshift\n"
           "exec "
        << become << "\"$@\"' sh " << scope_stand_in << " " << host_binary().string() << " \"$@\"\n";
  }
  out.close();
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
  HostOptions options{home.path(), {}, std::chrono::milliseconds(300'000)};
  options.program = wrapper;
  return options;
}

}  // namespace kavro::testing
