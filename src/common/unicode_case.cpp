#include "common/unicode_case.hpp"

#include <unicode/casemap.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <unicode/utf16.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kavro::common {
namespace {

// ASCII and the Latin-1 letters (U+0080 to U+00FF, two bytes in UTF-8) are lowered here, by
// their fixed rules; ICU sees only the stretches that hold other characters. A stretch handed
// to ICU starts and ends at an ASCII white-space byte (or an end of the text). White space is
// neither cased nor case-ignorable, so no case-mapping context (the final sigma rule, the only
// context of the root locale) reaches across it, and lowering stretch by stretch gives exactly
// the mapping of the whole text.

// Stretches for ICU closer together than this are lowered in one ICU call.
constexpr std::size_t kMergeDistance = 64;
// The largest stretch given to one ICU call (its lengths are 32-bit).
constexpr std::size_t kMaxIcuSpan = std::size_t{1} << 30;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

bool is_context_break(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Eight ASCII bytes with A-Z lowered, without a branch per byte.
std::uint64_t lower_ascii_word(std::uint64_t word) {
  const std::uint64_t at_least_a = word + 0x3f3f3f3f3f3f3f3full;  // high bit when >= 'A'
  const std::uint64_t above_z = word + 0x2525252525252525ull;     // high bit when > 'Z'
  const std::uint64_t upper = at_least_a & ~above_z & kHighBits;
  return word | (upper >> 2);
}

// Lowers text[from...] into `out` while it is ASCII or Latin-1 in two-byte form, and returns
// where it stopped: the text's end or the first byte of another character (or an ill-formed
// one). Each byte gives one byte.
std::size_t lower_simple(std::string_view text, std::size_t from, char* out) {
  const char* data = text.data();
  const std::size_t n = text.size();
  std::size_t i = from;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      if ((word & kHighBits) == 0) {
        word = lower_ascii_word(word);
        std::memcpy(out + (i - from), &word, 8);
        i += 8;
        continue;
      }
    }
    const auto lead = static_cast<unsigned char>(data[i]);
    if (lead < 0x80) {
      out[i - from] = (lead >= 'A' && lead <= 'Z') ? static_cast<char>(lead + 0x20) : data[i];
      ++i;
      continue;
    }
    if ((lead == 0xC2 || lead == 0xC3) && i + 1 < n) {
      const auto trail = static_cast<unsigned char>(data[i + 1]);
      if ((trail & 0xC0) == 0x80) {
        // U+00C0 to U+00DE, except U+00D7, lower to U+00E0 to U+00FE; the rest keep their form.
        const bool upper = lead == 0xC3 && is_capital_latin1_trail(trail);
        out[i - from] = data[i];
        out[i - from + 1] = static_cast<char>(upper ? trail + 0x20 : trail);
        i += 2;
        continue;
      }
    }
    break;
  }
  return i;
}

// Position of the first byte of [from, to) that lower_simple does not take, or `to`.
std::size_t find_other(std::string_view text, std::size_t from, std::size_t to) {
  std::size_t i = from;
  while (i < to) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
    } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      i += 2;
    } else {
      return i;
    }
  }
  return to;
}

// End of the ICU stretch that holds the character at `pos`: the first context break after it
// that is not followed within kMergeDistance bytes by another such character; or the end.
std::size_t stretch_end(std::string_view text, std::size_t pos) {
  const std::size_t n = text.size();
  std::size_t k = pos;
  for (;;) {
    while (k < n && !is_context_break(text[k])) ++k;
    if (k == n) return n;
    const std::size_t probe_end = std::min(n, k + kMergeDistance);
    const std::size_t next = find_other(text, k, probe_end);
    if (next >= probe_end) return k;
    k = next;
  }
}

// End of a chunk of at most kMaxIcuSpan bytes of [from, to): after the last context break,
// else at a code point boundary.
std::size_t chunk_end(std::string_view text, std::size_t from, std::size_t to) {
  if (to - from <= kMaxIcuSpan) return to;
  std::size_t cut = from + kMaxIcuSpan;
  for (std::size_t k = cut; k > from + kMaxIcuSpan / 2; --k) {
    if (is_context_break(text[k - 1])) return k;
  }
  while (cut > from && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// The lowered copy: one buffer of the text's length. Characters whose lower case is longer in
// UTF-8 (U+0130 and a few others; at most 3/2 of their length) make it grow, once, to a size
// that the rest of the text cannot exceed.
class Output {
 public:
  // Writes over `buffer`, keeping its room.
  Output(std::string buffer, std::size_t capacity) : buffer_(std::move(buffer)) { resize(capacity); }
  char* cursor() { return buffer_.data() + used_; }
  std::size_t room() const { return buffer_.size() - used_; }
  void advance(std::size_t count) { used_ += count; }
  void rewind(std::size_t count) { used_ -= count; }
  // Makes sure `now` more bytes fit, and then `input_after` more bytes of input, lowered.
  void ensure_room(std::size_t now, std::size_t input_after) {
    if (room() >= now + input_after) return;
    resize(used_ + now + input_after + input_after / 2 + 16);
  }
  std::string take() && {
    buffer_.resize(used_);
    return std::move(buffer_);
  }

 private:
  // Bytes beyond `used_` are written before they are read.
  void resize(std::size_t size) {
    buffer_.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
  }

  std::string buffer_;
  std::size_t used_ = 0;
};

// Lowers `chunk` with ICU into `out`; `input_after` bytes of input follow it.
void lower_with_icu(std::string_view chunk, Output& out, std::size_t input_after) {
  const auto length = static_cast<std::int32_t>(chunk.size());
  UErrorCode status = U_ZERO_ERROR;
  auto capacity = static_cast<std::int32_t>(std::min<std::size_t>(out.room(), INT32_MAX));
  std::int32_t written = icu::CaseMap::utf8ToLower("", 0, chunk.data(), length, out.cursor(),
                                                   capacity, nullptr, status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.ensure_room(static_cast<std::size_t>(written), input_after);
    status = U_ZERO_ERROR;
    capacity = static_cast<std::int32_t>(std::min<std::size_t>(out.room(), INT32_MAX));
    written = icu::CaseMap::utf8ToLower("", 0, chunk.data(), length, out.cursor(), capacity,
                                        nullptr, status);
  }
  if (U_FAILURE(status)) {
    // Not reached with valid arguments; keep the bytes rather than lose text.
    out.ensure_room(chunk.size(), input_after);
    std::memcpy(out.cursor(), chunk.data(), chunk.size());
    written = length;
  }
  out.advance(static_cast<std::size_t>(written));
  // The ASCII bytes after the chunk are copied without a check: keep room for the rest.
  out.ensure_room(0, input_after);
}

}  // namespace

std::string lower_case_unicode(std::string_view text) {
  std::string lowered;
  lower_case_unicode_into(text, lowered);
  return lowered;
}

void lower_case_unicode_into(std::string_view text, std::string& lowered) {
  const std::size_t n = text.size();
  Output out(std::move(lowered), n);
  std::size_t in = 0;
  while (in < n) {
    // Room for the rest of the input is kept, and lower_simple writes a byte per byte.
    const std::size_t stop = lower_simple(text, in, out.cursor());
    out.advance(stop - in);
    if (stop == n) break;
    // The ICU stretch begins after the last context break before `stop`; what lower_simple
    // wrote of it is taken back.
    std::size_t start = stop;
    while (start > in && !is_context_break(text[start - 1])) --start;
    out.rewind(stop - start);
    const std::size_t end = stretch_end(text, stop);
    for (std::size_t from = start; from < end;) {
      const std::size_t to = chunk_end(text, from, end);
      lower_with_icu(text.substr(from, to - from), out, n - to);
      from = to;
    }
    in = end;
  }
  lowered = std::move(out).take();
}

std::string upper_case_first(std::string_view text) {
  if (text.empty()) return std::string(text);
  const auto* input = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t first_end = 0;
  UChar32 first = 0;
  U8_NEXT(input, first_end, static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 4)), first);
  if (first < 0) first = 0xFFFD;
  UChar source[2] = {0, 0};
  std::int32_t source_length = 0;
  UBool error = false;
  U16_APPEND(source, source_length, 2, static_cast<UChar32>(first), error);
  UChar upper[16];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t upper_length = u_strToUpper(upper, 16, source, source_length, "", &status);
  if (U_FAILURE(status) || error) return std::string(text);
  char bytes[64];
  std::int32_t byte_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(bytes, sizeof bytes, &byte_length, upper, upper_length, &status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out(bytes, static_cast<std::size_t>(byte_length));
  out.append(text.substr(static_cast<std::size_t>(first_end)));
  return out;
}

}  // namespace kavro::common
