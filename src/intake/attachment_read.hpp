#pragma once
// The one way an attachment is read from disk: a single streaming pass that enforces the size
// limit, computes the SHA-256 digest, keeps the bytes later steps need, proves the file kept
// the size recorded for it, and stops between chunks when the ingest is cancelled.
//
// The pass trusts only the expected size the caller recorded and what the reads deliver, never
// the size the file system reports now: a file that grew, shrank or was replaced by one of
// another size is refused, and one replaced by a file of the same size is caught by the
// caller's comparison of the digest.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/cancel_flag.hpp"
#include "intake/intake_state.hpp"

namespace kavro::intake {

inline constexpr std::uint64_t kAttachmentMaxBytes = 500'000'000;
// Files up to this size are kept whole; larger ones keep their first kHeadBytes only.
inline constexpr std::uint64_t kAttachmentKeptMaxBytes = 8'000'000;
inline constexpr std::size_t kHeadBytes = 64;

inline constexpr std::string_view kAttachmentSizeText = "Adjunto vacío o superior a 500 MB (500.000.000 bytes)";
inline constexpr std::string_view kIngestCancelledText = "Ingesta cancelada; no se adjuntó el archivo";
inline constexpr std::string_view kAttachmentReadFailedText = "No se pudo leer adjunto";
inline constexpr std::string_view kAttachmentChangedText = "El archivo cambió durante la ingesta";

struct AttachmentRead {
  std::string sha256;  // of every byte read, 64 lower-case hexadecimal characters
  std::string kept;    // the whole file up to 8,000,000 bytes, else its first 64 bytes
};

// Where a reporting form publishes {bytes_read, name, status, total_bytes}: the chat's ingest
// progress, once per 4,000,000 bytes read and once at the last chunk.
struct ReadProgress {
  IntakeState& state;
  std::string_view conversation;
  std::string_view name;          // the attachment's name as the caller gives it
  std::uint64_t total_bytes = 0;  // reported as `total_bytes`
};

// Reads the open file `fd` from its current position to its end. `expected_bytes` is the size
// recorded for the file (0 and anything above 500,000,000 are refused before reading). A set
// `cancel` stops the read before the next chunk of 65,536 bytes. Errors, each with its text
// above: size, cancelled, read failure, changed. The descriptor stays open.
std::expected<AttachmentRead, std::string> read_attachment(int fd, std::uint64_t expected_bytes,
                                                           const common::CancelFlag& cancel);

// The same pass, publishing "HASHING" progress (opening a selected file).
std::expected<AttachmentRead, std::string> read_attachment_hashing(int fd, std::uint64_t expected_bytes,
                                                                   const common::CancelFlag& cancel,
                                                                   const ReadProgress& progress);

// The same pass, publishing "VERIFYING_REFERENCE" progress (reading a stored reference again).
std::expected<AttachmentRead, std::string> read_attachment_verifying(int fd, std::uint64_t expected_bytes,
                                                                     const common::CancelFlag& cancel,
                                                                     const ReadProgress& progress);

}  // namespace kavro::intake
