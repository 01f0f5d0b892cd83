#pragma once
// Enumerations written and read by the names of their variants.
//
// Declare one in a header with a single line; the variants' names are their identifiers:
//
//     KAVRO_ENUM(Mode, Ask, Automatic, FullControl);
//
// A field of that type is then written as "Ask" and read from "Ask" or {"Ask":null}; a name
// that is not a C++ identifier needs the long form next to its own `enum class`:
//
//     inline const records::EnumInfo& enum_info(std::type_identity<Weird>) {
//       static constexpr std::string_view names[] = {"a-b", "c.d"};
//       static constexpr records::EnumInfo info{"Weird", names};
//       return info;
//     }
//
// The variants are numbered from 0 in declared order, which is also the order in which the
// failure texts list them. A JSON value is never made from a variant's number: building one
// from a variant, or comparing one with a variant, does not compile (write enum_name).
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace kavro::records {

struct EnumInfo {
  std::string_view name;                       // the enumeration's name
  std::span<const std::string_view> variants;  // the variants' names in declared order
};

template <class E>
concept Enumeration = std::is_enum_v<E> && requires {
  { enum_info(std::type_identity<E>{}) } -> std::same_as<const EnumInfo&>;
};

// The name of a variant.
template <Enumeration E>
std::string_view enum_name(E value) {
  const auto& variants = enum_info(std::type_identity<E>{}).variants;
  const auto index = static_cast<std::size_t>(value);
  return index < variants.size() ? variants[index] : std::string_view{};
}

// The variant with exactly this name (case-sensitive), if any.
template <Enumeration E>
std::optional<E> enum_from_name(std::string_view name) {
  const auto& variants = enum_info(std::type_identity<E>{}).variants;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (variants[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

namespace detail {

constexpr bool is_name_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\\'; }

constexpr std::size_t count_enum_names(std::string_view list) {
  std::size_t count = 1;
  for (const char c : list) count += c == ',' ? 1 : 0;
  return count;
}

// Splits the stringised variant list "A, B, C" into its names.
template <std::size_t N>
constexpr std::array<std::string_view, N> split_enum_names(std::string_view list) {
  std::array<std::string_view, N> names{};
  std::size_t start = 0;
  for (std::size_t i = 0; i < N; ++i) {
    std::size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    std::size_t first = start;
    std::size_t last = end;
    while (first < last && is_name_space(list[first])) ++first;
    while (last > first && is_name_space(list[last - 1])) --last;
    names[i] = list.substr(first, last - first);
    start = end + 1;
  }
  return names;
}

}  // namespace detail
}  // namespace kavro::records

// Declares `enum class Name` with the given variants and the names they are written as, and
// refuses nlohmann's conversion of the variant to and from its number.
#define KAVRO_ENUM(Name, ...)                                                                    \
  enum class Name : std::uint8_t { __VA_ARGS__ };                                                \
  inline const ::kavro::records::EnumInfo& enum_info(std::type_identity<Name>) {                 \
    static constexpr auto names = ::kavro::records::detail::split_enum_names<                    \
        ::kavro::records::detail::count_enum_names(#__VA_ARGS__)>(#__VA_ARGS__);                 \
    static constexpr ::kavro::records::EnumInfo info{#Name, names};                              \
    return info;                                                                                 \
  }                                                                                              \
  template <class Json>                                                                          \
  void to_json(Json&, Name) = delete;                                                            \
  template <class Json>                                                                          \
  void from_json(const Json&, Name&) = delete;                                                   \
  static_assert(true)
