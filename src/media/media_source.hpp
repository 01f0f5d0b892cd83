#pragma once
// The audio or video input of the probe, frame sampling and mastering, opened the one way they
// all open it: resolved under the authorised folder, its folders pinned, the file opened and
// checked, and its demuxer named from its extension and first bytes. The tools then read it
// through the descriptor held here.
#include <expected>
#include <string>
#include <string_view>

#include "media/file_pins.hpp"

namespace kavro::media {

struct MediaSource {
  PinnedInput pinned;
  std::string format;  // the demuxer to force, as media_input_format names it

  int fd() const { return pinned.file.fd.get(); }
};

// Opens `relative` below the canonical `root` for `capability` ("audio_analysis" or
// "video_probe_temporal") and leaves it at its start. Errors: those of open_pinned_input with
// "MEDIA_INPUT_UNAVAILABLE", "MEDIA_METADATA_FAILED" and
// "MEDIA_REGULAR_FILE_SIZE_DENIED_MAX_500000000"; "MEDIA_HEADER_READ_FAILED" when its first 64
// bytes cannot be read; those of media_input_format; "MEDIA_SEEK_FAILED" when it cannot be
// rewound.
std::expected<MediaSource, std::string> open_media_source(const std::string& root, std::string_view relative,
                                                          std::string_view capability);

}  // namespace kavro::media
