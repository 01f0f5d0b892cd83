/*
 * Extracts the text of one PDF below a root folder and words the failures for the user. The root,
 * the folders down to the file and the file itself are opened and checked in turn, and their
 * descriptors live in local variables until the function returns, so they stay open during the
 * worker's run. The file is hashed here before the worker starts, and the receipt must name the
 * same digest and size, which ties the returned text to the file that was checked.
 */
#include "pdf_processing/text_extraction.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "local/file_handle.hpp"
#include "local/path_rules.hpp"
#include "managed_reports/file_format_words.hpp"
#include "pdf_processing/pdf_codes.hpp"
#include "pdf_processing/pinned_access.hpp"
#include "private_storage/handle_scope.hpp"
#include "private_storage/sensitive_text.hpp"

namespace kavro::pdf_processing {
namespace {

using common::UniqueFd;
using nlohmann::json;
namespace fs = std::filesystem;

// Covers the five bytes of the header; a shorter file simply fails the comparison.
constexpr std::size_t kHeaderReadBytes = 8;

using common::fail;

// Steps 1 to 5: the root held open and its canonical form.
struct PinnedRoot {
  UniqueFd fd;
  fs::path canonical;
};

std::expected<PinnedRoot, std::string> pin_root(const std::string& root) {
  // With a trailing slash lstat would follow a link and describe the folder behind it, so the
  // slashes go before the link test.
  const fs::path path = common::without_trailing_separators(root);
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0 || S_ISLNK(seen.st_mode)) return fail(code::kSourceRootLinkDenied);
  PinnedRoot pinned;
  pinned.fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!pinned.fd) return fail(code::kSourceRootPinFailed);
  struct stat opened {};
  if (::fstat(pinned.fd.get(), &opened) != 0) return fail(code::kSourceRootMetadataFailed);
  // The folder opened must be the one lstat saw; otherwise the name changed hands between the two
  // calls.
  if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) return fail(code::kSourceRootLinkDenied);
  std::error_code error;
  pinned.canonical = fs::canonical(path, error);
  if (error) return fail(code::kSourceRootUnavailable);
  // canonical resolves the path a second time, so the descriptor is checked against its result
  // before the two are used as a pair.
  KAVRO_TRY(private_storage::verify_handle_within_scope(pinned.fd.get(), pinned.canonical));
  return pinned;
}

// Step 16: the worker read these bytes, and its text may be handed on.
bool receipt_matches(const json& result, std::string_view digest, std::uint64_t size) {
  const auto sha256 = result.find("source_sha256");
  const auto bytes = result.find("source_bytes");
  const auto text = result.find("text");
  // Sensitive text fails the same test as a wrong digest or size, so the caller gets one code for
  // all of them.
  return sha256 != result.end() && sha256->is_string() && sha256->get_ref<const std::string&>() == digest &&
         bytes != result.end() && bytes->is_number_unsigned() && bytes->get<std::uint64_t>() == size &&
         text != result.end() && text->is_string() &&
         !private_storage::text_is_sensitive(text->get_ref<const std::string&>());
}

}  // namespace

std::expected<json, std::string> pdf_extract_pinned(const PdfRuntime& runtime, const std::string& root,
                                                    std::string_view relative, const std::atomic<bool>& cancel,
                                                    const std::optional<std::string>& expected_sha256) {
  auto pinned_root = KAVRO_TRY(pin_root(root));
  const std::string canonical_root = pinned_root.canonical.string();

  auto resolved = KAVRO_TRY(local::resolve_workspace_path(canonical_root, relative));
  const fs::path file_path(resolved);
  auto folders = KAVRO_TRY(pdf_pin_parent_chain(pinned_root.canonical, file_path));

  const std::string extension = file_path.extension().string();
  // extension() keeps the dot, so "a.pdf" gives ".pdf" and the check sees "pdf". The empty case
  // must be tested first, because substr(1) throws on an empty view.
  if (extension.empty() || !common::is_valid_utf8(extension) ||
      managed_reports::pdf_extension_check(std::string_view(extension).substr(1))) {
    return fail(code::kExtensionRequired);
  }

  // The last pinned folder is the file's own, so only the bare file name is looked up again.
  auto file =
      KAVRO_TRY(pdf_open_source_file_at(folders.back().get(), file_path.filename().string(), pinned_root.canonical));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(code::kSourceMetadataFailed);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kSourceMaxBytes) return fail(code::kSourceSizeLimit);

  auto header = local::read_up_to(file.get(), kHeaderReadBytes);
  if (!header) return fail(code::kHeaderReadFailed);
  if (!header->starts_with(kPdfHeader)) return fail(code::kHeaderInvalid);
  // The hash starts at the descriptor's current position, so it is set back to the start after the
  // header read; otherwise the digest could miss the first bytes.
  if (::lseek(file.get(), 0, SEEK_SET) != 0) return fail(code::kSourceSeekFailed);

  common::SteadyWaitClock steady;
  auto digest = KAVRO_TRY(pdf_hash_source(file.get(), cancel, runtime.clock != nullptr ? *runtime.clock : steady));
  // A caller that knows an earlier digest gets a refusal here, before the worker starts, if the
  // content has changed.
  if (expected_sha256 && *expected_sha256 != digest) return fail(code::kSelectedSourceHashChanged);

  // The worker receives paths and not descriptors, so the digest goes with them to be compared
  // with what it reads.
  const json request{{"file", common::utf8_lossy(file_path.native())},
                     {"operation", "extract"},
                     {"root", common::utf8_lossy(canonical_root)},
                     {"sha256", digest}};
  auto result = pdf_runtime_run(runtime, request, cancel);
  if (!result) return std::unexpected(result.error());
  // The caller's relative path is added only to a receipt that has passed.
  if (!receipt_matches(*result, digest, size)) return fail(code::kExtractionReceiptInvalid);
  (*result)["source_path"] = std::string(relative);
  return result;
}

std::string pdf_failure_text(std::string_view error) {
  // For "PDF_WORKER_REJECTED: X" the refusal is "X"; for errors without the prefix it stays empty
  // and the codes are compared whole.
  const std::string_view refusal =
      error.starts_with(code::kWorkerRejectedPrefix) ? error.substr(code::kWorkerRejectedPrefix.size()) : std::string_view();
  // Three limits share one message: the worker's wall clock, the hashing here and the worker's own
  // time limit.
  if (error == code::kWorkerTimeout || error == code::kSourceHashTimeout || refusal == code::kWorkerWorkTimeout) {
    return "El PDF tardó demasiado en leerse";
  }
  if (refusal == code::kWorkerEncrypted) return "Ese PDF está protegido";
  return "No se pudo extraer texto de ese PDF";
}

}  // namespace kavro::pdf_processing
