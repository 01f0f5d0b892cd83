/*
 * Carries out an operation by looking up its capability in the registry and calling the handler
 * found there with a context of folder, storage and cancel state. Writes of files and reports
 * share one handler, which compares the file with the hash taken at preparation, saves a
 * checkpoint, writes, and reads the file back. That order matters: the checkpoint must be on disk
 * before the target changes. The write handler also records the checkpoint and the new hash on the
 * caller's operation. Text analysis works from the proposal's text alone. register_operations must
 * have filled the registry before these capabilities can be found.
 */
#include "flow_control/operation_executor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <nlohmann/json.hpp>

#include "agent/operation_registry.hpp"
#include "agent/readback_status.hpp"
#include "common/cancel_flag.hpp"
#include "common/clock.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/fd_io.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "local/checked_write.hpp"
#include "local/path_rules.hpp"
#include "local/text_read.hpp"
#include "records/capability.hpp"

namespace kavro::flow_control {
namespace {

using agent::OperationContext;
using agent::OperationResult;
using nlohmann::json;
namespace capability = records::capability;

constexpr std::string_view kUnavailable = "Capacidad no disponible";
constexpr std::string_view kNoRoot = "Carpeta no autorizada";

using common::fail;

// lstat looks at the link itself, so a symbolic link whose target is gone still counts as existing
// and is not taken for a free path.
bool file_exists_no_follow(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Counts each change from white space to anything else, by Unicode's definition of white space:
// "hola  mundo" gives 2 despite the double space.
std::uint64_t word_count(std::string_view text) {
  std::uint64_t words = 0;
  bool in_word = false;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    std::size_t length = common::utf8_sequence_length(p, end);
    // A malformed sequence is stepped over one byte at a time; with length 0 the loop would never
    // advance.
    if (length == 0) length = 1;
    UChar32 c = 0;
    std::int32_t offset = 0;
    U8_NEXT(p, offset, static_cast<std::int32_t>(length), c);
    // U8_NEXT gives a negative value for malformed bytes, which then count as part of a word.
    bool space = c >= 0 && u_isUWhiteSpace(c);
    if (!space && !in_word) ++words;
    in_word = !space;
    p += length;
  }
  return words;
}

// Writes the checkpoint file with create-new semantics and syncs it.
std::expected<void, std::string> write_checkpoint(const std::filesystem::path& storage_root,
                                                  const std::string& operation_id, const std::string& bytes) {
  std::error_code error;
  auto folder = storage_root / kCheckpointFolder;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder, error)) return fail("Checkpoint no disponible");
  auto file = folder / fmt::format("{}.json", operation_id);
  // O_EXCL refuses an existing file, so a checkpoint already stored under this operation id is
  // never overwritten. Mode 0600 keeps the earlier text readable by the owner alone.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("Checkpoint ya existe o no disponible");
  // fsync comes before success is reported, because the caller changes the target right
  // afterwards.
  bool ok = common::write_all(fd, bytes) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) return fail("Checkpoint no confirmado");
  return {};
}

// The text of the file the write replaces; none when there is no file at the path.
std::expected<std::optional<std::string>, std::string> text_before_write(const std::string& root,
                                                                         const std::string& target,
                                                                         const std::string& relative) {
  // No value means no file, which differs from an empty file, whose text is "". The checkpoint and
  // the conflict test both rely on this.
  if (!file_exists_no_follow(target)) return std::nullopt;
  return KAVRO_TRY(local::workspace_read_text_file(root, relative));
}

// The checkpoint of the write: what undoing it needs, written before the file is touched.
std::expected<std::string, std::string> checkpoint_text(const agent::Operation& operation,
                                                        const std::optional<std::string>& before,
                                                        const std::string& after_hash) {
  nlohmann::ordered_json checkpoint;
  checkpoint["after_hash"] = after_hash;
  // null records that there was no file before the write; "" records an empty one.
  checkpoint["before"] = before ? json(*before) : json(nullptr);
  checkpoint["before_hash"] = operation.before_hash ? json(*operation.before_hash) : json(nullptr);
  checkpoint["created"] = common::unix_time_ms_now();
  checkpoint["operation"] = operation.id;
  checkpoint["path"] = operation.proposal.path;
  try {
    // dump throws on text that is not valid UTF-8; the write is then refused while the file is
    // still untouched.
    return checkpoint.dump();
  } catch (const std::exception&) {
    return fail("Checkpoint inválido");
  }
}

// A text file written inside the folder after its checkpoint, then read back and compared.
OperationResult checkpointed_write(const OperationContext& context) {
  agent::Operation& operation = context.operation;
  const std::string& root = context.root;
  const auto& proposal = operation.proposal;
  // Not read again, but kept to the end of the function so that the hold spans the path check, the
  // write and the read-back.
  const auto hold = KAVRO_TRY(local::agent_pin_parent_folders(root, proposal.path));
  const std::string target = KAVRO_TRY(local::agent_validate_write_path(root, proposal.path));
  const std::optional<std::string> before = KAVRO_TRY(text_before_write(root, target, proposal.path));
  // The file must be as it was at preparation. With a file now, its digest must equal before_hash,
  // and a missing before_hash means the file has appeared since; with no file now, a before_hash
  // means it has gone since.
  const bool unchanged = before ? (operation.before_hash && *operation.before_hash == common::sha256_hex(*before))
                                : !operation.before_hash;
  if (!unchanged) return fail("Conflicto: archivo cambió después de preparar el diff");
  const std::string after_hash = common::sha256_hex(proposal.text);

  const std::string bytes = KAVRO_TRY(checkpoint_text(operation, before, after_hash));
  KAVRO_TRY(write_checkpoint(context.storage_root, operation.id, bytes));
  // Set before the write, so an operation whose write or read-back fails still names the
  // checkpoint that holds the earlier text.
  operation.checkpoint = operation.id;
  operation.after_hash = after_hash;

  // The expected hash and whether the file is new go along too, since the comparison above was
  // made before the checkpoint was written.
  KAVRO_TRY(local::agent_write_file_checked(root, target, proposal.text, !before, operation.before_hash));
  const std::string readback = KAVRO_TRY(local::workspace_read_text_file(root, proposal.path));
  // Compares what is on disk with the proposal. A mismatch is reported as a failure although the
  // write has already taken place.
  if (common::sha256_hex(readback) != after_hash) return fail("Verificación de escritura falló");
  json result = json::object();
  result["path"] = proposal.path;
  // Size in UTF-8 bytes, not characters: "año" gives 4.
  result["bytes"] = static_cast<std::uint64_t>(proposal.text.size());
  result["sha256"] = after_hash;
  result["readback"] = agent::readback_status::kMatch;
  result["checkpoint"] = operation.id;
  result["observed_diff"] = operation.diff;
  result["tests"] = "NOT_EXECUTED";
  return result;
}

// The characters (Unicode scalar values), lines and words of the proposal's text, with its digest.
OperationResult analyze_text(const OperationContext& context) {
  // For "uno dos\ntres\n" the result has 13 characters, 2 lines and 3 words.
  const std::string& text = context.operation.proposal.text;
  json result = json::object();
  result["characters"] = static_cast<std::uint64_t>(common::scalar_count(text));
  result["lines"] = analyzed_line_count(text);
  result["words"] = word_count(text);
  result["sha256"] = common::sha256_hex(text);
  return result;
}

}  // namespace

std::uint64_t analyzed_line_count(std::string_view text) {
  if (text.empty()) return 0;
  std::uint64_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A line feed opens a line when something follows it: "a\nb" and "a\nb\n" both give 2, and
    // "\n" alone gives 1.
    if (text[i] == '\n' && i + 1 < text.size()) ++lines;
  }
  return lines;
}

std::expected<void, std::string> register_operations(agent::OperationRegistry& registry) {
  using agent::OperationRoot;
  // Both capabilities write the proposal's text to its path, so a report gets the same checkpoint
  // and conflict test as a file. The first add that fails ends the registration with its error.
  KAVRO_TRY(registry.add(capability::kWriteFile, OperationRoot::Required, checkpointed_write));
  KAVRO_TRY(registry.add(capability::kReport, OperationRoot::Required, checkpointed_write));
  KAVRO_TRY(registry.add(capability::kAnalyzeText, OperationRoot::NotNeeded, analyze_text));
  return {};
}

std::expected<nlohmann::json, std::string> agent_execute_operation(const agent::OperationRegistry& operations,
                                                                   agent::Operation& operation,
                                                                   const std::optional<std::string>& root,
                                                                   const std::filesystem::path& storage_root,
                                                                   const common::CancelFlag& cancel,
                                                                   bool mode_not_ask,
                                                                   const std::shared_ptr<const common::http::HostMap>& host_map,
                                                                   const std::shared_ptr<const agent::WorkspaceRunnerScript>& workspace_runner) {
  // Tested once, before the lookup; a later cancellation reaches the handler through the context.
  if (common::cancelled(cancel)) return fail("Detenido");
  const agent::OperationEntry* entry = operations.find(operation.proposal.capability);
  if (entry == nullptr) return fail(kUnavailable);
  if (entry->root == agent::OperationRoot::Required && !root) return fail(kNoRoot);
  // An atomic cannot be copied, so a call without a cancel flag needs a lasting object to refer
  // to. Being static, both fallbacks outlive the handler's run.
  static const std::atomic<bool> kNeverCancelled{false};
  static const std::string kNoFolder;
  const agent::OperationContext context{.operation = operation,
                                        .root = root ? *root : kNoFolder,
                                        .storage_root = storage_root,
                                        .cancel = cancel,
                                        .cancelled = cancel ? *cancel : kNeverCancelled,
                                        .mode_not_ask = mode_not_ask,
                                        .host_map = host_map,
                                        .workspace_runner = workspace_runner};
  return entry->run(context);
}

}  // namespace kavro::flow_control
