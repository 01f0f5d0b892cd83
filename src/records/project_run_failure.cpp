/*
 * Recognises a stored failure text by prefix, exit code and colon in turn; the colon keeps
 * "exit=1: ..." apart from "exit=12: ...", which starts the same way.
 */
#include "records/project_run_failure.hpp"

namespace kavro::records {

bool project_run_exited_with_one(std::string_view error) {
  const auto exited_with = [error](std::string_view prefix, std::string_view code) {
    return error.starts_with(prefix) && error.substr(prefix.size()).starts_with(code) &&
           error.substr(prefix.size() + code.size()).starts_with(":");
  };
  return exited_with(project_run_failure::kRootlessPrefix, "1") ||
         exited_with(project_run_failure::kContainerPrefix, "Some(1)");
}

}  // namespace kavro::records
