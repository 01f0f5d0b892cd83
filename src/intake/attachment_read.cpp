/*
 * Reads a descriptor to its end in one loop that counts, hashes and keeps bytes together, so the
 * digest and the kept bytes come from the same reads. The three public forms differ only in the
 * Reporter they pass to read_pass(): none, or one that names the status to publish.
 */
#include "intake/attachment_read.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "common/digest.hpp"
#include "common/fd_io.hpp"
#include "intake/ingest_session.hpp"

namespace kavro::intake {
namespace {

struct Reporter {
  // Null for the silent form, in which case status is not used. Otherwise it points at the
  // caller's ReadProgress, which has to live until the pass returns.
  const ReadProgress* progress = nullptr;
  FileProgressStatus status = FileProgressStatus::HASHING;
};

using common::cancelled;

void publish(const Reporter& reporter, std::uint64_t bytes_read) {
  const ReadProgress& progress = *reporter.progress;
  intake_publish_progress(progress.state, progress.conversation,
                          IntakeFileProgress{.bytes_read = bytes_read,
                                             .name = std::string(progress.name),
                                             .status = reporter.status,
                                             .total_bytes = progress.total_bytes});
}

std::expected<AttachmentRead, std::string> read_pass(int fd, std::uint64_t expected, const common::CancelFlag& cancel,
                                                     const Reporter& reporter) {
  // Refused before the first read, so the reserve below is never sized from an out-of-range
  // number.
  if (expected == 0 || expected > kAttachmentMaxBytes) return std::unexpected(std::string(kAttachmentSizeText));
  const bool keep_whole = expected <= kAttachmentKeptMaxBytes;
  common::Sha256Stream digest;
  AttachmentRead read;
  read.kept.reserve(keep_whole ? static_cast<std::size_t>(expected) : kHeadBytes);
  std::uint64_t count = 0;
  std::uint64_t last_report = 0;
  std::array<char, kReadChunkBytes> buffer;
  for (;;) {
    // Tested before every read, the one that finds the end included: a cancel set after the last
    // chunk still refuses the file.
    if (cancelled(cancel)) return std::unexpected(std::string(kIngestCancelledText));
    const ssize_t got = common::read_some(fd, buffer.data(), buffer.size());
    if (got < 0) return std::unexpected(std::string(kAttachmentReadFailedText));
    if (got == 0) {
      // Fewer bytes than recorded means the file shrank; a longer file is caught below.
      if (count != expected) return std::unexpected(std::string(kAttachmentChangedText));
      read.sha256 = digest.finish_hex();
      return read;
    }
    const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    count += chunk.size();
    // Stops at the first chunk that passes the recorded size, so a file that keeps growing cannot
    // prolong the read.
    if (count > expected) return std::unexpected(std::string(kAttachmentChangedText));
    digest.update(chunk);
    if (keep_whole) {
      read.kept.append(chunk);
    } else if (read.kept.size() < kHeadBytes) {
      // Reads may be short, so the head is filled across chunks: after a first read of 40 bytes,
      // the next gives at most 24.
      read.kept.append(chunk.substr(0, kHeadBytes - read.kept.size()));
    }
    // Measured from the last report, not at exact multiples: with full chunks of 65,536 bytes and
    // a step of 4,000,000, the first report comes at the 62nd chunk, at 4,063,232 bytes. Reaching
    // the expected size reports at once, before the next read proves that the file ends there.
    if (reporter.progress != nullptr && (count == expected || count - last_report >= kProgressEveryBytes)) {
      publish(reporter, count);
      last_report = count;
    }
  }
}

}  // namespace

std::expected<AttachmentRead, std::string> read_attachment(int fd, std::uint64_t expected_bytes,
                                                           const common::CancelFlag& cancel) {
  return read_pass(fd, expected_bytes, cancel, Reporter{});
}

std::expected<AttachmentRead, std::string> read_attachment_hashing(int fd, std::uint64_t expected_bytes,
                                                                   const common::CancelFlag& cancel,
                                                                   const ReadProgress& progress) {
  return read_pass(fd, expected_bytes, cancel, Reporter{&progress, FileProgressStatus::HASHING});
}

std::expected<AttachmentRead, std::string> read_attachment_verifying(int fd, std::uint64_t expected_bytes,
                                                                     const common::CancelFlag& cancel,
                                                                     const ReadProgress& progress) {
  return read_pass(fd, expected_bytes, cancel, Reporter{&progress, FileProgressStatus::VERIFYING_REFERENCE});
}

}  // namespace kavro::intake
