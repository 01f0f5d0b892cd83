#include "intake/local_text_scan.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "common/fd_io.hpp"
#include "common/secret_detector.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "intake/ingest_session.hpp"
#include "private_storage/sensitive_text.hpp"

namespace kavro::intake {
namespace {

// A marker split by a chunk boundary is still found when its first piece is this long at most.
constexpr std::size_t kTailCharacters = 128;
constexpr std::size_t kMaxPendingBytes = 3;

using Failure = std::unexpected<std::string>;
using common::fail;

bool secret_like(std::string_view window) {
  return private_storage::contains_secret_like_text_extended(window) || common::contains_secret_like_text(window);
}

// The working state of one scan.
class TextScan {
 public:
  TextScan(std::uint64_t expected, const ScanProgress& progress) : expected_(expected), progress_(progress) {}

  // Takes one chunk; an error ends the scan.
  std::expected<void, std::string> take(std::string_view chunk) {
    bytes_read_ += chunk.size();
    if (bytes_read_ > expected_) return fail(kScanGrewText);
    if (chunk.find('\0') != std::string_view::npos) return fail(kScanBinaryText);
    const auto newlines = static_cast<std::uint64_t>(std::count(chunk.begin(), chunk.end(), '\n'));
    last_byte_ = chunk.back();

    pending_.append(chunk);
    const common::Utf8Prefix prefix = common::utf8_valid_prefix(pending_);
    if (prefix.valid < pending_.size() && !prefix.cut_short) return fail(kScanNotUtf8Text);
    const std::string_view text = std::string_view(pending_).substr(0, prefix.valid);
    characters_ += common::scalar_count(text);

    std::string window = std::move(tail_);
    window.append(text);
    if (secret_like(window)) return fail(kScanSecretText);
    tail_ = std::string(common::last_scalars(window, kTailCharacters));

    if (excerpt_.size() < kTextExcerptMaxBytes) {
      excerpt_.append(common::utf8_prefix_within(text, kTextExcerptMaxBytes - excerpt_.size()));
    }
    pending_.erase(0, prefix.valid);
    if (pending_.size() > kMaxPendingBytes) return fail(kScanNotUtf8Text);

    if (bytes_read_ == expected_ || bytes_read_ - last_report_ >= kProgressEveryBytes) {
      publish();
      last_report_ = bytes_read_;
    }
    newlines_ += newlines;
    return {};
  }

  std::expected<nlohmann::json, std::string> finish() {
    if (bytes_read_ != expected_ || !pending_.empty()) return fail(kScanIncompleteText);
    const std::uint64_t lines = newlines_ + (bytes_read_ > 0 && last_byte_ != '\n' ? 1 : 0);
    return nlohmann::json{
        {"bytes_scanned", bytes_read_},
        {"characters_observed", characters_},
        {"coverage", bytes_read_ <= kTextExcerptMaxBytes ? kCoverageComplete : kCoverageBoundedExcerpt},
        {"csv_structure", "NOT_INTERPRETED_BY_TEXT_SCANNER"},
        {"excerpt_bytes", excerpt_.size()},
        {"excerpt_limit_bytes", kTextExcerptMaxBytes},
        {"json_syntax", "NOT_VALIDATED_BY_TEXT_SCANNER"},
        {"lines_observed", lines},
        {"semantic_analysis", "NOT_EXECUTED"},
        {"text_excerpt", std::move(excerpt_)},
    };
  }

 private:
  void publish() const {
    intake_publish_progress(progress_.state, progress_.conversation,
                            IntakeFileProgress{.bytes_read = bytes_read_,
                                               .name = std::string(progress_.name),
                                               .profile = "text",
                                               .status = FileProgressStatus::ANALYZING_LOCAL,
                                               .total_bytes = expected_});
  }

  const std::uint64_t expected_;
  const ScanProgress& progress_;
  std::uint64_t bytes_read_ = 0;
  std::uint64_t last_report_ = 0;
  std::uint64_t characters_ = 0;
  std::uint64_t newlines_ = 0;
  char last_byte_ = '\n';
  std::string pending_;  // the start of a character that a chunk boundary cut
  std::string tail_;     // the last characters scanned, for markers across chunks
  std::string excerpt_;
};

}  // namespace

std::expected<nlohmann::json, std::string> scan_local_text(int fd, std::uint64_t expected_bytes,
                                                           const common::CancelFlag& cancel,
                                                           const ScanProgress& progress) {
  TextScan scan(expected_bytes, progress);
  std::array<char, kReadChunkBytes> buffer;
  for (;;) {
    if (cancel && cancel->load()) return fail(kScanCancelledText);
    const ssize_t got = common::read_some(fd, buffer.data(), buffer.size());
    if (got < 0) return fail(kScanReadFailedText);
    if (got == 0) return scan.finish();
    KAVRO_TRY(scan.take(std::string_view(buffer.data(), static_cast<std::size_t>(got))));
  }
}

}  // namespace kavro::intake
