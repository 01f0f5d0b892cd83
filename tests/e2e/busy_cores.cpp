/*
 * Forks the spinning children in the constructor and keeps their pids, which the destructor needs
 * to kill and reap them.
 */
#include "e2e/busy_cores.hpp"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>

namespace kavro::testing {

BusyCores::BusyCores() {
  const pid_t parent = ::getpid();
  // hardware_concurrency() may return 0 when the count is unknown; one child still starts then.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned core = 0; core < cores; ++core) {
    const pid_t child = ::fork();
    if (child == 0) {
      // Only async-signal-safe calls in the child of a threaded process.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // If the parent died before prctl took effect, no death signal would come; a changed parent
      // pid reveals that.
      if (::getppid() != parent) ::_exit(0);
      // volatile keeps the compiler from dropping the additions.
      volatile unsigned long spin = 0;
      for (;;) spin = static_cast<unsigned long>(spin) + 1;
    }
    if (child > 0) children_.push_back(child);
  }
}

BusyCores::~BusyCores() {
  for (const pid_t child : children_) ::kill(child, SIGKILL);
  for (const pid_t child : children_) ::waitpid(child, nullptr, 0);
}

}  // namespace kavro::testing
