#pragma once
// The names of the generated-media store: which chat ids name a folder, which media ids name an
// item, and the four formats with their extensions, in the order readers try them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::vertex::media_gen {

struct MediaFormat {
  std::string_view mime;
  std::string_view extension;
};

// In the order readers try the extensions of one media id.
inline constexpr std::array<MediaFormat, 4> kMediaFormats{{
    {"image/png", "png"},
    {"image/jpeg", "jpg"},
    {"image/webp", "webp"},
    {"video/mp4", "mp4"},
}};

inline constexpr std::string_view kMediaFolderName = "media";
inline constexpr std::string_view kMediaIdPrefix = "media-";
inline constexpr std::string_view kImageKind = "image";
inline constexpr std::string_view kVideoKind = "video";

// The format of exactly `mime`; none for any other text ("image/jpg" included).
std::optional<MediaFormat> media_format_of(std::string_view mime);

// "video" when `mime` begins with "video/", else "image".
std::string_view media_kind_of(std::string_view mime);

// 1 to 100 bytes of ASCII letters, digits, "-", "." and "_", and neither "." nor "..": a chat id
// that names one folder inside the media folder.
bool is_media_chat_id(std::string_view chat);

// 6 to 40 bytes beginning "media-", of ASCII letters, digits and "-" only.
bool is_media_id(std::string_view media);

// "media-{ms}-{n}".
std::string make_media_id(std::uint64_t unix_ms, std::uint64_t sequence);

}  // namespace kavro::vertex::media_gen
