/*
 * Turns a text and title into PDF bytes through one worker run. The input is screened before a
 * request is built, and the answer then passes three gates in order: the encoded field must exist,
 * it must decode, and the decoded bytes must agree with the size, digest and statement beside
 * them. Only then does the caller receive the document.
 */
#include "pdf_processing/text_export.hpp"

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/secret_detector.hpp"
#include "common/try.hpp"
#include "pdf_processing/pdf_codes.hpp"
#include "private_storage/sensitive_text.hpp"

namespace kavro::pdf_processing {
namespace {

using nlohmann::json;

// Equal to the length of kPdfHeader.
constexpr std::size_t kDocumentMinBytes = 5;

using common::fail;

// The cheap size tests come first, so neither detector scans an oversized text; a hit from either
// one is enough to refuse.
bool text_refused(std::string_view text, std::string_view title) {
  return text.size() > kExportTextMaxBytes || title.size() > kExportTitleMaxBytes ||
         private_storage::contains_secret_like_text_extended(text) || common::contains_secret_like_text(text);
}

// Step 5: the decoded document is the one the worker describes, and it was read back.
bool document_accepted(const std::string& document, const json& result) {
  const auto bytes = result.find("bytes");
  const auto sha256 = result.find("sha256");
  const auto integrity = result.find("integrity");
  // The conditions stop at the first failure, so the digest is computed only for a document
  // already within the size limits and with the right header and length.
  return document.size() >= kDocumentMinBytes && document.size() <= kExportDocumentMaxBytes &&
         document.starts_with(kPdfHeader) && bytes != result.end() && bytes->is_number_unsigned() &&
         bytes->get<std::uint64_t>() == document.size() && sha256 != result.end() && sha256->is_string() &&
         sha256->get_ref<const std::string&>() == common::sha256_hex(document) && integrity != result.end() &&
         *integrity == kReadBackIntegrity;
}

}  // namespace

std::expected<std::string, std::string> pdf_export_from_text(const PdfRuntime& runtime, std::string_view text,
                                                             std::string_view title, const std::atomic<bool>& cancel) {
  if (text_refused(text, title)) return fail(code::kExportTextRejected);
  const json request{{"operation", "generate"}, {"text", std::string(text)}, {"title", std::string(title)}};
  auto result = KAVRO_TRY(pdf_runtime_run(runtime, request, cancel));
  const auto encoded = result.find("pdf_base64");
  if (encoded == result.end() || !encoded->is_string()) return fail(code::kOutputBytesMissing);
  auto document = common::base64_decode_strict(encoded->get_ref<const std::string&>());
  if (!document) return fail(code::kOutputEncodingInvalid);
  if (!document_accepted(*document, result)) return fail(code::kOutputIntegrityInvalid);
  // Moving hands over the decoded buffer without copying up to 4,000,000 bytes.
  return std::move(*document);
}

}  // namespace kavro::pdf_processing
