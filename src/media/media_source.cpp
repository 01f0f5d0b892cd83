/*
 * Opens and pins the input first, then reads its first bytes through that same descriptor to
 * choose the demuxer, so the format describes the file that was checked.
 */
#include "media/media_source.hpp"

#include "common/fail.hpp"
#include "common/try.hpp"
#include "media/media_codes.hpp"
#include "media/tool_arguments.hpp"

namespace kavro::media {
namespace {

using common::fail;

constexpr InputCodes kMediaInputCodes{code::kInputUnavailable, code::kMetadataFailed, code::kSizeDenied};
// Covers the longest signature media_input_format tests, which is the 12 bytes of RIFF, a size and
// WAVE.
constexpr std::size_t kSignatureBytes = 64;

}  // namespace

std::expected<MediaSource, std::string> open_media_source(const std::string& root, std::string_view relative,
                                                          std::string_view capability) {
  auto pinned = KAVRO_TRY(open_pinned_input(root, relative, kMediaInputMaxBytes, kMediaInputCodes));
  auto header = read_header(pinned.file.fd.get(), kSignatureBytes);
  // Two failures are told apart here: the bytes could not be read, or the descriptor could not be
  // positioned.
  if (!header) return fail(header.error() == HeaderError::Read ? code::kHeaderReadFailed : code::kSeekFailed);
  auto format = KAVRO_TRY(media_input_format(relative, *header, capability));
  return MediaSource{std::move(pinned), std::move(format)};
}

}  // namespace kavro::media
