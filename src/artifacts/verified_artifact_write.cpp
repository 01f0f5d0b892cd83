/*
 * Checks finished document bytes, writes them as a new file and describes the result in a receipt.
 * Size, known format and signature are tested first, so a mismatch is reported before the path is
 * looked at. The path gate then yields the target, the new-file writer writes and reads it back,
 * and a receipt is built only if that succeeds. Each failure returns a code or the error from the
 * step that failed.
 */
#include "artifacts/verified_artifact_write.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "artifacts/new_file_write.hpp"
#include "artifacts/ooxml_parts.hpp"
#include "artifacts/output_path_gate.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/utf8.hpp"

namespace kavro::artifacts {
namespace {

using Failure = std::unexpected<std::string>;

using common::fail;

struct FormatInfo {
  std::string_view format;
  std::string_view upper;
  std::string_view mime_type;
};

// Lookup is exact and in lower case, while the upper-case name is what the receipt shows. A format
// added here also needs a branch in shows_signature, or it would be tested as SVG.
constexpr FormatInfo kFormats[] = {
    {"xlsx", "XLSX", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"pptx", "PPTX", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"pdf", "PDF", "application/pdf"},
    {"svg", "SVG", "image/svg+xml"},
};

// The values are positional. The first two slots share one code, so the caller cannot tell those
// two refusals apart.
constexpr NewFileCodes kFileCodes{verified_write_code::kCreateDenied, verified_write_code::kCreateDenied,
                                  verified_write_code::kWriteFailed,
                                  verified_write_code::kReadbackSeekFailed, verified_write_code::kReadbackFailed,
                                  verified_write_code::kFileReadbackMismatch};

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// XLSX and PPTX are both ZIP packages, so this test cannot tell one from the other. Whatever is
// not a package or a PDF is treated as SVG.
bool shows_signature(std::string_view format, std::string_view bytes) {
  if (format == "xlsx" || format == "pptx") return bytes.starts_with("PK");
  if (format == "pdf") return bytes.starts_with("%PDF-");
  if (!common::is_valid_utf8(bytes)) return false;
  // The chart writer begins its output with this exact declaration. It is optional here, but a
  // differently spelled one is not skipped and makes the test fail.
  if (bytes.starts_with(kXmlDeclaration)) bytes.remove_prefix(kXmlDeclaration.size());
  while (!bytes.empty() && is_ascii_space(bytes.front())) bytes.remove_prefix(1);
  return bytes.starts_with("<svg ");
}

}  // namespace

std::expected<nlohmann::json, std::string> write_verified_artifact(const std::string& root, std::string_view relative,
                                                                   std::string_view format, std::string_view bytes,
                                                                   RefusalReader reader) {
  if (bytes.empty() || bytes.size() > kVerifiedArtifactMaxBytes) return fail(verified_write_code::kOutputSizeLimit);
  const auto* info = std::find_if(std::begin(kFormats), std::end(kFormats),
                                  [&](const FormatInfo& candidate) { return candidate.format == format; });
  // The end test comes first, and it is what makes dereferencing info valid further down.
  if (info == std::end(kFormats) || !shows_signature(format, bytes)) return fail(verified_write_code::kFormatMismatch);

  auto target = artifact_output_path_validate(root, relative, format, reader);
  if (!target) return Failure(std::move(target.error()));
  // The read limit is one byte above the largest accepted output, so a file of exactly 4,194,304
  // bytes still falls below it.
  auto read_back =
      write_new_file_read_back(*target, root, bytes, kVerifiedArtifactMaxBytes + 1, codes_for(reader, kFileCodes));
  if (!read_back) return Failure(std::move(read_back.error()));

  // Reached only after a successful read-back, which is what the fixed "MATCH" rests on. Size and
  // digest are computed from the caller's bytes, and the path is the relative one as given, not
  // the resolved target.
  nlohmann::json receipt = nlohmann::json::object();
  receipt["path"] = std::string(relative);
  receipt["format"] = std::string(info->upper);
  receipt["mime_type"] = std::string(info->mime_type);
  receipt["bytes"] = static_cast<std::uint64_t>(bytes.size());
  receipt["sha256"] = common::sha256_hex(bytes);
  receipt["readback"] = "MATCH";
  receipt["integrity"] = "GENERATOR_VALIDATED_AND_FILE_READBACK";
  receipt["created_new"] = true;
  receipt["application_open"] = "NOT_VERIFIED";
  return receipt;
}

}  // namespace kavro::artifacts
