#pragma once
// What the window benchmarks read of a running program from /proc: the private memory of its
// process and of its page's process, and the bytes its process has written.
#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace kavro::bench::ui {

// The figures of /proc/PID/smaps_rollup, in MiB: the private memory (clean and dirty), the
// anonymous memory (what the process allocated, without the files it maps, whose pages come and go
// with the machine's other work) and the proportional set size.
struct ProcessMemory {
  double private_mib = 0, anonymous_mib = 0, pss_mib = 0;
};

std::optional<ProcessMemory> read_memory(pid_t pid);

// The page's process: the web process in the program's process group (the program starts it).
std::optional<pid_t> page_process(pid_t program);

// Two figures of /proc/PID/io: `wchar`, the bytes the process handed to write() and its kin (files,
// pipes, the standard output; not what it sends on sockets), and `write_bytes`, the bytes of file
// pages it dirtied, which go to the disk (in whole 4 KiB pages, a page dirtied again before the
// kernel wrote it counted once).
struct ProcessWrites {
  std::uint64_t handed = 0, to_disk = 0;
};

std::optional<ProcessWrites> read_writes(pid_t pid);

}  // namespace kavro::bench::ui
