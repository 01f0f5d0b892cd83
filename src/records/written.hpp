#pragma once
// The compact text a record was written as, kept with the record's type: what an owner hands on
// whole when the record itself stays under its lock (the conversation store answered as it is
// kept). Only a record's own writer makes one, so the text always has the record's fields.
#include <cstddef>
#include <expected>
#include <string>
#include <utility>

#include "records/record.hpp"

namespace kavro::records {

template <Record R>
class Written {
 public:
  // The record's compact text, keys in declared order; `reserve` bytes are set aside first.
  static std::expected<Written, std::string> of(const R& record, std::size_t reserve = 128) {
    Written written;
    written.text_ = KAVRO_TRY(to_json_string(record, reserve));
    return written;
  }

  const std::string& text() const& { return text_; }
  std::string text() && { return std::move(text_); }

 private:
  Written() = default;
  std::string text_;
};

}  // namespace kavro::records
