#pragma once
// The analysers the intake hands a file to by name, each opening the file again below its
// canonical folder and proving by the digest given that it read the file the user chose: the
// PDF worker's text extraction and the media tools (image reduction, audio and video measures,
// sampled video frames). An analyser left empty is not available in this build; the intake
// then refuses the work with its own text.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/cancel_flag.hpp"

namespace kavro::intake {

// (canonical folder, file name, cancel flag, recorded digest) -> the analyser's JSON result.
using FileAnalyser = std::function<std::expected<nlohmann::json, std::string>(
    const std::string& root, std::string_view name, const common::CancelFlag& cancel, std::string_view sha256)>;
// The same with the local profile ("audio_analysis" or "video_probe_temporal") first.
using MediaProbe = std::function<std::expected<nlohmann::json, std::string>(
    const std::string& root, std::string_view name, std::string_view profile, const common::CancelFlag& cancel,
    std::string_view sha256)>;

struct LocalProcessors {
  FileAnalyser pdf_text;         // `coverage`, `text`, `source_sha256`… of the PDF worker
  FileAnalyser image_reduction;  // `data`: the Base64 of a reduced JPEG, with its measures
  MediaProbe media_probe;        // the measures, with `source`.`sha256` of the file measured
  FileAnalyser video_frames;     // `frames`: objects with `data` (Base64 JPEG) and `timestamp_seconds`
};

// The PDF worker of this program (its runtime beside the executable); the media tools empty.
LocalProcessors pdf_only_processors();

}  // namespace kavro::intake
