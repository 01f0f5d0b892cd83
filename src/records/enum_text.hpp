#pragma once
// A stored code whose known values form an enumeration (records/enum.hpp), and whose stored
// text may still be one the program does not know: a status read from a journal written
// elsewhere, or by an older or newer program. Such a text is kept as read and written back
// unchanged; it equals no variant, so code decides only on the variants.
//
//     KAVRO_ENUM(Colour, RED, GREEN);
//     records::EnumText<Colour> colour = Colour::RED;
//     if (colour == Colour::RED) ...               // false for any text outside the variants
//     colour.text();                               // "RED", or the text as read
//
// As a record field it is read and written exactly as a std::string field (the same failure
// texts); the codec is in records/record_table.hpp.
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include "records/enum.hpp"

namespace kavro::records {

template <Enumeration E>
class EnumText {
 public:
  using Enum = E;

  constexpr EnumText() = default;  // the first variant
  constexpr EnumText(E value) : value_(value) {}  // NOLINT: a variant is its own stored text

  // The variant named `text` (case-sensitive), or the text kept as an unknown one.
  static EnumText from_text(std::string_view text) {
    if (auto known = enum_from_name<E>(text)) return EnumText(*known);
    EnumText unknown;
    unknown.other_ = std::string(text);
    return unknown;
  }

  // The variant, or nothing for a text outside them.
  std::optional<E> known() const { return other_ ? std::nullopt : std::optional<E>(value_); }
  // The stored text: the variant's name, or the text as read.
  std::string_view text() const { return other_ ? std::string_view(*other_) : enum_name(value_); }

  // Whether this is one of the given variants.
  template <class... Es>
    requires(std::same_as<Es, E> && ...)
  bool is_any_of(Es... values) const {
    return !other_ && ((value_ == values) || ...);
  }

  bool operator==(const EnumText&) const = default;
  bool operator==(E value) const { return !other_ && value_ == value; }

 private:
  E value_{};
  std::optional<std::string> other_;  // the text of a value outside the variants
};

}  // namespace kavro::records
