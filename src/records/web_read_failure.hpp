#pragma once
// How a failed web read ended, read back from the "error" text of its stored operation. The
// agent's journal keeps only the text (a code beside it would change the stored files), so the
// texts the reader writes live here, the reader writes them through these constants, and a
// stored text is read into a code once, by web_read_failure_of, for every place that decides on
// it. A text from another program that matches none of them reads as `Other`.
#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::records {

enum class WebReadFailure : std::uint8_t {
  SourceStatus,  // the source answered with a status the reader does not take
  Cancelled,     // the read was stopped
  Other,         // every other failure, ours or a text we did not write
};

namespace web_read_failure {
// "Fuente HTTP 404", or with the redirect sentence: "Fuente HTTP 302; redirección fuera del …".
inline constexpr std::string_view kSourceStatusPrefix = "Fuente HTTP ";
inline constexpr std::string_view kRedirectRefusedSuffix = "; redirección fuera del permiso o del límite";
inline constexpr std::string_view kCancelled = "Lectura cancelada";
}  // namespace web_read_failure

// The text of a source's refusing status, with the redirect sentence when a redirect was refused.
std::string web_read_status_text(long status, bool redirect_refused);

struct WebReadFailureRead {
  WebReadFailure failure = WebReadFailure::Other;
  long status = 0;  // the source's status; 0 unless `failure` is SourceStatus
};

// The failure a stored error text names: the status text (as written, or cut short after its
// number), the cancellation text exactly, else Other.
WebReadFailureRead web_read_failure_of(std::string_view error);

}  // namespace kavro::records
