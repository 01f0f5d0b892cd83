/*
 * Pure string rules deciding which texts may serve as chat ids, media ids and MIME types, plus the
 * builder of new media ids.
 */
#include "vertex/media_gen/media_names.hpp"

#include <fmt/format.h>

namespace kavro::vertex::media_gen {
namespace {

constexpr std::size_t kChatIdMaxBytes = 100;
constexpr std::size_t kMediaIdMinBytes = 6;
constexpr std::size_t kMediaIdMaxBytes = 40;

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::optional<MediaFormat> media_format_of(std::string_view mime) {
  for (const MediaFormat& format : kMediaFormats) {
    if (format.mime == mime) return format;
  }
  return std::nullopt;
}

std::string_view media_kind_of(std::string_view mime) { return mime.starts_with("video/") ? kVideoKind : kImageKind; }

bool is_media_chat_id(std::string_view chat) {
  // "." and ".." consist of allowed characters, so they must be excluded by name.
  if (chat.empty() || chat.size() > kChatIdMaxBytes || chat == "." || chat == "..") return false;
  for (char c : chat) {
    if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

bool is_media_id(std::string_view media) {
  // The prefix counts toward the length: 40 bytes leave 34 after "media-".
  if (media.size() < kMediaIdMinBytes || media.size() > kMediaIdMaxBytes || !media.starts_with(kMediaIdPrefix)) {
    return false;
  }
  for (char c : media) {
    if (!is_ascii_alnum(c) && c != '-') return false;
  }
  return true;
}

// For 1700000000000 and 3 this gives "media-1700000000000-3"; ids made in the same millisecond
// differ only by the sequence.
std::string make_media_id(std::uint64_t unix_ms, std::uint64_t sequence) {
  return fmt::format("{}{}-{}", kMediaIdPrefix, unix_ms, sequence);
}

}  // namespace kavro::vertex::media_gen
