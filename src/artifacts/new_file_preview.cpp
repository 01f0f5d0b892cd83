/*
 * Turns a proposal for a new document into the text shown for approval, and writes nothing itself.
 * The path gate first yields the held parent folder; the name is then looked up in that folder,
 * and only a name that is absent gets a preview.
 */
#include "artifacts/new_file_preview.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "artifacts/output_path_gate.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "local/path_code.hpp"

namespace kavro::artifacts {

std::expected<std::string, std::string> new_file_preview(const std::string& root, const agent::Proposal& proposal,
                                                         std::string_view extension) {
  // Only the target is checked here; the folders it holds are let go at once.
  const PinnedOutputTarget target = KAVRO_TRY(artifact_output_path_validate(root, proposal.path, extension));
  struct stat info {};
  // Without following links, a dangling symbolic link also counts as something that stands there.
  if (::fstatat(target.parent_fd(), target.file_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return common::fail("El artefacto ya existe; no se sobrescribirá");
  }
  // This reads the errno left by `fstatat`, so no other call may come between. ENOENT alone proves
  // that the name is free.
  if (errno != ENOENT) return common::fail(local::path_code::kPathUnavailable);
  return "+++ " + proposal.path + " (" + std::string(extension) + " nuevo)\n" + proposal.text;
}

}  // namespace kavro::artifacts
