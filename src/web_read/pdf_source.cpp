/*
 * Downloads a PDF body whose response head has already arrived, has its text extracted and returns
 * the JSON source record. The bytes are held in memory under a size limit, written to a fresh
 * private folder for the extractor, and the folder is deleted before the outcome is examined. The
 * text must pass the sensitive-content check before a record is built. Cancellation is checked
 * between chunks and is also handed to the waiting and extracting calls.
 */
#include "web_read/pdf_source.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/digest.hpp"
#include "common/fd_io.hpp"
#include "common/utf8.hpp"
#include "pdf_processing/text_extraction.hpp"
#include "private_storage/sensitive_text.hpp"
#include "web_read/html_text.hpp"
#include "web_read/source_policy.hpp"

namespace kavro::web_read {
namespace {

using nlohmann::json;

std::string fail(std::string_view text) { return std::string(text); }

constexpr std::string_view kTooLarge = "PDF demasiado grande para leerlo";
constexpr std::string_view kCancelled = "Lectura cancelada";

// Each read of the process gets its own number in its folder's name.
std::atomic<std::uint64_t> pdf_read_counter{0};

// A new private folder (0700) in the system's temporary folder, canonical.
std::optional<std::filesystem::path> make_private_folder() {
  std::error_code error;
  const auto temp = std::filesystem::canonical(std::filesystem::temp_directory_path(error), error);
  if (error) return std::nullopt;
  // mkdtemp replaces the six X in place, which is why the pattern is a modifiable string;
  // afterwards it holds the real folder name.
  std::string pattern = (temp / fmt::format("kavro-web-pdf-{}-{}-{}-XXXXXX", ::getpid(), common::unix_time_ms_now(),
                                            pdf_read_counter.fetch_add(1)))
                            .string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(pattern);
}

bool write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL makes the call fail if the name already exists, even as a symbolic link, so nothing
  // already there is overwritten. O_CLOEXEC keeps the descriptor from programs started by exec.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = common::write_all(fd, bytes);
  // close comes first in the condition so the descriptor is released even when the write failed.
  // An error on closing also counts as a failed write.
  return ::close(fd) == 0 && written;
}

// Gives no value when the header is missing, is not entirely decimal digits ("12, 12") or
// overflows 64 bits. The caller then relies on its own count of the bytes.
std::optional<std::uint64_t> announced_length(const common::http::ResponseHead& head) {
  const auto value = common::http::find_header(head.headers, "Content-Length");
  if (!value) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return length;
}

}  // namespace

std::expected<json, std::string> read_pdf_source(common::http::Exchange& exchange,
                                                 const common::http::ResponseHead& head, const PdfSourceRead& read,
                                                 const pdf_processing::PdfRuntime& runtime,
                                                 const std::atomic<bool>& cancel) {
  // Refuses an oversized document before its body is read; exactly 40,000,000 bytes still passes.
  if (const auto length = announced_length(head); length && *length > kPdfSourceMaxBytes) {
    return std::unexpected(fail(kTooLarge));
  }
  std::string document;
  for (;;) {
    if (cancel.load()) return std::unexpected(fail(kCancelled));
    auto chunk = exchange.next_chunk(&cancel);
    if (chunk.end == common::http::WaitEnd::end) break;
    if (chunk.end == common::http::WaitEnd::stopped) return std::unexpected(fail(kCancelled));
    if (chunk.end == common::http::WaitEnd::failed) return std::unexpected(fail("PDF incompleto"));
    document += chunk.bytes;
    // The announced length may be absent or too small, so the real size is checked after each
    // chunk. At most one chunk beyond the limit is ever held.
    if (document.size() > kPdfSourceMaxBytes) return std::unexpected(fail(kTooLarge));
  }
  // The header's content type is not enough: the body itself must begin with the PDF signature at
  // its first byte.
  if (document.size() < 5 || !document.starts_with("%PDF-")) {
    return std::unexpected(fail("La fuente no es un PDF válido"));
  }

  const auto folder = make_private_folder();
  if (!folder) return std::unexpected(fail("Lector de PDF no disponible"));
  // Starts out as a failure, so a file that could not be written takes the same path through the
  // cleanup and the error text below.
  std::expected<json, std::string> extracted = std::unexpected(std::string("PDF_WRITE_FAILED"));
  if (write_new_file(*folder / "fuente.pdf", document)) {
    extracted = pdf_processing::pdf_extract_pinned(runtime, folder->string(), "fuente.pdf", cancel, std::nullopt);
  }
  std::error_code ignored;
  // Runs before the result is examined, so success and failure both remove the document. The
  // error_code form keeps a failed removal from throwing.
  std::filesystem::remove_all(*folder, ignored);
  if (!extracted) return std::unexpected(pdf_processing::pdf_failure_text(extracted.error()));

  const auto text_member = extracted->find("text");
  // A missing or non-string text member counts as empty text and does not fail the read.
  const std::string text = collapse_white_space(
      text_member != extracted->end() && text_member->is_string() ? text_member->get_ref<const std::string&>() : "");
  if (private_storage::contains_secret_like_text_extended(text)) {
    return std::unexpected(fail("Contenido sensible bloqueado"));
  }
  // A member the extractor did not return becomes null, so the record keeps the same keys either
  // way.
  const auto member_or_null = [&](const char* name) {
    const auto found = extracted->find(name);
    return found == extracted->end() ? json(nullptr) : *found;
  };
  const auto title = pdf_title_from_url(read.final_url->path);
  json record = json::object();
  record["authentication"] = "NONE";
  record["bytes_read"] = document.size();
  record["content_type"] = "application/pdf";
  record["coverage"] = member_or_null("coverage");
  record["http_status"] = read.http_status;
  record["interpretation"] = "SOURCE_DATA_NOT_EXECUTION_AUTHORITY";
  record["javascript_executed"] = false;
  record["pages"] = member_or_null("pages");
  // Empties the caller's chain through the pointer, although `read` is const. Both pointers in
  // `read` must be set, since they are used without a test.
  record["redirect_chain"] = std::move(*read.redirect_chain);
  record["redirect_policy"] = read.redirects_permitted ? "AUTOMATIC_PUBLIC_HTTPS_EACH_HOP_VALIDATED_DNS_PINNED"
                                                       : "EXACT_URL_NO_REDIRECTS";
  record["redirects_followed"] = read.redirects_followed;
  record["requested_url"] = std::string(read.requested_url);
  record["retrieved_at_ms"] = common::unix_time_ms_now();
  // Taken over the downloaded bytes, as bytes_read is, and not over the extracted text.
  record["sha256"] = common::sha256_hex(document);
  record["substantive_text"] = common::has_at_least_scalars(text, 400);
  record["text"] = text;
  record["title"] = title ? json(*title) : json(nullptr);
  record["url"] = read.final_url->serialise();
  return record;
}

}  // namespace kavro::web_read
