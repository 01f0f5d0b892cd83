#pragma once
// The one way this program starts another program.
//
// The child runs directly (no shell) in a process group of its own, with exactly the environment
// the caller passes, and dies with the thread that started it (PR_SET_PDEATHSIG). Its standard
// output and error are read into byte-capped buffers while its standard input is fed from memory;
// a time limit and an optional cancel flag end it, and the whole group is killed (a grandchild
// too) whenever the run ends. Every descriptor this program opens is close-on-exec, and the child
// starts with no descriptor beyond its three standard streams.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/wait_clock.hpp"

namespace kavro::common {

// What happens to one of the child's output streams.
enum class OutputMode {
  Discard,  // connected to /dev/null
  Capture,  // read into a buffer of at most `cap` bytes
};

struct OutputSpec {
  OutputMode mode = OutputMode::Capture;
  // Bytes kept. When more arrive the stream is marked overflowed and closed on our side, so a
  // child that keeps writing gets EPIPE (or SIGPIPE) instead of filling memory.
  std::size_t cap = 0;
};

// A resource limit set in the child before it starts (setrlimit).
struct ResourceLimit {
  int resource = 0;  // RLIMIT_CPU, RLIMIT_AS, ...
  unsigned long long value = 0;
};

struct ChildSpec {
  std::string program;                 // absolute path of the program; no PATH search
  std::vector<std::string> args;       // argv[1..]; argv[0] is `program`
  std::vector<std::string> env;        // "NAME=value" entries: all the child sees
  std::optional<std::string> cwd;      // working folder; the caller's when absent
  std::optional<std::string> stdin_bytes;  // fed then closed; /dev/null when absent
  OutputSpec stdout_spec;
  OutputSpec stderr_spec{OutputMode::Discard, 0};
  std::chrono::milliseconds time_limit{5000};
  // Checked at every poll; when it reads true the group is killed.
  const std::atomic<bool>* cancel = nullptr;
  std::chrono::milliseconds poll_interval{20};
  std::vector<ResourceLimit> limits;
  // When the child exits by itself its group is ended too, so nothing it started lives on. A
  // launcher whose programs must outlive it (the desktop's "open") clears this: its group is then
  // left alone after a normal exit, and killed only on a time-out or a cancel.
  bool end_group_on_exit = true;
  // Set with the limits, before the program starts: fork, vfork and clone without CLONE_THREAD
  // fail with EPERM in the child (clone3 with ENOSYS, so the C library falls back to clone).
  bool forbid_new_processes = false;
  // When an output passes its cap the group is killed at once and the run ends as OutputLimit,
  // instead of the stream being closed and the child left to finish.
  bool stop_on_overflow = false;
  // The clock the time limit is measured on; the steady clock when absent.
  WaitClock* clock = nullptr;
  // Open descriptors the child gets as its descriptors 3, 4, ... in this order (the caller keeps
  // its own): a file already opened and checked reaches the program as /proc/self/fd/3, so a
  // name swapped after the check cannot redirect what the program reads.
  std::vector<int> inherited_fds;
  // When set, the program started is the open file of this descriptor (execveat), the very file
  // the caller opened and checked, rather than whatever `program` names by then; `program` is
  // still the child's argv[0].
  int program_fd = -1;
};

enum class ChildEnd {
  Exited,     // the program ended by itself: `exit_code` holds its status
  Signaled,   // the program was ended by a signal it did not get from us: `signal` holds it
  TimedOut,   // the time limit passed; the group was killed
  Cancelled,  // the cancel flag was set; the group was killed
  OutputLimit,  // an output passed its cap with `stop_on_overflow`; the group was killed
};

struct ChildResult {
  ChildEnd end = ChildEnd::Exited;
  int exit_code = -1;
  int signal = 0;
  std::string out;
  bool out_overflow = false;
  std::string err;
  bool err_overflow = false;
  bool stdin_failed = false;  // the child closed its input before taking all of it
  std::chrono::milliseconds elapsed{0};
};

// Error codes of `run_child`.
inline constexpr const char* kChildSpawnFailed = "CHILD_SPAWN_FAILED";  // not started at all
inline constexpr const char* kChildPipeFailed = "CHILD_PIPE_FAILED";    // pipes could not be made
inline constexpr const char* kChildWaitFailed = "CHILD_WAIT_FAILED";    // status could not be read
// The child could not set its resource limits or its process filter, so the program never ran.
inline constexpr const char* kChildLimitsFailed = "CHILD_LIMITS_FAILED";

// Runs the child to its end, time-out or cancellation and returns what it produced. Blocks the
// calling thread; the child is killed if this thread ends first. The group is always killed and
// the child always reaped before this returns.
std::expected<ChildResult, std::string> run_child(const ChildSpec& spec);

}  // namespace kavro::common
