/*
 * Opens the file behind a completed operation after a chain of checks that stops at the first
 * failure. The journal supplies the live grant and the operation; the operation's root, capability
 * and path then decide which file is meant. That file is opened once, and its type, location, link
 * count and content are examined through the one descriptor. Only when its SHA-256 equals the
 * recorded one is the resolved path passed to the caller's callback, with the journal guard still
 * held.
 */
#include "flow_control/artifact_opening.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "local/file_handle.hpp"
#include "local/path_rules.hpp"
#include "private_storage/handle_scope.hpp"
#include "records/capability.hpp"

namespace kavro::flow_control {
namespace {

using common::fail;

// A completed operation with a capability outside this list is answered as out of scope.
constexpr std::array<std::string_view, 7> kArtifactCapabilities = {
    records::capability::kReport,      records::capability::kWriteFile,   records::capability::kExportPdf,
    records::capability::kExportDocx,  records::capability::kExportXlsx, records::capability::kExportPptx,
    records::capability::kExportChart};
constexpr std::array<std::string_view, 9> kOpenableExtensions = {"md",  "txt",  "csv",  "pdf", "svg",
                                                                 "json", "docx", "xlsx", "pptx"};

// The extension of the last component, compared as written (an upper-case one is not allowed).
bool openable(std::string_view path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name. For
  // "docs/a.tar.md" the name is "a.tar.md" and the extension "md"; "README" has no dot and is
  // refused.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  if (!common::is_valid_utf8(extension)) return false;
  return std::find(kOpenableExtensions.begin(), kOpenableExtensions.end(), extension) != kOpenableExtensions.end();
}

}  // namespace

std::expected<void, std::string> agent_open_artifact(AgentRuntime& runtime, std::string_view conversation,
                                                     std::string_view operation_id,
                                                     const OpenWithDefaultApplication& open) {
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  const LiveGrant* grant = agent_live_grant(*state, conversation);
  if (!grant) return fail("Selecciona la carpeta del artefacto en este chat");
  const auto& operations = state->journal.operations;
  const auto operation = std::find_if(operations.begin(), operations.end(), [&](const agent::Operation& o) {
    return o.id == operation_id && o.conversation == conversation && o.status == records::OperationStatus::COMPLETED;
  });
  if (operation == operations.end()) return fail("Artefacto no disponible");
  const std::string& capability = operation->proposal.capability;
  // An operation recorded without a root, or under a folder other than the one now granted, is
  // refused even though it belongs to this chat.
  if (!operation->root || *operation->root != grant->root ||
      std::find(kArtifactCapabilities.begin(), kArtifactCapabilities.end(), capability) == kArtifactCapabilities.end()) {
    return fail("Artefacto fuera del alcance");
  }
  const std::string root = grant->root.string();
  const auto resolved = KAVRO_TRY(local::resolve_workspace_path(root, operation->proposal.path));
  if (!openable(resolved)) return fail("Formato de apertura no permitido");

  // Non-blocking, so that a named pipe put in the file's place cannot hold the main thread.
  common::UniqueFd file(::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return fail("Archivo no disponible");
  KAVRO_TRY(private_storage::verify_handle_within_scope(file.get(), root));
  KAVRO_TRY(common::ensure_single_link_file(file.get()));
  // Asking for one byte past the limit lets the size test tell a file of exactly 1,048,576 bytes,
  // which passes, from a longer one.
  const auto content = local::read_up_to(file.get(), kOpenedArtifactByteLimit + 1);
  if (!content) return fail("Lectura no disponible");
  const nlohmann::json& result = operation->result.get();
  const auto digest = result.is_object() ? result.find("sha256") : result.end();
  // The order matters: the size test comes before any hashing, and the iterator is dereferenced
  // only once the result is known to be an object that holds "sha256".
  if (content->size() > kOpenedArtifactByteLimit || !result.is_object() || digest == result.end() ||
      !digest->is_string() || common::sha256_hex(*content) != digest->get_ref<const std::string&>()) {
    return fail("Artefacto cambió; no se abrirá");
  }
  if (!open(resolved)) return fail("No hay aplicación compatible para abrir el archivo");
  return {};
}

}  // namespace kavro::flow_control
