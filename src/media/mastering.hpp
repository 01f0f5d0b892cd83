#pragma once
// Loudness normalisation with measured proof: one audio file inside an authorised folder made
// into a new 48 kHz, 24-bit PCM WAV at a loudness target under a true-peak ceiling, by ffmpeg's
// EBU R128 normaliser in two passes (measure, then a linear pass), the source and the result
// both measured by the probe, and a receipt. No equalisation, compression or stem work; only the
// first 1800 s of the first audio stream. An existing file is never overwritten.
#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::media {

struct MasterTargets {
  double integrated_lufs = -14.0;
  double true_peak_dbtp = -1.0;
};

// The first two numbers of `text` (pieces between characters other than digits, '-' and '.'
// that read as finite decimals): the target, then the ceiling; defaults -14 and -1.
MasterTargets master_targets_from_text(std::string_view text);

// The loudness normaliser's JSON object, the last brace pair of `log`, with its five measurements
// as finite numbers held in text: "MEDIA_MASTER_MEASUREMENT_NOT_OBSERVED",
// "MEDIA_MASTER_MEASUREMENT_INVALID", "MEDIA_MASTER_MEASUREMENT_INCOMPLETE".
std::expected<nlohmann::json, std::string> parse_loudnorm_measurement(std::string_view log);

// A number in a filter text: plain decimal, the fewest digits that read back, no exponent.
std::string filter_number(double value);

// Masters `source` into the new file `output` (both relative to the canonical `root`) at the
// targets in `target_text`, and returns `AudioMasterReceipt` (keys in byte order). Blocks for
// up to two 170 s passes and two probes; callers run it on a blocking worker thread.
std::expected<nlohmann::json, std::string> master_audio(const std::string& root, std::string_view source,
                                                        std::string_view output, std::string_view target_text,
                                                        const std::atomic<bool>& cancel);

}  // namespace kavro::media
