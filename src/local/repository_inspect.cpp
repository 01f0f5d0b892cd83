#include "local/repository_inspect.hpp"
#include "private_storage/handle_scope.hpp"

#include "local/path_rules.hpp"
#include "local/text_read.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"

#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <memory>

namespace kavro::local {

std::expected<nlohmann::json, std::string> repository_inspect_run(
    const ToolContext& context, const std::string& root, const std::optional<std::string>& relative) {
  const std::string top = KAVRO_TRY(git_run_readonly(context, root, {"rev-parse", "--show-toplevel"}));
  const std::string reported(common::trim_unicode_whitespace(top));
  std::unique_ptr<char, decltype(&::free)> canonical(::realpath(reported.c_str(), nullptr), &::free);
  if (reported.empty() || !canonical) return std::unexpected("REPOSITORY_UNAVAILABLE");
  if (!private_storage::same_path_components(canonical.get(), root)) return std::unexpected("REPOSITORY_ROOT_MISMATCH");

  std::string diff;
  if (relative) {
    // The file must pass the text-read rules before git looks at it; its content is not used.
    KAVRO_TRY(workspace_read_text_file(root, *relative));
    diff = KAVRO_TRY(git_check_config_filters(context, root, {"diff", "--no-ext-diff", "--no-textconv", "--", *relative}));
  }
  nlohmann::json reply = nlohmann::json::object();
  reply["branch"] = KAVRO_TRY(git_run_readonly(context, root, {"branch", "--show-current"}));
  reply["diff"] = std::move(diff);
  reply["head"] = KAVRO_TRY(git_run_readonly(context, root, {"rev-parse", "HEAD"}));
  const std::string status =
      KAVRO_TRY(git_check_config_filters(context, root, {"status", "--porcelain=v1", "--untracked-files=normal"}));
  reply["history"] = KAVRO_TRY(git_run_readonly(context, root, {"log", "-8", "--format=%h %cs"}));
  reply["status"] = status;
  reply["worktrees"] = KAVRO_TRY(git_run_readonly(context, root, {"worktree", "list", "--porcelain"}));
  return reply;
}

}  // namespace kavro::local
