#pragma once
// Real git repositories for tests, made with Debian's git outside any user configuration.
#include "local/temp_tree.hpp"

#include <cstdlib>
#include <string>

namespace kavro::local::testing {

// Runs a shell command in `folder` with git's user and system configuration switched off.
inline int sh(const std::string& folder, const std::string& command) {
  const std::string full = "cd '" + folder + "' && GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 "
                           "GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t "
                           "GIT_COMMITTER_EMAIL=t@example.org sh -c '" + command + "' >/dev/null 2>&1";
  return std::system(full.c_str());
}

// A repository at `tree.path(name)` with one commit holding `a.txt`.
inline std::string make_repository(const TempTree& tree, const std::string& name) {
  tree.mkdir(name);
  const std::string root = tree.path(name);
  sh(root, "git init -q -b main . && printf \"aa\\n\" > a.txt && git add a.txt && git commit -qm first");
  return root;
}

}  // namespace kavro::local::testing
