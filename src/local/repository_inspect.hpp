#pragma once
// A read-only picture of the git repository whose top folder is an authorised root.
#include "local/tool_runner.hpp"

#include "records/record.hpp"

#include <expected>
#include <optional>
#include <string>
#include <type_traits>

namespace kavro::local {

// The repository as git printed it: the current branch, the diff of the file asked about (empty
// without one), the head commit, the last commits, the status and the worktrees.
struct RepositoryFacts {
  std::string branch;
  std::string diff;
  std::string head;
  std::string history;
  std::string status;  // git's own `status --porcelain=v1` lines, not a status of ours: any text
  std::string worktrees;
};
const records::RecordTable& record_table(std::type_identity<RepositoryFacts>);

// The facts, or the first error: "REPOSITORY_UNAVAILABLE", "REPOSITORY_ROOT_MISMATCH", a path or
// read code for `relative`, or a runner code.
std::expected<RepositoryFacts, std::string> repository_inspect_run(
    const ToolContext& context, const std::string& root, const std::optional<std::string>& relative);

}  // namespace kavro::local
