#pragma once
// The Python programs of the rootless sandbox, compiled in from the scripts folder beside this
// file; they are never written to disk on this side.
#include <string>
#include <string_view>

namespace kavro::execution_rootless {

// The parts as written; the programs below join them.
std::string_view rootless_bootstrap_script();
std::string_view rootless_launcher_script();
std::string_view rootless_cleanup_script();

// The launcher run as the sandbox user: the bootstrap as its constant BOOTSTRAP, the common part
// and its own plan code before it.
const std::string& rootless_launcher_program();
// The cleanup of one run: the common part before it.
const std::string& rootless_cleanup_program();

}  // namespace kavro::execution_rootless
