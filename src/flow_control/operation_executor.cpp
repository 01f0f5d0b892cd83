#include "common/cancel_flag.hpp"
#include "common/fail.hpp"
#include "flow_control/operation_executor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <nlohmann/json.hpp>

#include "agent/readback_status.hpp"
#include "artifacts/docx_writer.hpp"
#include "artifacts/pptx_deck.hpp"
#include "artifacts/svg_chart.hpp"
#include "artifacts/verified_artifact_write.hpp"
#include "artifacts/xlsx_table.hpp"
#include "common/clock.hpp"
#include "common/digest.hpp"
#include "common/fd_io.hpp"
#include "common/program_environment.hpp"
#include "common/utf8.hpp"
#include "dependencies/dependency_fetch.hpp"
#include "execution/container_runner.hpp"
#include "execution_rootless/rootless_runner.hpp"
#include "local/checked_write.hpp"
#include "local/folder_listing.hpp"
#include "local/node_check.hpp"
#include "local/path_rules.hpp"
#include "local/project_inventory.hpp"
#include "local/text_read.hpp"
#include "local/tool_runner.hpp"
#include "local/workspace_search.hpp"
#include "pdf_processing/text_export.hpp"
#include "media/mastering.hpp"
#include "media/probe.hpp"
#include "pdf_processing/text_extraction.hpp"
#include "records/capability.hpp"
#include "records/command_profile.hpp"
#include "records/json_value.hpp"
#include "web_read/web_source.hpp"

namespace kavro::flow_control {
namespace {

using Result = std::expected<nlohmann::json, std::string>;
using nlohmann::json;
namespace capability = records::capability;
namespace command_profile = records::command_profile;

constexpr std::string_view kUnavailable = "Capacidad no disponible";
constexpr std::string_view kNoRoot = "Carpeta no autorizada";
constexpr std::size_t kListingTake = 501;

using common::fail;

bool file_exists_no_follow(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::uint64_t word_count(std::string_view text) {
  std::uint64_t words = 0;
  bool in_word = false;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    std::size_t length = common::utf8_sequence_length(p, end);
    if (length == 0) length = 1;
    UChar32 c = 0;
    std::int32_t offset = 0;
    U8_NEXT(p, offset, static_cast<std::int32_t>(length), c);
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
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("Checkpoint ya existe o no disponible");
  bool ok = common::write_all(fd, bytes) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) return fail("Checkpoint no confirmado");
  return {};
}

Result checkpointed_write(agent::Operation& operation, const std::string& root,
                          const std::filesystem::path& storage_root) {
  const auto& proposal = operation.proposal;
  auto hold = local::agent_pin_parent_folders(root, proposal.path);
  if (!hold) return std::unexpected(hold.error());
  auto target = local::agent_validate_write_path(root, proposal.path);
  if (!target) return std::unexpected(target.error());
  std::optional<std::string> before;
  if (file_exists_no_follow(*target)) {
    auto text = local::workspace_read_text_file(root, proposal.path);
    if (!text) return std::unexpected(text.error());
    before = std::move(*text);
  }
  const bool unchanged = before ? (operation.before_hash && *operation.before_hash == common::sha256_hex(*before))
                                : !operation.before_hash;
  if (!unchanged) return fail("Conflicto: archivo cambió después de preparar el diff");
  const std::string after_hash = common::sha256_hex(proposal.text);

  nlohmann::ordered_json checkpoint;
  checkpoint["after_hash"] = after_hash;
  checkpoint["before"] = before ? json(*before) : json(nullptr);
  checkpoint["before_hash"] = operation.before_hash ? json(*operation.before_hash) : json(nullptr);
  checkpoint["created"] = common::unix_time_ms_now();
  checkpoint["operation"] = operation.id;
  checkpoint["path"] = proposal.path;
  std::string bytes;
  try {
    bytes = checkpoint.dump();
  } catch (const std::exception&) {
    return fail("Checkpoint inválido");
  }
  if (auto written = write_checkpoint(storage_root, operation.id, bytes); !written) {
    return std::unexpected(written.error());
  }
  operation.checkpoint = operation.id;
  operation.after_hash = after_hash;

  if (auto written = local::agent_write_file_checked(root, *target, proposal.text, !before, operation.before_hash);
      !written) {
    return std::unexpected(written.error());
  }
  auto readback = local::workspace_read_text_file(root, proposal.path);
  if (!readback) return std::unexpected(readback.error());
  if (common::sha256_hex(*readback) != after_hash) return fail("Verificación de escritura falló");
  json result = json::object();
  result["path"] = proposal.path;
  result["bytes"] = static_cast<std::uint64_t>(proposal.text.size());
  result["sha256"] = after_hash;
  result["readback"] = agent::readback_status::kMatch;
  result["checkpoint"] = operation.id;
  result["observed_diff"] = operation.diff;
  result["tests"] = "NOT_EXECUTED";
  return result;
}

Result list_files(const std::string& root, const std::string& path) {
  auto folder = local::resolve_workspace_path(root, path);
  if (!folder) return std::unexpected(folder.error());
  auto listing = local::FolderListing::open(*folder);
  if (!listing) return fail("Lectura falló");
  json files = json::array();
  for (std::size_t taken = 0; taken < kListingTake; ++taken) {
    auto entry = listing->next();
    if (!entry) return fail("Lectura falló");
    if (!*entry) break;
    const std::string& name = **entry;
    if (local::is_sensitive_path_name(name)) continue;
    struct stat info {};
    if (::fstatat(listing->fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail("Lectura falló");
    }
    if (S_ISLNK(info.st_mode)) continue;
    json item = json::object();
    item["name"] = common::utf8_lossy(name);
    item["directory"] = S_ISDIR(info.st_mode);
    files.push_back(std::move(item));
  }
  return json{{"files", std::move(files)}, {"limit", 500}};
}

Result git_inspect(const std::string& root) {
  auto tools = local::tool_context_from_process();
  auto top = local::git_run_readonly(tools, root, {"rev-parse", "--show-toplevel"});
  if (!top) return std::unexpected(top.error());
  std::error_code error;
  auto canonical = std::filesystem::canonical(std::string(common::trim_unicode_whitespace(*top)), error);
  if (error) return fail("Repositorio no disponible");
  auto root_canonical = std::filesystem::canonical(root, error);
  if (error || canonical != root_canonical) return fail("Raíz Git no coincide");
  auto head = local::git_run_readonly(tools, root, {"rev-parse", "HEAD"});
  if (!head) return std::unexpected(head.error());
  auto branch = local::git_run_readonly(tools, root, {"branch", "--show-current"});
  if (!branch) return std::unexpected(branch.error());
  auto status = local::git_check_config_filters(tools, root, {"status", "--porcelain=v1", "--untracked-files=normal"});
  if (!status) return std::unexpected(status.error());
  return json{{"head", *head}, {"branch", *branch}, {"status", *status}};
}

Result git_version(const std::string& root, std::string_view profile) {
  auto started = std::chrono::steady_clock::now();
  auto output = local::local_tool_run(local::tool_context_from_process(), "git", {"--version"}, root);
  if (!output) return std::unexpected(output.error());
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  json result = json::object();
  result["profile"] = std::string(profile);
  result["stdout"] = *output;
  result["stderr"] = "";
  result["exit_code"] = 0;
  result["duration_ms"] = static_cast<std::uint64_t>(elapsed.count());
  result["timeout_seconds"] = 5;
  result["max_processes"] = 1;
  result["isolation"] = "FIXED_NATIVE_PROFILE_NOT_OS_SANDBOX";
  return result;
}

bool is_export(std::string_view capability) {
  return capability == capability::kExportDocx || capability == capability::kExportXlsx ||
         capability == capability::kExportPptx || capability == capability::kExportChart ||
         capability == capability::kExportPdf;
}

// A document built from the proposal's text and written as the new file at its path. The PDF
// worker takes the path as the document's title, cut to the worker's title limit at a character
// boundary, so a long path never makes the text look refused.
Result export_document(const std::string& root, const agent::Proposal& proposal, const std::atomic<bool>& cancel) {
  if (proposal.capability == capability::kExportDocx) {
    return artifacts::write_docx_document(root, proposal.path, proposal.text);
  }
  std::expected<std::string, std::string> bytes;
  std::string_view format;
  if (proposal.capability == capability::kExportXlsx) {
    bytes = artifacts::write_xlsx_table(proposal.text);
    format = "xlsx";
  } else if (proposal.capability == capability::kExportPptx) {
    bytes = artifacts::write_pptx_deck(proposal.text);
    format = "pptx";
  } else if (proposal.capability == capability::kExportChart) {
    bytes = artifacts::write_chart_part(proposal.text);
    format = "svg";
  } else {
    const std::string path = common::utf8_lossy(proposal.path);
    const std::string_view title = common::utf8_prefix_within(path, pdf_processing::kExportTitleMaxBytes);
    bytes = pdf_processing::pdf_export_from_text(pdf_processing::pdf_runtime_from_process(), proposal.text, title,
                                                 cancel);
    format = "pdf";
  }
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return artifacts::write_verified_artifact(root, proposal.path, format, *bytes);
}

// The profile named by the proposal's query, run on its path in a throw-away container when an
// image is configured (even as an empty value, which the runner then refuses), else in the
// rootless sandbox.
Result isolated_command(const std::string& root, const agent::Proposal& proposal, const common::CancelFlag& cancel) {
  const auto environment = common::process_environment();
  if (common::environment_value(environment, execution::kSandboxImageVariable)) {
    return execution::run_container(root, proposal.query, proposal.path, cancel, environment);
  }
  return execution_rootless::run_rootless(root, proposal.query, proposal.path, cancel, environment);
}

}  // namespace

std::uint64_t analyzed_line_count(std::string_view text) {
  if (text.empty()) return 0;
  std::uint64_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i + 1 < text.size()) ++lines;
  }
  return lines;
}

std::expected<nlohmann::json, std::string> agent_execute_operation(agent::Operation& operation,
                                                                   const std::optional<std::string>& root,
                                                                   const std::filesystem::path& storage_root,
                                                                   const common::CancelFlag& cancel,
                                                                   bool mode_not_ask,
                                                                   const std::shared_ptr<const common::http::HostMap>& host_map) {
  if (cancel && cancel->load()) return fail("Detenido");
  const auto& proposal = operation.proposal;
  const std::string& capability = proposal.capability;

  if (capability == capability::kAnalyzeText) {
    json result = json::object();
    result["characters"] = static_cast<std::uint64_t>(common::scalar_count(proposal.text));
    result["lines"] = analyzed_line_count(proposal.text);
    result["words"] = word_count(proposal.text);
    result["sha256"] = common::sha256_hex(proposal.text);
    return result;
  }
  static const std::atomic<bool> kNeverCancelled{false};
  const std::atomic<bool>& flag = cancel ? *cancel : kNeverCancelled;
  if (capability == capability::kWebRead) {
    web_read::WebReadContext context;
    context.host_map = host_map;
    return web_read::fetch_web_source(proposal.query, flag, mode_not_ask, context);
  }
  const bool rooted_capability = capability == capability::kListFiles || capability == capability::kReadFile ||
                                 capability == capability::kSearch || capability == capability::kWriteFile ||
                                 capability == capability::kReport || capability == capability::kVerifyJson ||
                                 capability == capability::kGitInspect || capability == capability::kLocalCommand ||
                                 capability == capability::kInspectProject || capability == capability::kPdfAnalysis ||
                                 capability == capability::kAudioAnalysis ||
                                 capability == capability::kVideoProbeTemporal || capability == capability::kAudioMaster ||
                                 is_export(capability);
  if (capability == capability::kIsolatedCommand) {
    if (!root) return fail(kNoRoot);
    return isolated_command(*root, proposal, cancel);
  }
  if (capability == capability::kDependencyFetch) {
    if (!root) return fail(kNoRoot);
    return dependencies::dependency_fetch(*root, proposal.query, proposal.path, cancel, common::process_environment(),
                                       host_map.get());
  }
  if (!rooted_capability) return fail(kUnavailable);
  if (!root) return fail(kNoRoot);

  if (capability == capability::kListFiles) return list_files(*root, proposal.path);
  if (capability == capability::kReadFile) {
    auto text = local::workspace_read_text_file(*root, proposal.path);
    if (!text) return std::unexpected(text.error());
    return json{{"path", proposal.path}, {"text", std::move(*text)}};
  }
  if (capability == capability::kSearch) {
    if (proposal.query.empty()) return fail("Especifica texto de búsqueda");
    std::vector<json> matches;
    std::uint64_t files = 0;
    if (auto searched = local::agent_search_workspace(*root, proposal.path, proposal.query, matches, files, flag);
        !searched) {
      return std::unexpected(searched.error());
    }
    return json{{"matches", std::move(matches)}, {"scanned", files}, {"bounded", true}};
  }
  if (capability == capability::kWriteFile || capability == capability::kReport) {
    return checkpointed_write(operation, *root, storage_root);
  }
  if (capability == capability::kVerifyJson) {
    auto text = local::workspace_read_text_file(*root, proposal.path);
    if (!text) return std::unexpected(text.error());
    if (auto position = local::json_error_position(*text)) {
      return std::unexpected(fmt::format("JSON inválido en línea {} columna {}", position->line, position->column));
    }
    return json{{"check", "JSON_PARSE"}, {"exit_code", 0}, {"sha256", common::sha256_hex(*text)}};
  }
  if (capability == capability::kGitInspect) return git_inspect(*root);
  if (is_export(capability)) return export_document(*root, proposal, flag);
  if (capability == capability::kPdfAnalysis) {
    return pdf_processing::pdf_extract_pinned(pdf_processing::pdf_runtime_from_process(), *root, proposal.path, flag,
                                              std::nullopt);
  }
  if (capability == capability::kAudioAnalysis || capability == capability::kVideoProbeTemporal) {
    return media::probe_media(*root, proposal.path, capability, flag, std::nullopt);
  }
  if (capability == capability::kAudioMaster) {
    return media::master_audio(*root, proposal.query, proposal.path, proposal.text, flag);
  }
  if (capability == capability::kLocalCommand) {
    if (proposal.query == command_profile::kNodeCheck) {
      return local::agent_run_node_check(local::tool_context_from_process(), *root, proposal.path, flag);
    }
    if (proposal.query == command_profile::kGitVersion) return git_version(*root, proposal.query);
    return fail("Perfil no disponible: git_version o node_check; tests arbitrarios requieren aislamiento adicional");
  }
  return local::agent_write_project_inspection(*root, flag);
}

}  // namespace kavro::flow_control
