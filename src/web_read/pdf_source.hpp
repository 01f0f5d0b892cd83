#pragma once
// A PDF found on the web read as a source: its body read into memory within 40,000,000 bytes,
// handed to the PDF worker as "fuente.pdf" in a private temporary folder (removed again at
// once), and the PDF form of the source record built from the worker's text.
#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/http/http_client.hpp"
#include "common/url/web_address.hpp"
#include "pdf_processing/pdf_runtime.hpp"

namespace kavro::web_read {

inline constexpr std::uint64_t kPdfSourceMaxBytes = 40'000'000;

// What a read knows when its final answer turns out to be a PDF.
struct PdfSourceRead {
  std::string_view requested_url;
  const common::url::WebAddress* final_url = nullptr;
  nlohmann::json* redirect_chain = nullptr;  // the hops followed, moved into the record
  std::uint16_t http_status = 0;
  std::uint32_t redirects_followed = 0;
  bool redirects_permitted = false;
};

// Reads the body of `exchange` (whose head `head` was ready) and builds the record, or one of
// the Spanish sentences of a failed PDF read.
std::expected<nlohmann::json, std::string> read_pdf_source(common::http::Exchange& exchange,
                                                           const common::http::ResponseHead& head,
                                                           const PdfSourceRead& read,
                                                           const pdf_processing::PdfRuntime& runtime,
                                                           const std::atomic<bool>& cancel);

}  // namespace kavro::web_read
