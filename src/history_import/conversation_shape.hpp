#pragma once
// The check of one conversation's text before anything of an export is written: that it reads as
// JSON by the rules the reading then applies (nesting within the readers' budget of 127 levels)
// and which export's shape it has (a `mapping` object: ChatGPT; a `chat_messages` array: Claude;
// of a member given twice, the last counts, as in the reading). Read by simdjson, which builds no
// value of its own per member, so the check costs a fraction of the reading; a text simdjson
// refuses is read as the reading reads it, so the check refuses exactly what the reading does.
#include <expected>
#include <memory>
#include <string>

#include "history_import/import_failure.hpp"
#include "history_import/imported_chat.hpp"

namespace kavro::history_import {

class ShapeReader {
 public:
  ShapeReader();
  ~ShapeReader();
  ShapeReader(const ShapeReader&) = delete;
  ShapeReader& operator=(const ShapeReader&) = delete;

  // The shape of `element` (one conversation's text; its capacity may grow by the reader's
  // padding). InvalidJson for a text that does not read or nests too deep, OtherShape for an
  // object of neither shape.
  std::expected<ExportFormat, ImportFailure> shape_of(std::string& element);

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;  // its buffers kept from one conversation to the next
};

}  // namespace kavro::history_import
