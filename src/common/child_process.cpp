#include "common/child_process.hpp"

#include "common/new_process_filter.hpp"
#include "common/try.hpp"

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

// The child's standard streams: our ends of its pipes and its own, and /dev/null for each
// stream that is not piped.
struct ChildStreams {
  Fd null_fd;
  Fd in_read, in_write, out_read, out_write, err_read, err_write;

  // The child holds its own copies once it started.
  void close_child_ends() {
    in_read.reset();
    out_write.reset();
    err_write.reset();
    null_fd.reset();
  }
};

std::expected<ChildStreams, std::string> open_child_streams(const ChildSpec& spec) {
  ChildStreams streams;
  streams.null_fd = Fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!streams.null_fd.valid() || !lift_above_stdio(streams.null_fd)) return std::unexpected(kChildPipeFailed);
  if (spec.stdin_bytes && !make_pipe(streams.in_read, streams.in_write)) return std::unexpected(kChildPipeFailed);
  if (spec.stdout_spec.mode == OutputMode::Capture && !make_pipe(streams.out_read, streams.out_write)) {
    return std::unexpected(kChildPipeFailed);
  }
  if (spec.stderr_spec.mode == OutputMode::Capture && !make_pipe(streams.err_read, streams.err_write)) {
    return std::unexpected(kChildPipeFailed);
  }
  return streams;
}

// The program's arguments and environment as the C arrays execve takes, pointing into texts this
// object owns (so it stays where it was made).
class ExecTexts {
 public:
  explicit ExecTexts(const ChildSpec& spec) : env_text_(spec.env) {
    argv_text_.reserve(spec.args.size() + 1);
    argv_text_.push_back(spec.program);
    argv_text_.insert(argv_text_.end(), spec.args.begin(), spec.args.end());
    argv_ = c_strings(argv_text_);
    envp_ = c_strings(env_text_);
  }
  ExecTexts(const ExecTexts&) = delete;
  ExecTexts& operator=(const ExecTexts&) = delete;
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> argv_text_;
  std::vector<std::string> env_text_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// The descriptors handed to the child (and the program's, when it is started by descriptor),
// each first copied above the numbers the child gives them, so that placing one can never
// overwrite another still to be placed.
struct LiftedFds {
  std::vector<Fd> kept;
  std::vector<int> inherited;
  int program_fd = -1;
};

std::expected<LiftedFds, std::string> lift_handed_fds(const ChildSpec& spec) {
  const int lowest_free = static_cast<int>(3 + spec.inherited_fds.size() + 1);
  LiftedFds lifted;
  for (int fd : spec.inherited_fds) {
    Fd copy(::fcntl(fd, F_DUPFD_CLOEXEC, lowest_free));
    if (!copy.valid()) return std::unexpected(kChildPipeFailed);
    lifted.inherited.push_back(copy.get());
    lifted.kept.push_back(std::move(copy));
  }
  if (spec.program_fd >= 0) {
    Fd copy(::fcntl(spec.program_fd, F_DUPFD_CLOEXEC, lowest_free));
    if (!copy.valid()) return std::unexpected(kChildPipeFailed);
    lifted.program_fd = copy.get();
    lifted.kept.push_back(std::move(copy));
  }
  return lifted;
}

std::expected<ChildExec, std::string> prepare_exec(const ChildSpec& spec, const ChildStreams& streams,
                                                   const ExecTexts& texts, const LiftedFds& lifted) {
  ChildExec exec;
  exec.program = spec.program.c_str();
  exec.argv = texts.argv();
  exec.envp = texts.envp();
  exec.cwd = spec.cwd ? spec.cwd->c_str() : nullptr;
  exec.stdin_fd = streams.in_read.valid() ? streams.in_read.get() : streams.null_fd.get();
  exec.stdout_fd = streams.out_write.valid() ? streams.out_write.get() : streams.null_fd.get();
  exec.stderr_fd = streams.err_write.valid() ? streams.err_write.get() : streams.null_fd.get();
  exec.limits = spec.limits.data();
  exec.limit_count = spec.limits.size();
  exec.inherited = lifted.inherited.data();
  exec.inherited_count = lifted.inherited.size();
  exec.program_fd = lifted.program_fd;
  if (spec.forbid_new_processes) {
    exec.filter = new_process_filter();
    if (exec.filter == nullptr) return std::unexpected(kChildLimitsFailed);
  }
  return exec;
}

// A started child as we watch it: its output captured into `result`, the input still to send,
// and whether it exited. Stays where it was made (the captures point into `result`).
struct ChildWatch {
  ChildWatch(const ChildSpec& spec, pid_t child, ChildStreams& streams)
      : pid(child),
        out{std::move(streams.out_read), &result.out, &result.out_overflow, spec.stdout_spec.cap},
        err{std::move(streams.err_read), &result.err, &result.err_overflow, spec.stderr_spec.cap},
        in_write(std::move(streams.in_write)),
        input(spec.stdin_bytes ? std::string_view(*spec.stdin_bytes) : "") {
    for (Capture* capture : {&out, &err}) {
      if (capture->fd.valid()) set_nonblocking(capture->fd.get());
    }
    if (in_write.valid()) {
      set_nonblocking(in_write.get());
      if (input.empty()) in_write.reset();
    }
    pid_fd = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)));
  }
  ChildWatch(const ChildWatch&) = delete;
  ChildWatch& operator=(const ChildWatch&) = delete;

  pid_t pid;
  ChildResult result;
  Capture out;
  Capture err;
  Fd in_write;
  Fd pid_fd;
  std::string_view input;
  std::size_t input_sent = 0;
  bool exited = false;
};

// Notes the child's exit without reaping it. When it exited, the input still unsent counts as
// failed and the group ends if the child's settings ask for it.
std::expected<void, std::string> note_exit(const ChildSpec& spec, ChildWatch& watch) {
  if (watch.exited) return {};
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(watch.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    kill_group_and_reap(watch.pid, nullptr);
    return std::unexpected(kChildWaitFailed);
  }
  if (info.si_pid != watch.pid) return {};
  watch.exited = true;
  // The leader is a zombie until reaped, so its group id cannot be reused: end the group.
  if (spec.end_group_on_exit) ::kill(-watch.pid, SIGKILL);
  if (watch.in_write.valid() && watch.input_sent < watch.input.size()) watch.result.stdin_failed = true;
  watch.in_write.reset();
  watch.pid_fd.reset();
  return {};
}

// Why a child still running is to be stopped before its time: cancelled, or its output overflowed
// where its settings stop on overflow.
std::optional<ChildEnd> early_stop(const ChildSpec& spec, const ChildWatch& watch) {
  if (spec.cancel != nullptr && spec.cancel->load() && !watch.exited) return ChildEnd::Cancelled;
  if (spec.stop_on_overflow && (watch.result.out_overflow || watch.result.err_overflow) && !watch.exited) {
    return ChildEnd::OutputLimit;
  }
  return std::nullopt;
}

ChildResult ended_as(ChildResult result, ChildEnd end, Clock::duration elapsed) {
  result.end = end;
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
  return result;
}

// Waits until a stream is ready, the child ends (its pidfd) or `left` passes, at most one poll
// interval.
std::expected<void, std::string> wait_for_streams(const ChildSpec& spec, const ChildWatch& watch,
                                                  Clock::duration left_until_deadline) {
  std::array<pollfd, 4> fds{};
  std::size_t count = 0;
  auto add = [&](const Fd& fd, short events) {
    if (fd.valid()) fds[count++] = pollfd{fd.get(), events, 0};
  };
  add(watch.in_write, POLLOUT);
  add(watch.out.fd, POLLIN);
  add(watch.err.fd, POLLIN);
  add(watch.pid_fd, POLLIN);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(left_until_deadline) + std::chrono::milliseconds(1);
  const auto wait = std::min(left, spec.poll_interval);
  const int ready = ::poll(fds.data(), count, static_cast<int>(std::max<long long>(wait.count(), 1)));
  if (ready < 0 && errno != EINTR) {
    kill_group_and_reap(watch.pid, nullptr);
    return std::unexpected(kChildWaitFailed);
  }
  return {};
}

// Writes what the child's input takes now; closes it when all was sent or the child closed it.
void feed_input(ChildWatch& watch) {
  if (!watch.in_write.valid()) return;
  while (watch.input_sent < watch.input.size()) {
    const std::size_t chunk = std::min<std::size_t>(watch.input.size() - watch.input_sent, 65536);
    const ssize_t n = ::write(watch.in_write.get(), watch.input.data() + watch.input_sent, chunk);
    if (n > 0) {
      watch.input_sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    watch.result.stdin_failed = true;  // EPIPE: the child closed its input
    watch.in_write.reset();
    break;
  }
  if (watch.in_write.valid() && watch.input_sent == watch.input.size()) watch.in_write.reset();
}

// Reaps the exited child and records how it ended.
std::expected<ChildResult, std::string> reap_exited(ChildWatch& watch, WaitClock* clock,
                                                    WaitClock::TimePoint start) {
  int status = 0;
  while (::waitpid(watch.pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(kChildWaitFailed);
  }
  ChildResult result = std::move(watch.result);
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_on(clock) - start);
  if (WIFEXITED(status)) {
    result.end = ChildEnd::Exited;
    result.exit_code = WEXITSTATUS(status);
  } else {
    result.end = ChildEnd::Signaled;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return result;
}

// Feeds the started child its input and captures its output until it exits with both outputs
// closed, is stopped (cancelled, output over its cap, time-out), or cannot be watched.
std::expected<ChildResult, std::string> watch_child(const ChildSpec& spec, pid_t pid, ChildStreams& streams,
                                                    WaitClock::TimePoint start) {
  ChildWatch watch(spec, pid, streams);
  const auto deadline = start + spec.time_limit;
  for (;;) {
    KAVRO_TRY(note_exit(spec, watch));
    if (watch.exited && !watch.out.fd.valid() && !watch.err.fd.valid()) break;
    if (auto end = early_stop(spec, watch)) {
      kill_group_and_reap(pid, nullptr);
      return ended_as(std::move(watch.result), *end, now_on(spec.clock) - start);
    }
    const auto now = now_on(spec.clock);
    if (now > deadline) {
      if (watch.exited) break;  // output held open by an escaped descendant: stop reading
      kill_group_and_reap(pid, nullptr);
      return ended_as(std::move(watch.result), ChildEnd::TimedOut, now - start);
    }
    KAVRO_TRY(wait_for_streams(spec, watch, deadline - now));
    feed_input(watch);
    watch.out.drain();
    watch.err.drain();
  }
  return reap_exited(watch, spec.clock, start);
}

}  // namespace

std::expected<ChildResult, std::string> run_child(const ChildSpec& spec) {
  if (spec.program.empty()) return std::unexpected(kChildSpawnFailed);
  ChildStreams streams = KAVRO_TRY(open_child_streams(spec));
  const ExecTexts texts(spec);
  const LiftedFds lifted = KAVRO_TRY(lift_handed_fds(spec));
  ChildExec exec = KAVRO_TRY(prepare_exec(spec, streams, texts, lifted));

  SigpipeBlock sigpipe_block;  // held until the child is reaped
  const auto start = now_on(spec.clock);
  const pid_t pid = spawn(exec);
  if (pid < 0) return std::unexpected(exec.limits_failed ? kChildLimitsFailed : kChildSpawnFailed);
  streams.close_child_ends();
  return watch_child(spec, pid, streams, start);
}

}  // namespace kavro::common
