/*
 * Walks a byte stream as a small state machine and cuts one object per call out of a top-level
 * JSON array. next() resumes from phase_, which outlives each call, and leaves every refill to
 * peek(), which shows the byte at at_ without consuming it. Whoever accepts a byte advances at_
 * itself. take_object() scans the buffer directly and copies each piece out before the next refill
 * overwrites it.
 */
#include "history_import/json_array_stream.hpp"

#include "common/utf8.hpp"

namespace kavro::history_import {
namespace {

constexpr std::size_t kChunk = 1 << 20;

// Exactly the four characters JSON allows between tokens; std::isspace would let form feeds and
// vertical tabs through as well.
bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

JsonArrayStream::JsonArrayStream(ByteSource& source, std::uint64_t element_limit)
    : source_(source), element_limit_(element_limit) {}

std::expected<std::optional<char>, ImportFailure> JsonArrayStream::peek() {
  if (at_ < buffer_.size()) return buffer_[at_];
  if (ended_) return std::nullopt;
  buffer_.resize(kChunk);
  auto got = source_.read(buffer_.data(), buffer_.size());
  if (!got) return std::unexpected(got.error());
  // Trimmed to what the source delivered, so that the unfilled tail of the chunk is never read as
  // text.
  buffer_.resize(*got);
  at_ = 0;
  // A read of zero bytes is the end, and ended_ keeps later calls from asking the source again.
  if (*got == 0) {
    ended_ = true;
    return std::nullopt;
  }
  return buffer_[0];
}

std::expected<std::optional<char>, ImportFailure> JsonArrayStream::peek_after_whitespace() {
  for (;;) {
    auto c = peek();
    if (!c || !*c || !is_whitespace(**c)) return c;
    ++at_;
  }
}

// The object starting at the reading place, whole: its bytes up to the brace that closes it.
std::expected<std::string, ImportFailure> JsonArrayStream::take_object() {
  std::string element;
  // These three live outside the loop because an object, a string or even an escape may run from
  // one buffer into the next. In {"a":[1,"}"]} the depth goes 1, 2, 1, 0: the brace inside the
  // string is passed over.
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (;;) {
    auto first = peek();
    if (!first) return std::unexpected(first.error());
    if (!*first) return std::unexpected(ImportFailure::CutOff);
    const std::size_t begin = at_;
    bool closed = false;
    for (; at_ < buffer_.size(); ++at_) {
      const char c = buffer_[at_];
      if (in_string) {
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          in_string = false;
        }
        continue;
      }
      if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        // Both kinds of bracket share one count; whether they pair up correctly is left to the
        // JSON reader.
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        ++at_;
        closed = true;
        break;
      }
    }
    // Checked before the copy, so the element held never passes the limit; one of exactly
    // element_limit_ bytes is accepted.
    if (element.size() + (at_ - begin) > element_limit_) return std::unexpected(ImportFailure::ChatTooLarge);
    element.append(buffer_, begin, at_ - begin);
    if (closed) break;
  }
  // Checked on the whole element, since a buffer may end in the middle of a character.
  if (!common::is_valid_utf8(element)) return std::unexpected(ImportFailure::NotUtf8);
  return element;
}

std::expected<std::optional<std::string>, ImportFailure> JsonArrayStream::next() {
  for (;;) {
    switch (phase_) {
      case Phase::Start: {
        auto c = peek();
        if (!c) return std::unexpected(c.error());
        // A byte-order mark before the text.
        if (*c && **c == '\xEF') {
          // Peeked one byte at a time because the source may deliver the mark in pieces.
          for (const char expected : {'\xEF', '\xBB', '\xBF'}) {
            auto b = peek();
            if (!b) return std::unexpected(b.error());
            if (!*b || **b != expected) return std::unexpected(ImportFailure::NotUtf8);
            ++at_;
          }
        }
        c = peek_after_whitespace();
        if (!c) return std::unexpected(c.error());
        if (!*c) return std::unexpected(ImportFailure::CutOff);
        if (**c != '[') return std::unexpected(ImportFailure::OtherShape);
        ++at_;
        phase_ = Phase::FirstElement;
        break;
      }
      case Phase::FirstElement:
      case Phase::Element: {
        auto c = peek_after_whitespace();
        if (!c) return std::unexpected(c.error());
        if (!*c) return std::unexpected(ImportFailure::CutOff);
        // Only here may the array close without an element: [] is empty, while the ] in [{},]
        // arrives in Phase::Element and is InvalidJson.
        if (**c == ']' && phase_ == Phase::FirstElement) {
          ++at_;
          phase_ = Phase::Done;
          break;
        }
        if (**c != '{') {
          if (**c == ']' || **c == ',') return std::unexpected(ImportFailure::InvalidJson);
          return std::unexpected(ImportFailure::OtherShape);
        }
        auto element = take_object();
        if (!element) return std::unexpected(element.error());
        phase_ = Phase::AfterElement;
        return std::optional<std::string>(std::move(*element));
      }
      case Phase::AfterElement: {
        auto c = peek_after_whitespace();
        if (!c) return std::unexpected(c.error());
        if (!*c) return std::unexpected(ImportFailure::CutOff);
        ++at_;
        if (**c == ',') {
          phase_ = Phase::Element;
        } else if (**c == ']') {
          phase_ = Phase::Done;
        } else {
          return std::unexpected(ImportFailure::InvalidJson);
        }
        break;
      }
      case Phase::Done: {
        auto c = peek_after_whitespace();
        if (!c) return std::unexpected(c.error());
        if (*c) return std::unexpected(ImportFailure::InvalidJson);
        // The phase stays Done, so a further call gives nothing again.
        return std::optional<std::string>();
      }
    }
  }
}

}  // namespace kavro::history_import
