#pragma once
// A free JSON value kept where a record is looked for and did not read as one: an entry of a
// store written by hand, by another program or before the record had its table. It is kept and
// answered as it is; the page declares it as any JSON value (not `unknown`, so that a union
// with the record it stands beside stays a union the page can narrow).
//
//     records::RecordOrJson<Entry> entry = ...;   // read: the record when it reads, else the value
#include <variant>

#include "records/json_value.hpp"

namespace kavro::records {

class AnyJson : public JsonValue {
 public:
  using JsonValue::JsonValue;
};

// The record R when the value reads as one; any other value as it is. Read in that order.
template <class R>
using RecordOrJson = std::variant<R, AnyJson>;

}  // namespace kavro::records
