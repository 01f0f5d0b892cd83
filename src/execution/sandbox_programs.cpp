/*
 * Script parts are concatenated into complete Python texts, each built on its first call and kept
 * in a function-local static. The returned references therefore stay valid until the program
 * exits, and a concurrent first call is initialised once.
 */
#include "execution/sandbox_scripts.hpp"

#include <nlohmann/json.hpp>

namespace kavro::execution {
namespace {

// The line feed after each part keeps its last line from running into the next part's first.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) {
    text.append(part);
    text.push_back('\n');
  }
  return text;
}

}  // namespace

// BOOTSTRAP is assigned ahead of the joined parts, so it is defined before their code runs.
const std::string& rootless_launcher_program() {
  // A JSON string is also a Python string literal: the bootstrap's text travels unchanged.
  static const std::string text =
      "BOOTSTRAP = " + nlohmann::json(std::string(rootless_bootstrap_script())).dump() + "\n" +
      joined({rootless_common_script(), dependency_plan_script(), rootless_launcher_script()});
  return text;
}

const std::string& rootless_cleanup_program() {
  static const std::string text = joined({rootless_common_script(), rootless_cleanup_script()});
  return text;
}

const std::string& dependency_fetch_program() {
  static const std::string text =
      joined({rootless_common_script(), dependency_plan_script(), dependency_fetch_script()});
  return text;
}

const std::string& dependency_install_code() {
  static const std::string text = joined({dependency_plan_script(), dependency_install_script()});
  return text;
}

}  // namespace kavro::execution
