#include "local/repository_inspect.hpp"
#include "private_storage/handle_scope.hpp"

#include "local/path_rules.hpp"
#include "local/text_read.hpp"
#include "common/utf8.hpp"

#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <memory>

namespace kavro::local {

std::expected<nlohmann::json, std::string> repository_inspect_run(
    const ToolContext& context, const std::string& root, const std::optional<std::string>& relative) {
  auto top = git_run_readonly(context, root, {"rev-parse", "--show-toplevel"});
  if (!top) return std::unexpected(top.error());
  const std::string reported(common::trim_unicode_whitespace(*top));
  std::unique_ptr<char, decltype(&::free)> canonical(::realpath(reported.c_str(), nullptr), &::free);
  if (reported.empty() || !canonical) return std::unexpected("REPOSITORY_UNAVAILABLE");
  if (!private_storage::same_path_components(canonical.get(), root)) return std::unexpected("REPOSITORY_ROOT_MISMATCH");

  std::string diff;
  if (relative) {
    // The file must pass the text-read rules before git looks at it; its content is not used.
    if (auto gate = workspace_read_text_file(root, *relative); !gate) {
      return std::unexpected(gate.error());
    }
    auto output = git_check_config_filters(
        context, root, {"diff", "--no-ext-diff", "--no-textconv", "--", *relative});
    if (!output) return std::unexpected(output.error());
    diff = std::move(*output);
  }
  auto branch = git_run_readonly(context, root, {"branch", "--show-current"});
  if (!branch) return std::unexpected(branch.error());
  auto head = git_run_readonly(context, root, {"rev-parse", "HEAD"});
  if (!head) return std::unexpected(head.error());
  auto status = git_check_config_filters(
      context, root, {"status", "--porcelain=v1", "--untracked-files=normal"});
  if (!status) return std::unexpected(status.error());
  auto history = git_run_readonly(context, root, {"log", "-8", "--format=%h %cs"});
  if (!history) return std::unexpected(history.error());
  auto worktrees = git_run_readonly(context, root, {"worktree", "list", "--porcelain"});
  if (!worktrees) return std::unexpected(worktrees.error());

  nlohmann::json reply = nlohmann::json::object();
  reply["branch"] = std::move(*branch);
  reply["diff"] = std::move(diff);
  reply["head"] = std::move(*head);
  reply["history"] = std::move(*history);
  reply["status"] = std::move(*status);
  reply["worktrees"] = std::move(*worktrees);
  return reply;
}

}  // namespace kavro::local
