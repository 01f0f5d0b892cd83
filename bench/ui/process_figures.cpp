/*
 * Takes figures of running processes from the text files of /proc, matching lines by their leading
 * key. A file that cannot be opened yields no value rather than zeros.
 */
#include "ui/process_figures.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kavro::bench::ui {

namespace fs = std::filesystem;

std::optional<ProcessMemory> read_memory(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/smaps_rollup", pid));
  if (!in) return std::nullopt;
  ProcessMemory memory;
  for (std::string line; std::getline(in, line);) {
    // A line with another key adds 0; the colon keeps "Pss:" from matching "Pss_Anon:". atof skips
    // the padding and stops at the unit, so "Pss:   2048 kB" adds 2.0.
    const auto kib = [&](std::string_view key) {
      return line.starts_with(key) ? std::atof(line.c_str() + key.size()) / 1024.0 : 0.0;
    };
    memory.pss_mib += kib("Pss:");
    memory.private_mib += kib("Private_Clean:") + kib("Private_Dirty:");
    memory.anonymous_mib += kib("Anonymous:");
  }
  return memory;
}

std::optional<pid_t> page_process(pid_t program) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::atoi(name.c_str());
    std::string comm;
    std::getline(std::ifstream(entry.path() / "comm"), comm);
    // The kernel cuts comm to 15 characters, hence the shortened name. The group test matches only
    // when `program` leads its process group, and tells its page from another program's.
    if (comm.starts_with("WebKitWebProces") && ::getpgid(pid) == program) return pid;
  }
  return std::nullopt;
}

std::optional<ProcessWrites> read_writes(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/io", pid));
  if (!in) return std::nullopt;
  ProcessWrites writes;
  bool handed = false, to_disk = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("wchar: ")) {
      writes.handed = std::strtoull(line.c_str() + 7, nullptr, 10);
      handed = true;
    } else if (line.starts_with("write_bytes: ")) {
      writes.to_disk = std::strtoull(line.c_str() + 13, nullptr, 10);
      to_disk = true;
    }
  }
  // Both lines must have been seen, so that a missing figure is not taken for zero bytes written.
  if (!handed || !to_disk) return std::nullopt;
  return writes;
}

}  // namespace kavro::bench::ui
