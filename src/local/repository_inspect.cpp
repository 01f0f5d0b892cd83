/*
 * Collects repository facts by running a fixed series of git commands, after confirming that the
 * root is the repository's top folder. The first failing step ends the inspection, so a caller
 * gets either all the facts or one error. The commands run one after another, so a commit made
 * meanwhile can leave head and history out of step.
 */
#include "local/repository_inspect.hpp"
#include "private_storage/handle_scope.hpp"

#include "local/path_rules.hpp"
#include "local/text_read.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"

#include "records/record_table.hpp"

#include <stdlib.h>

#include <memory>

namespace kavro::local {

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. A field added to the struct needs its own entry here.
const records::RecordTable& record_table(std::type_identity<RepositoryFacts>) {
  using namespace records;
  static const RecordTable table("RepositoryFacts", refuse_undeclared, {
      required<&RepositoryFacts::branch>("branch"),
      required<&RepositoryFacts::diff>("diff"),
      required<&RepositoryFacts::head>("head"),
      required<&RepositoryFacts::history>("history"),
      required<&RepositoryFacts::status>("status"),
      required<&RepositoryFacts::worktrees>("worktrees"),
  });
  return table;
}

std::expected<RepositoryFacts, std::string> repository_inspect_run(
    const ToolContext& context, const std::string& root, const std::optional<std::string>& relative) {
  const std::string top = KAVRO_TRY(git_run_readonly(context, root, {"rev-parse", "--show-toplevel"}));
  const std::string reported(common::trim_unicode_whitespace(top));
  // realpath allocates its result with malloc, hence the free deleter; it returns null when the
  // path cannot be resolved.
  std::unique_ptr<char, decltype(&::free)> canonical(::realpath(reported.c_str(), nullptr), &::free);
  if (reported.empty() || !canonical) return std::unexpected("REPOSITORY_UNAVAILABLE");
  // Only git's answer is resolved here, so the root must already be canonical for the two to
  // match.
  if (!private_storage::same_path_components(canonical.get(), root)) return std::unexpected("REPOSITORY_ROOT_MISMATCH");

  RepositoryFacts facts;
  if (relative) {
    // The file must pass the text-read rules before git looks at it; its content is not used.
    KAVRO_TRY(workspace_read_text_file(root, *relative));
    // The "--" keeps a file name that starts with a dash from being taken as an option, and the
    // two --no flags keep git from running external diff or text conversion programs.
    facts.diff =
        KAVRO_TRY(git_check_config_filters(context, root, {"diff", "--no-ext-diff", "--no-textconv", "--", *relative}));
  }
  facts.branch = KAVRO_TRY(git_run_readonly(context, root, {"branch", "--show-current"}));
  facts.head = KAVRO_TRY(git_run_readonly(context, root, {"rev-parse", "HEAD"}));
  facts.status =
      KAVRO_TRY(git_check_config_filters(context, root, {"status", "--porcelain=v1", "--untracked-files=normal"}));
  facts.history = KAVRO_TRY(git_run_readonly(context, root, {"log", "-8", "--format=%h %cs"}));
  facts.worktrees = KAVRO_TRY(git_run_readonly(context, root, {"worktree", "list", "--porcelain"}));
  return facts;
}

}  // namespace kavro::local
