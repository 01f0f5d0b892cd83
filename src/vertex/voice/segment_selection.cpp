/*
 * Decides where spoken text is cut. Both entry points decode the UTF-8 text into characters first,
 * so the offsets they take and return are indexes into that array and must come from the same
 * text. voice_fragment_select tries break kinds from best to worst within a window and returns the
 * offset for the next call; live_text_cut only finds how far a growing reply can be read. No state
 * is kept between calls.
 */
#include "vertex/voice/segment_selection.hpp"

#include "common/secret_detector.hpp"
#include "common/utf8.hpp"
#include "private_storage/sensitive_text.hpp"
#include "vertex/voice/scalar_text.hpp"

namespace kavro::vertex::voice {
namespace {

bool is_space(char32_t c) { return common::is_unicode_white_space(static_cast<std::int32_t>(c)); }

// The highest end in [lowest, highest] at which `before` holds for the character before it and
// the character at it is white space (`at_space`) or anything (`!at_space`).
template <typename Before>
std::optional<std::uint64_t> last_break(const std::u32string& chars, std::uint64_t highest, std::uint64_t lowest,
                                        Before before, bool space_after) {
  // Scans backwards, so the longest candidate wins. The end >= 1 test keeps chars[end - 1] in
  // range and stops the unsigned counter from wrapping when lowest is 0. chars[end] is read too
  // when space_after is set, so highest must then be below the size.
  for (std::uint64_t end = highest; end >= lowest && end >= 1; --end) {
    if (before(chars[end - 1]) && (!space_after || is_space(chars[end]))) return end;
  }
  return std::nullopt;
}

}  // namespace

bool is_sentence_mark(char32_t c) { return c == U'\n' || c == U'.' || c == U'!' || c == U'?' || c == U'\u2026'; }

bool is_clause_mark(char32_t c) { return c == U',' || c == U':' || c == U';'; }

std::expected<VoiceFragment, std::string> voice_fragment_select(std::string_view text, std::uint64_t offset) {
  const std::u32string chars = decode_scalars(text);
  const std::uint64_t n = chars.size();
  if (n > kLargestText || offset >= n) return std::unexpected(std::string(kFragmentOutOfBounds));
  std::uint64_t end = n;
  if (n > offset + kSegmentWindow) {
    const std::uint64_t window = offset + kSegmentWindow;  // below n, so chars[window] exists
    // With offset 0 and 1,000 characters, the ends tried are 640 down to 214. A clause mark is
    // considered only when no sentence mark fits anywhere in that range, even if the clause mark
    // would give a longer segment.
    auto found = last_break(chars, window, offset + kShortestSegment, is_sentence_mark, true);
    if (!found) found = last_break(chars, window, offset + kShortestSegment, is_clause_mark, true);
    // The lower limit of offset + 2 keeps a leading space, left there by a previous sentence
    // break, from becoming a segment of its own.
    if (!found) found = last_break(chars, window, offset + 2, is_space, false);
    end = found.value_or(window);
  }
  VoiceFragment fragment;
  fragment.text = encode_scalars(std::u32string_view(chars).substr(offset, end - offset));
  if (private_storage::contains_secret_like_text_extended(fragment.text) ||
      common::contains_secret_like_text(fragment.text)) {
    return std::unexpected(std::string(kSensitiveSegment));
  }
  fragment.next_offset = end;
  fragment.done = end == n;
  return fragment;
}

std::optional<std::uint64_t> live_text_cut(std::string_view text, std::uint64_t offset, bool complete) {
  const std::u32string chars = decode_scalars(text);
  const std::uint64_t n = chars.size();
  std::optional<std::uint64_t> end;
  // The n > offset test comes first because the unsigned subtraction would wrap for an offset past
  // the end.
  if (complete || (n > offset && n - offset > kLiveMargin)) {
    end = n;
  } else {
    // p runs from n - 1 down to offset + 1, so the mark at p - 1 is never before the offset. For
    // "Hola. Que" from 0, the mark is at 4, the space at 5 and the end is 6.
    for (std::uint64_t p = n; p-- > offset + 1;) {
      if (is_sentence_mark(chars[p - 1]) && is_space(chars[p])) {
        end = p + 1;
        break;
      }
    }
  }
  if (!end || *end <= offset) return std::nullopt;
  return end;
}

}  // namespace kavro::vertex::voice
