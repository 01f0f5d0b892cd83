#pragma once
// Peak memory of one piece of work, for the benchmarks that report it beside their times.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace kavro::bench {

// Kibibytes of a line of /proc/self/status ("VmRSS:", "VmHWM:").
inline long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key)) return std::stol(line.substr(std::string(key).size()));
  }
  return 0;
}

// The memory one run of `work` adds at its peak, in MiB, measured in a child process so that
// the timed runs keep the allocator's usual behaviour: there, large blocks are always mapped
// apart and unmapped when freed, and the high-water mark starts at the size before the run.
template <typename Work>
double peak_mib(Work&& work) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long base = status_kib("VmRSS:");
    work();
    const long peak = status_kib("VmHWM:") - base;
    (void)!::write(pipe_fds[1], &peak, sizeof peak);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  long peak = -1024;
  (void)!::read(pipe_fds[0], &peak, sizeof peak);
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  return static_cast<double>(peak) / 1024.0;
}

}  // namespace kavro::bench
