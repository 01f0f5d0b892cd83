#include "intake/local_processors.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "media/frame_sampling.hpp"
#include "media/image_preparation.hpp"
#include "media/probe.hpp"
#include "pdf_processing/text_extraction.hpp"

namespace kavro::intake {
namespace {

using Analysis = std::expected<nlohmann::json, std::string>;

// The analysers read the flag only; an absent one never stops them.
const std::atomic<bool>& flag_of(const common::CancelFlag& cancel) {
  static const std::atomic<bool> never(false);
  return cancel ? *cancel : never;
}

}  // namespace

LocalProcessors local_processors() {
  LocalProcessors processors;
  processors.pdf_text = [](const std::string& root, std::string_view name, const common::CancelFlag& cancel,
                           std::string_view sha256) -> Analysis {
    return pdf_processing::pdf_extract_pinned(pdf_processing::pdf_runtime_from_process(), root, name, flag_of(cancel),
                                              std::optional<std::string>(std::string(sha256)));
  };
  processors.image_reduction = [](const std::string& root, std::string_view name, const common::CancelFlag& cancel,
                                  std::string_view sha256) -> Analysis {
    return media::normalize_image_for_model(root, name, flag_of(cancel), sha256);
  };
  processors.media_probe = [](const std::string& root, std::string_view name, std::string_view profile,
                              const common::CancelFlag& cancel, std::string_view sha256) -> Analysis {
    return media::probe_media(root, name, profile, flag_of(cancel), std::optional<std::string>(std::string(sha256)));
  };
  processors.video_frames = [](const std::string& root, std::string_view name, const common::CancelFlag& cancel,
                               std::string_view sha256) -> Analysis {
    return media::extract_video_frames(root, name, flag_of(cancel), sha256);
  };
  return processors;
}

}  // namespace kavro::intake
