/*
 * Joins the script parts into two Python programs, launcher and cleanup. Each text is built once,
 * on first use, and kept in a function-local static, so the returned references stay valid between
 * calls.
 */
#include "execution_rootless/rootless_scripts.hpp"

#include <nlohmann/json.hpp>

#include "dependencies/dependency_scripts.hpp"
#include "execution/sandbox_scripts.hpp"

namespace kavro::execution_rootless {

// dump() escapes line breaks, so the whole bootstrap fits in one assignment line.
const std::string& rootless_launcher_program() {
  // A JSON string is also a Python string literal: the bootstrap's text travels unchanged.
  static const std::string text =
      "BOOTSTRAP = " + nlohmann::json(std::string(rootless_bootstrap_script())).dump() + "\n" +
      execution::joined_scripts({execution::rootless_common_script(), dependencies::dependency_plan_script(),
                                 rootless_launcher_script()});
  return text;
}

const std::string& rootless_cleanup_program() {
  static const std::string text =
      execution::joined_scripts({execution::rootless_common_script(), rootless_cleanup_script()});
  return text;
}

}  // namespace kavro::execution_rootless
