/*
 * Joins the embedded script parts in a fixed order, once on the first call, and keeps each text in
 * a function-local static, so the returned references stay valid.
 */
#include "dependencies/dependency_scripts.hpp"

#include "execution/sandbox_scripts.hpp"

namespace kavro::dependencies {

const std::string& dependency_fetch_program() {
  static const std::string text = execution::joined_scripts(
      {execution::rootless_common_script(), dependency_plan_script(), dependency_fetch_script()});
  return text;
}

const std::string& dependency_install_code() {
  static const std::string text = execution::joined_scripts({dependency_plan_script(), dependency_install_script()});
  return text;
}

}  // namespace kavro::dependencies
