#pragma once
// The Python programs of the dependency cache, compiled in from the scripts folder beside this
// file; they are never written to disk on this side.
#include <string>
#include <string_view>

namespace kavro::dependencies {

// The parts as written; the programs below join them.
std::string_view dependency_plan_script();
std::string_view dependency_install_script();
std::string_view dependency_fetch_script();

// The fetch of one lockfile into the cache: the common part and its own plan code before it.
const std::string& dependency_fetch_program();
// The plan followed by the installer: the code that the runner executes inside the sandbox to
// unpack the cache.
const std::string& dependency_install_code();

}  // namespace kavro::dependencies
