#include "common/unicode_case.hpp"

#include <unicode/casemap.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kavro::common {
namespace {

// ASCII text is lowered byte by byte; ICU sees only the stretches that hold other bytes.
// A stretch handed to ICU starts and ends at an ASCII white-space byte (or an end of the
// text). White space is neither cased nor case-ignorable, so no case-mapping context (the
// final sigma rule) reaches across it, and lowering stretch by stretch gives exactly the
// mapping of the whole text.

// Non-ASCII stretches closer together than this are lowered in one ICU call.
constexpr std::size_t kMergeDistance = 64;
// The largest stretch given to one ICU call (its lengths are 32-bit).
constexpr std::size_t kMaxIcuSpan = std::size_t{1} << 30;

bool is_context_break(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Position of the first byte >= 0x80 in [from, to), or `to`.
std::size_t find_non_ascii(std::string_view text, std::size_t from, std::size_t to) {
  const char* data = text.data();
  std::size_t i = from;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  while (i + 8 <= to) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    if (word & kHighBits) break;
    i += 8;
  }
  while (i < to && static_cast<unsigned char>(data[i]) < 0x80) ++i;
  return i;
}

void lower_ascii(const char* in, std::size_t length, char* out) {
  for (std::size_t i = 0; i < length; ++i) {
    const char c = in[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  }
}

// End of the stretch that holds the non-ASCII byte at `pos`: the first context break after it
// that is not followed within kMergeDistance bytes by another non-ASCII byte; or the text end.
std::size_t stretch_end(std::string_view text, std::size_t pos) {
  const std::size_t n = text.size();
  std::size_t k = pos;
  for (;;) {
    while (k < n && !is_context_break(text[k])) ++k;
    if (k == n) return n;
    const std::size_t probe_end = std::min(n, k + kMergeDistance);
    const std::size_t next = find_non_ascii(text, k, probe_end);
    if (next == probe_end) return k;
    k = next;
  }
}

// Start of a piece of at most kMaxIcuSpan bytes of [from, to): cut after the last context
// break, else at a code point boundary.
std::size_t piece_end(std::string_view text, std::size_t from, std::size_t to) {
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
  explicit Output(std::size_t capacity) { resize(capacity); }
  char* cursor() { return buffer_.data() + used_; }
  std::size_t room() const { return buffer_.size() - used_; }
  void advance(std::size_t count) { used_ += count; }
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

// Lowers `piece` with ICU into `out`; `input_after` bytes of input follow it.
void lower_with_icu(std::string_view piece, Output& out, std::size_t input_after) {
  const auto length = static_cast<std::int32_t>(piece.size());
  UErrorCode status = U_ZERO_ERROR;
  auto capacity = static_cast<std::int32_t>(std::min<std::size_t>(out.room(), INT32_MAX));
  std::int32_t written = icu::CaseMap::utf8ToLower("", 0, piece.data(), length, out.cursor(),
                                                   capacity, nullptr, status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.ensure_room(static_cast<std::size_t>(written), input_after);
    status = U_ZERO_ERROR;
    capacity = static_cast<std::int32_t>(std::min<std::size_t>(out.room(), INT32_MAX));
    written = icu::CaseMap::utf8ToLower("", 0, piece.data(), length, out.cursor(), capacity,
                                        nullptr, status);
  }
  if (U_FAILURE(status)) {
    // Not reached with valid arguments; keep the bytes rather than lose text.
    out.ensure_room(piece.size(), input_after);
    std::memcpy(out.cursor(), piece.data(), piece.size());
    written = length;
  }
  out.advance(static_cast<std::size_t>(written));
  // The ASCII bytes after the piece are copied without a check: keep room for the rest.
  out.ensure_room(0, input_after);
}

}  // namespace

std::string lower_case_unicode(std::string_view text) {
  const std::size_t n = text.size();
  Output out(n);
  std::size_t in = 0;
  while (in < n) {
    const std::size_t non_ascii = find_non_ascii(text, in, n);
    // The ICU stretch begins after the last context break before the non-ASCII byte.
    std::size_t start = non_ascii;
    if (non_ascii < n) {
      while (start > in && !is_context_break(text[start - 1])) --start;
    }
    lower_ascii(text.data() + in, start - in, out.cursor());
    out.advance(start - in);
    if (non_ascii == n) break;
    const std::size_t end = stretch_end(text, non_ascii);
    for (std::size_t from = start; from < end;) {
      const std::size_t to = piece_end(text, from, end);
      lower_with_icu(text.substr(from, to - from), out, n - to);
      from = to;
    }
    in = end;
  }
  return std::move(out).take();
}

}  // namespace kavro::common
