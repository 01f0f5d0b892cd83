#pragma once
// The elements of a JSON array read from a stream one at a time: each element's text is cut out
// as the bytes come (strings and their escapes followed, brackets counted), so what is held is
// one element and a piece of the stream, never the whole text. Every element must be an object:
// an export is an array of conversations. The element's own syntax is left to the JSON reader.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "history_import/byte_source.hpp"
#include "history_import/import_failure.hpp"

namespace kavro::history_import {

class JsonArrayStream {
 public:
  // `element_limit`: the most bytes one element may hold (ChatTooLarge beyond).
  JsonArrayStream(ByteSource& source, std::uint64_t element_limit);

  // The next element's text; nothing once the array and the text after it (whitespace only) are
  // read. Failures: OtherShape (the text is not an array, or holds something else than objects),
  // CutOff (the text ends first), InvalidJson (something else between the elements or after the
  // array), NotUtf8 (an element that is not UTF-8), ChatTooLarge, and the source's own.
  std::expected<std::optional<std::string>, ImportFailure> next();

 private:
  enum class Phase { Start, FirstElement, Element, AfterElement, Done };
  // The byte at the reading place, filling the buffer when it is used up; nothing at the end.
  std::expected<std::optional<char>, ImportFailure> peek();
  std::expected<std::optional<char>, ImportFailure> peek_after_whitespace();
  std::expected<std::string, ImportFailure> take_object();

  ByteSource& source_;
  std::uint64_t element_limit_;
  std::string buffer_;
  std::size_t at_ = 0;
  bool ended_ = false;
  Phase phase_ = Phase::Start;
};

}  // namespace kavro::history_import
