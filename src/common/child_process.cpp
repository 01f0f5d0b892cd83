#include "common/child_process.hpp"

#include "common/new_process_filter.hpp"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <utility>

namespace kavro::common {
namespace {

using Clock = std::chrono::steady_clock;

// An owned descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Moves a descriptor above the standard streams so that the child's dup2 onto 0, 1 and 2 never
// overwrites a descriptor it still has to duplicate. The result is close-on-exec.
bool lift_above_stdio(Fd& fd) {
  if (fd.get() > 2) return true;
  const int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (lifted < 0) return false;
  fd = Fd(lifted);
  return true;
}

bool make_pipe(Fd& read_end, Fd& write_end) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  read_end = Fd(ends[0]);
  write_end = Fd(ends[1]);
  return lift_above_stdio(read_end) && lift_above_stdio(write_end);
}

bool set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Everything the child needs, prepared before the clone: the child only makes system calls.
struct ChildExec {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* cwd = nullptr;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  pid_t parent = 0;
  const ResourceLimit* limits = nullptr;
  std::size_t limit_count = 0;
  const sock_fprog* filter = nullptr;  // installed last, before the program starts
  const int* inherited = nullptr;       // descriptors that become 3, 4, ... in the child
  std::size_t inherited_count = 0;
  int program_fd = -1;                  // the program to start, by descriptor
  sigset_t child_mask{};
  int error = 0;  // written by the child when it cannot start the program
  bool limits_failed = false;  // written by the child when a limit or the filter was refused
};

// Runs in the child, on its own stack, sharing the parent's memory while the parent waits
// (CLONE_VFORK): the same discipline as posix_spawn, plus the parent-death signal.
int child_main(void* arg) {
  auto* exec = static_cast<ChildExec*>(arg);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    ::sigaction(sig, &default_action, nullptr);
  }
  if (::setpgid(0, 0) != 0) {
    exec->error = errno;
    ::_exit(127);
  }
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != exec->parent) {
    exec->error = errno != 0 ? errno : ESRCH;
    ::_exit(127);
  }
  for (std::size_t i = 0; i < exec->limit_count; ++i) {
    const struct rlimit limit{exec->limits[i].value, exec->limits[i].value};
    if (::setrlimit(exec->limits[i].resource, &limit) != 0) {
      exec->error = errno;
      exec->limits_failed = true;
      ::_exit(127);
    }
  }
  if (::dup2(exec->stdin_fd, 0) < 0 || ::dup2(exec->stdout_fd, 1) < 0 ||
      ::dup2(exec->stderr_fd, 2) < 0) {
    exec->error = errno;
    ::_exit(127);
  }
  // The parent lifted every descriptor handed over above the numbers they take here.
  for (std::size_t i = 0; i < exec->inherited_count; ++i) {
    if (::dup2(exec->inherited[i], static_cast<int>(3 + i)) < 0) {
      exec->error = errno;
      ::_exit(127);
    }
  }
  auto first_closed = static_cast<unsigned>(3 + exec->inherited_count);
  if (exec->program_fd >= 0) {
    if (::dup3(exec->program_fd, static_cast<int>(first_closed), O_CLOEXEC) < 0) {
      exec->error = errno;
      ::_exit(127);
    }
    exec->program_fd = static_cast<int>(first_closed++);
  }
  // Descriptors opened by libraries without close-on-exec must not leak into the child either.
  ::syscall(SYS_close_range, first_closed, ~0U, 0U);
  if (exec->cwd != nullptr && ::chdir(exec->cwd) != 0) {
    exec->error = errno;
    ::_exit(127);
  }
  // The filter comes last: from here on this process can start none of its own.
  if (exec->filter != nullptr &&
      (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
       ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0U, exec->filter) != 0)) {
    exec->error = errno;
    exec->limits_failed = true;
    ::_exit(127);
  }
  ::sigprocmask(SIG_SETMASK, &exec->child_mask, nullptr);
  if (exec->program_fd >= 0) {
    ::syscall(SYS_execveat, exec->program_fd, "", exec->argv, exec->envp, AT_EMPTY_PATH);
  } else {
    ::execve(exec->program, exec->argv, exec->envp);
  }
  exec->error = errno;
  ::_exit(127);
}

// Starts the child; returns its pid or -1 with `exec.error` set.
pid_t spawn(ChildExec& exec) {
  constexpr std::size_t kStackSize = 64 * 1024;
  std::vector<char> stack(kStackSize);
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  // Signals stay blocked while the child shares our memory, so no handler of ours runs there.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  sigemptyset(&exec.child_mask);
  exec.parent = ::getpid();
  const pid_t pid = ::clone(child_main, stack.data() + stack.size(),
                            CLONE_VM | CLONE_VFORK | SIGCHLD, &exec);
  const int clone_error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) {
    exec.error = clone_error;
    return -1;
  }
  if (exec.error != 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
  return pid;
}

void kill_group_and_reap(pid_t pid, int* status_out) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (status_out != nullptr) *status_out = status;
}

// The time of `clock`, or of the steady clock when there is none.
WaitClock::TimePoint now_on(WaitClock* clock) { return clock != nullptr ? clock->now() : Clock::now(); }

// One captured output stream.
struct Capture {
  Fd fd;
  std::string* buffer = nullptr;
  bool* overflow = nullptr;
  std::size_t cap = 0;

  // Reads what is available; closes the stream at its end, on error or on overflow.
  void drain() {
    std::array<char, 65536> chunk;
    while (fd.valid()) {
      const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
      if (n > 0) {
        const std::size_t room = cap - std::min(cap, buffer->size());
        const auto got = static_cast<std::size_t>(n);
        buffer->append(chunk.data(), std::min(room, got));
        if (got > room) {
          *overflow = true;
          fd.reset();
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      fd.reset();  // end of stream, or a read error: keep what arrived
    }
  }
};

// Blocks SIGPIPE in this thread while we feed a child's input, so a child that closes its input
// early gives EPIPE here instead of a signal; a SIGPIPE left pending is consumed at the end.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous_);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  ~SigpipeBlock() {
    if (!was_pending_) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      const struct timespec zero {};
      while (sigtimedwait(&pipe_only, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t previous_{};
  bool was_pending_ = false;
};

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::expected<ChildResult, std::string> run_child(const ChildSpec& spec) {
  if (spec.program.empty()) return std::unexpected(kChildSpawnFailed);

  Fd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_fd.valid() || !lift_above_stdio(null_fd)) return std::unexpected(kChildPipeFailed);

  Fd in_read, in_write, out_read, out_write, err_read, err_write;
  if (spec.stdin_bytes && !make_pipe(in_read, in_write)) return std::unexpected(kChildPipeFailed);
  if (spec.stdout_spec.mode == OutputMode::Capture && !make_pipe(out_read, out_write)) {
    return std::unexpected(kChildPipeFailed);
  }
  if (spec.stderr_spec.mode == OutputMode::Capture && !make_pipe(err_read, err_write)) {
    return std::unexpected(kChildPipeFailed);
  }

  std::vector<std::string> argv_text;
  argv_text.reserve(spec.args.size() + 1);
  argv_text.push_back(spec.program);
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env_text = spec.env;
  std::vector<char*> argv = c_strings(argv_text);
  std::vector<char*> envp = c_strings(env_text);

  ChildExec exec;
  exec.program = spec.program.c_str();
  exec.argv = argv.data();
  exec.envp = envp.data();
  exec.cwd = spec.cwd ? spec.cwd->c_str() : nullptr;
  exec.stdin_fd = in_read.valid() ? in_read.get() : null_fd.get();
  exec.stdout_fd = out_write.valid() ? out_write.get() : null_fd.get();
  exec.stderr_fd = err_write.valid() ? err_write.get() : null_fd.get();
  exec.limits = spec.limits.data();
  exec.limit_count = spec.limits.size();
  // Every descriptor handed over is first copied above the numbers the child gives them, so that
  // placing one can never overwrite another still to be placed.
  const int lowest_free = static_cast<int>(3 + spec.inherited_fds.size() + 1);
  std::vector<Fd> lifted;
  std::vector<int> inherited;
  for (int fd : spec.inherited_fds) {
    Fd copy(::fcntl(fd, F_DUPFD_CLOEXEC, lowest_free));
    if (!copy.valid()) return std::unexpected(kChildPipeFailed);
    inherited.push_back(copy.get());
    lifted.push_back(std::move(copy));
  }
  exec.inherited = inherited.data();
  exec.inherited_count = inherited.size();
  if (spec.program_fd >= 0) {
    Fd copy(::fcntl(spec.program_fd, F_DUPFD_CLOEXEC, lowest_free));
    if (!copy.valid()) return std::unexpected(kChildPipeFailed);
    exec.program_fd = copy.get();
    lifted.push_back(std::move(copy));
  }
  if (spec.forbid_new_processes) {
    exec.filter = new_process_filter();
    if (exec.filter == nullptr) return std::unexpected(kChildLimitsFailed);
  }

  SigpipeBlock sigpipe_block;
  const auto start = now_on(spec.clock);
  const pid_t pid = spawn(exec);
  if (pid < 0) return std::unexpected(exec.limits_failed ? kChildLimitsFailed : kChildSpawnFailed);

  // The child holds its own copies now.
  in_read.reset();
  out_write.reset();
  err_write.reset();
  null_fd.reset();

  ChildResult result;
  Capture out{std::move(out_read), &result.out, &result.out_overflow, spec.stdout_spec.cap};
  Capture err{std::move(err_read), &result.err, &result.err_overflow, spec.stderr_spec.cap};
  for (Capture* capture : {&out, &err}) {
    if (capture->fd.valid()) set_nonblocking(capture->fd.get());
  }
  const std::string_view input = spec.stdin_bytes ? std::string_view(*spec.stdin_bytes) : "";
  std::size_t input_sent = 0;
  if (in_write.valid()) {
    set_nonblocking(in_write.get());
    if (input.empty()) in_write.reset();
  }
  Fd pid_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)));

  const auto deadline = start + spec.time_limit;
  bool exited = false;
  for (;;) {
    if (!exited) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        kill_group_and_reap(pid, nullptr);
        return std::unexpected(kChildWaitFailed);
      }
      if (info.si_pid == pid) {
        exited = true;
        // The leader is a zombie until reaped, so its group id cannot be reused: end the group.
        if (spec.end_group_on_exit) ::kill(-pid, SIGKILL);
        if (in_write.valid() && input_sent < input.size()) result.stdin_failed = true;
        in_write.reset();
        pid_fd.reset();
      }
    }
    if (exited && !out.fd.valid() && !err.fd.valid()) break;

    if (spec.cancel != nullptr && spec.cancel->load() && !exited) {
      kill_group_and_reap(pid, nullptr);
      result.end = ChildEnd::Cancelled;
      result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_on(spec.clock) - start);
      return result;
    }
    if (spec.stop_on_overflow && (result.out_overflow || result.err_overflow) && !exited) {
      kill_group_and_reap(pid, nullptr);
      result.end = ChildEnd::OutputLimit;
      result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_on(spec.clock) - start);
      return result;
    }
    const auto now = now_on(spec.clock);
    if (now > deadline) {
      if (exited) break;  // output held open by an escaped descendant: stop reading
      kill_group_and_reap(pid, nullptr);
      result.end = ChildEnd::TimedOut;
      result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
      return result;
    }

    std::array<pollfd, 4> fds{};
    std::size_t count = 0;
    auto add = [&](const Fd& fd, short events) {
      if (fd.valid()) fds[count++] = pollfd{fd.get(), events, 0};
    };
    add(in_write, POLLOUT);
    add(out.fd, POLLIN);
    add(err.fd, POLLIN);
    add(pid_fd, POLLIN);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now) +
                      std::chrono::milliseconds(1);
    const auto wait = std::min(left, spec.poll_interval);
    const int ready = ::poll(fds.data(), count, static_cast<int>(std::max<long long>(wait.count(), 1)));
    if (ready < 0 && errno != EINTR) {
      kill_group_and_reap(pid, nullptr);
      return std::unexpected(kChildWaitFailed);
    }

    if (in_write.valid()) {
      while (input_sent < input.size()) {
        const std::size_t chunk = std::min<std::size_t>(input.size() - input_sent, 65536);
        const ssize_t n = ::write(in_write.get(), input.data() + input_sent, chunk);
        if (n > 0) {
          input_sent += static_cast<std::size_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        result.stdin_failed = true;  // EPIPE: the child closed its input
        in_write.reset();
        break;
      }
      if (in_write.valid() && input_sent == input.size()) in_write.reset();
    }
    out.drain();
    err.drain();
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(kChildWaitFailed);
  }
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_on(spec.clock) - start);
  if (WIFEXITED(status)) {
    result.end = ChildEnd::Exited;
    result.exit_code = WEXITSTATUS(status);
  } else {
    result.end = ChildEnd::Signaled;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return result;
}

}  // namespace kavro::common
