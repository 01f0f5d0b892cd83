#pragma once
// Runs a piece of a test as an ordinary user: root may write anywhere, so a refusal by a folder's
// rights is only met by another user. The piece runs in a forked child whose user and group ids
// are all `uid` and which has no supplementary groups; it answers with a text.
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>

namespace kavro::testing {

// An ordinary user of these machines.
inline constexpr uid_t kOrdinaryUid = 1000;

// Whether this process may act as another user (it runs as root).
inline bool can_act_as_another_user() { return ::geteuid() == 0; }

// The text `run` gives when run as `uid` in a child process; "cannot become the user" when the
// child cannot switch.
inline std::string run_as_user(uid_t uid, const std::function<std::string()>& run) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string out = "cannot become the user";
    if (::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0) out = run();
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(pipe_fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  return out;
}

}  // namespace kavro::testing
