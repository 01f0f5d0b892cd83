#pragma once
// A stand-in for the desktop's "open": an `xdg-open` script in a folder of its own that records
// each call (its argument count and first argument, "count|argument") and exits with the status
// last set. Put `path_variable()` in PATH of the program under test.
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kavro::testing {

class DesktopOpenStandIn {
 public:
  DesktopOpenStandIn() {
    exit_with(0);
    std::ofstream(program()) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << record().string()
                             << "'\nexit $(cat '" << status().string() << "')\n";
    std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
  }

  // Its folder first, then this process's PATH.
  std::string path_variable() const {
    const char* inherited = std::getenv("PATH");
    return folder_.path().string() + ":" + (inherited ? inherited : "/usr/bin:/bin");
  }
  void exit_with(int code) const { std::ofstream(status()) << code; }
  void remove() const { std::filesystem::remove(program()); }

  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::ifstream in(record());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path program() const { return folder_.path() / "xdg-open"; }
  std::filesystem::path record() const { return folder_.path() / "calls"; }
  std::filesystem::path status() const { return folder_.path() / "status"; }

  TempDir folder_;
};

}  // namespace kavro::testing
