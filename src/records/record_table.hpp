#pragma once
// Declaring records: the field table and the codecs behind each field type. Include this
// only in the .cpp file that defines a record's table (see records/record.hpp for the
// example); it brings in the full JSON header and the templates.
#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/any_json.hpp"
#include "records/conversation_messages.hpp"
#include "records/enum.hpp"
#include "records/enum_text.hpp"
#include "records/json_reader.hpp"
#include "records/json_text_value.hpp"
#include "records/json_value.hpp"
#include "records/json_writer.hpp"
#include "records/page_type.hpp"
#include "records/record.hpp"

namespace kavro::records {

// The nesting budget and first failure of a conversion between records and JSON values.
struct ValueContext {
  explicit ValueContext(int enclosing_levels) : remaining(kDepthBudget - enclosing_levels) {}
  int remaining;
  std::string error;
  bool fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }
  bool enter() {
    if (remaining <= 1) return fail(std::string(kRecursionLimitExceeded));
    --remaining;
    return true;
  }
  void leave() { ++remaining; }
  // Checks that `value` fits in the remaining budget.
  bool check_depth(const nlohmann::json& value);
};

// How one field type is written and read; one static instance per type.
struct Codec {
  bool (*write)(const void* field, JsonWriter& writer);
  bool (*to_value)(const void* field, nlohmann::json& out, ValueContext& context);
  bool (*read_text)(void* field, JsonReader& reader);
  // `take`: the value may be moved from.
  bool (*read_value)(void* field, nlohmann::json& value, bool take, ValueContext& context);
  // The type the page declares for it (records/page_type.hpp).
  std::string (*page_type)(PageTypes& types) = nullptr;
};

// required: must be present; defaulted: may be left out of both forms; optional: a
// std::optional that may be left out of the object form only; omitted_when_absent: a
// std::optional whose key is not written at all when it is absent (and may be left out);
// object_only: like omitted_when_absent, with no place in the array form.
enum class Presence : std::uint8_t { required, defaulted, optional, omitted_when_absent, object_only };
enum class UndeclaredKeys : std::uint8_t { refuse, skip, keep };

using Metadata = std::map<std::string, JsonValue>;

struct FieldSpec {
  std::string_view key;
  Presence presence;
  void* (*member)(void* record);
  const Codec* codec;
  bool (*absent)(const void* field) = nullptr;  // set for omitted_when_absent
};

struct Undeclared {
  UndeclaredKeys policy;
  Metadata* (*metadata)(void* record) = nullptr;
};
inline constexpr Undeclared refuse_undeclared{UndeclaredKeys::refuse};
inline constexpr Undeclared skip_undeclared{UndeclaredKeys::skip};

// The table of one record: its name, its fields in declared order and its policy for keys it
// does not declare.
class RecordTable {
 public:
  RecordTable(std::string_view name, Undeclared undeclared, std::initializer_list<FieldSpec> fields);

  std::string_view name() const { return name_; }
  UndeclaredKeys undeclared_keys() const { return undeclared_.policy; }
  const std::vector<FieldSpec>& fields() const { return fields_; }
  std::optional<std::size_t> find(std::string_view key) const;

  // Used by the conversions (records/record.cpp).
  bool write(const void* record, JsonWriter& writer) const;  // in the order the writer asks for
  bool to_value(const void* record, nlohmann::json& out, ValueContext& context) const;
  bool read_text(void* record, JsonReader& reader) const;
  bool read_value(void* record, nlohmann::json& value, bool take, ValueContext& context) const;

 private:
  bool write_sorted(const void* record, JsonWriter& writer) const;

  std::string_view name_;
  Undeclared undeclared_;
  std::vector<FieldSpec> fields_;
  std::size_t array_fields_ = 0;  // the fields of the array form: all but the object-only ones
  std::vector<std::string_view> keys_;
  std::vector<std::string> written_keys_;  // "key": as written before each value
  std::vector<std::size_t> sorted_fields_;  // field positions in ascending byte order of the keys
  std::string expected_;                   // struct Name
  std::string expected_length_;            // struct Name with N elements
};

// --- codecs of the scalar types (records/codecs.cpp) ---------------------------------------
namespace codecs {
extern const Codec text;
extern const Codec boolean;
extern const Codec u8;
extern const Codec u16;
extern const Codec u32;
extern const Codec u64;
extern const Codec i32;
extern const Codec i64;
extern const Codec f64;
extern const Codec path;
extern const Codec json_value;
extern const Codec boxed_json_value;
extern const Codec text_json_value;
extern const Codec any_json;

// Enumerations: `index` is the variant's position.
bool write_enum(const EnumInfo& info, std::size_t index, JsonWriter& writer);
bool read_enum_text(const EnumInfo& info, JsonReader& reader, std::size_t& index);
bool read_enum_value(const EnumInfo& info, const nlohmann::json& value, ValueContext& context, std::size_t& index);
// The union of an enumeration's names, as the page declares it.
std::string page_enum_type(const EnumInfo& info);
}  // namespace codecs

// The page's type of a field type; "unknown" for a codec that declares none.
inline std::string page_type_of(const Codec& codec, PageTypes& types) {
  return codec.page_type != nullptr ? codec.page_type(types) : "unknown";
}

template <class T>
const Codec& codec_of();

namespace detail {

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
// A type read and written as a std::optional of its `value_type` (it declares `optional_like`).
template <class T>
  requires requires { typename T::optional_like; }
struct IsOptional<T> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsEnumText : std::false_type {};
template <class E> struct IsEnumText<EnumText<E>> : std::true_type {};
template <class T> struct IsVariant : std::false_type {};
template <class... Ts> struct IsVariant<std::variant<Ts...>> : std::true_type {};
template <class T> struct IsTextMap : std::false_type {};
template <class T> struct IsTextMap<std::map<std::string, T>> : std::true_type {};
template <class T> struct IsTextMap<std::unordered_map<std::string, T>> : std::true_type {};

// "invalid type: <what the value is>, expected <expected>".
std::string invalid_type_of(const nlohmann::json& json, std::string_view expected);

template <class T>
struct OptionalCodec {
  using Inner = typename T::value_type;
  static bool write(const void* field, JsonWriter& writer) {
    const auto& value = *static_cast<const T*>(field);
    if (!value) {
      writer.null();
      return true;
    }
    return codec_of<Inner>().write(&*value, writer);
  }
  static bool to_value(const void* field, nlohmann::json& out, ValueContext& context) {
    const auto& value = *static_cast<const T*>(field);
    if (!value) {
      out = nullptr;
      return true;
    }
    return codec_of<Inner>().to_value(&*value, out, context);
  }
  static bool read_text(void* field, JsonReader& reader) {
    auto& value = *static_cast<T*>(field);
    bool was_null = false;
    if (!reader.read_null(was_null)) return false;
    if (was_null) {
      value.reset();
      return true;
    }
    return codec_of<Inner>().read_text(&value.emplace(), reader);
  }
  static bool read_value(void* field, nlohmann::json& json, bool take, ValueContext& context) {
    auto& value = *static_cast<T*>(field);
    if (json.is_null()) {
      value.reset();
      return true;
    }
    return codec_of<Inner>().read_value(&value.emplace(), json, take, context);
  }
  static std::string page_type(PageTypes& types) { return page_type_of(codec_of<Inner>(), types) + " | null"; }
  static constexpr Codec codec{&write, &to_value, &read_text, &read_value, &page_type};
};

template <class T>
struct ListCodec {
  using Element = typename T::value_type;
  static bool write(const void* field, JsonWriter& writer) {
    const auto& list = *static_cast<const T*>(field);
    if (!writer.open('[')) return false;
    const Codec& element = codec_of<Element>();
    bool first = true;
    for (const auto& item : list) {
      if (!first) writer.raw(',');
      first = false;
      if (!element.write(&item, writer)) return false;
    }
    writer.close(']');
    return true;
  }
  static bool to_value(const void* field, nlohmann::json& out, ValueContext& context) {
    const auto& list = *static_cast<const T*>(field);
    if (!context.enter()) return false;
    out = nlohmann::json::array();
    auto& array = out.get_ref<nlohmann::json::array_t&>();
    array.reserve(list.size());
    const Codec& element = codec_of<Element>();
    for (const auto& item : list) {
      if (!element.to_value(&item, array.emplace_back(), context)) return false;
    }
    context.leave();
    return true;
  }
  static bool read_text(void* field, JsonReader& reader) {
    auto& list = *static_cast<T*>(field);
    list.clear();
    if (!reader.begin_array("a sequence")) return false;
    const Codec& element = codec_of<Element>();
    bool first = true;
    bool has = false;
    while (reader.next_element(first, has) && has) {
      if (!element.read_text(&list.emplace_back(), reader)) return false;
    }
    return reader.ok() && reader.end_array();
  }
  static bool read_value(void* field, nlohmann::json& json, bool take, ValueContext& context) {
    auto& list = *static_cast<T*>(field);
    list.clear();
    if (!json.is_array()) return context.fail(invalid_type_of(json, "a sequence"));
    if (!context.enter()) return false;
    auto& array = json.get_ref<nlohmann::json::array_t&>();
    list.reserve(array.size());
    const Codec& element = codec_of<Element>();
    for (auto& item : array) {
      if (!element.read_value(&list.emplace_back(), item, take, context)) return false;
    }
    context.leave();
    return true;
  }
  static std::string page_type(PageTypes& types) { return "Array<" + page_type_of(codec_of<Element>(), types) + ">"; }
  static constexpr Codec codec{&write, &to_value, &read_text, &read_value, &page_type};
};

template <class T>
struct MapCodec {
  using Value = typename T::mapped_type;
  static constexpr bool kOrdered = !std::is_same_v<T, std::unordered_map<std::string, Value>>;

  static bool write_entry(const std::string& key, const Value& value, bool first, JsonWriter& writer) {
    if (!first) writer.raw(',');
    if (!writer.string(key)) return false;
    writer.raw(':');
    return codec_of<Value>().write(&value, writer);
  }
  static bool write(const void* field, JsonWriter& writer) {
    const auto& map = *static_cast<const T*>(field);
    if (!writer.open('{')) return false;
    bool first = true;
    if constexpr (kOrdered) {
      for (const auto& [key, value] : map) {
        if (!write_entry(key, value, first, writer)) return false;
        first = false;
      }
    } else {
      // A hash map has no order of its own: written sorted, so that equal maps write equal text.
      std::vector<const typename T::value_type*> entries;
      entries.reserve(map.size());
      for (const auto& entry : map) entries.push_back(&entry);
      std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
      for (const auto* entry : entries) {
        if (!write_entry(entry->first, entry->second, first, writer)) return false;
        first = false;
      }
    }
    writer.close('}');
    return true;
  }
  static bool to_value(const void* field, nlohmann::json& out, ValueContext& context) {
    const auto& map = *static_cast<const T*>(field);
    if (!context.enter()) return false;
    out = nlohmann::json::object();
    auto& object = out.get_ref<nlohmann::json::object_t&>();
    for (const auto& [key, value] : map) {
      if (!codec_of<Value>().to_value(&value, object[key], context)) return false;
    }
    context.leave();
    return true;
  }
  static bool read_text(void* field, JsonReader& reader) {
    auto& map = *static_cast<T*>(field);
    map.clear();
    if (!reader.begin_object("a map")) return false;
    bool first = true;
    bool has = false;
    std::string_view key;
    while (reader.next_key(first, has, key) && has) {
      auto& slot = map[std::string(key)];
      slot = Value{};  // a repeated key keeps the later value
      if (!reader.object_colon() || !codec_of<Value>().read_text(&slot, reader)) return false;
    }
    return reader.ok() && reader.end_object();
  }
  static bool read_value(void* field, nlohmann::json& json, bool take, ValueContext& context) {
    auto& map = *static_cast<T*>(field);
    map.clear();
    if (!json.is_object()) return context.fail(invalid_type_of(json, "a map"));
    if (!context.enter()) return false;
    for (auto& [key, value] : json.get_ref<nlohmann::json::object_t&>()) {
      if (!codec_of<Value>().read_value(&map[key], value, take, context)) return false;
    }
    context.leave();
    return true;
  }
  static std::string page_type(PageTypes& types) {
    return "Record<string, " + page_type_of(codec_of<Value>(), types) + ">";
  }
  static constexpr Codec codec{&write, &to_value, &read_text, &read_value, &page_type};
};

template <class R>
struct RecordCodec {
  static const RecordTable& table() { return record_table(std::type_identity<R>{}); }
  static bool write(const void* field, JsonWriter& writer) { return table().write(field, writer); }
  static bool to_value(const void* field, nlohmann::json& out, ValueContext& context) {
    return table().to_value(field, out, context);
  }
  static bool read_text(void* field, JsonReader& reader) { return table().read_text(field, reader); }
  static bool read_value(void* field, nlohmann::json& json, bool take, ValueContext& context) {
    return table().read_value(field, json, take, context);
  }
  static std::string page_type(PageTypes& types) { return types.record(table()); }
  static constexpr Codec codec{&write, &to_value, &read_text, &read_value, &page_type};
};

template <class E>
struct EnumCodec {
  static const EnumInfo& info() { return enum_info(std::type_identity<E>{}); }
  static bool write(const void* field, JsonWriter& writer) {
    return codecs::write_enum(info(), static_cast<std::size_t>(*static_cast<const E*>(field)), writer);
  }
  static bool to_value(const void* field, nlohmann::json& out, ValueContext&) {
    out = std::string(enum_name(*static_cast<const E*>(field)));
    return true;
  }
  static bool read_text(void* field, JsonReader& reader) {
    std::size_t index = 0;
    if (!codecs::read_enum_text(info(), reader, index)) return false;
    *static_cast<E*>(field) = static_cast<E>(index);
    return true;
  }
  static bool read_value(void* field, nlohmann::json& json, bool, ValueContext& context) {
    std::size_t index = 0;
    if (!codecs::read_enum_value(info(), json, context, index)) return false;
    *static_cast<E*>(field) = static_cast<E>(index);
    return true;
  }
  static std::string page_type(PageTypes&) { return codecs::page_enum_type(info()); }
  static constexpr Codec codec{&write, &to_value, &read_text, &read_value, &page_type};
};

// Read and written as its text, exactly as a std::string field.
template <class T>
struct EnumTextCodec {
  static bool write(const void* field, JsonWriter& writer) {
    return writer.string(static_cast<const T*>(field)->text());
  }
  static bool to_value(const void* field, nlohmann::json& out, ValueContext& context) {
    const std::string text(static_cast<const T*>(field)->text());
    return codecs::text.to_value(&text, out, context);
  }
  static bool read_text(void* field, JsonReader& reader) {
    std::string text;
    if (!codecs::text.read_text(&text, reader)) return false;
    *static_cast<T*>(field) = T::from_text(text);
    return true;
  }
  static bool read_value(void* field, nlohmann::json& json, bool, ValueContext& context) {
    std::string text;
    if (!codecs::text.read_value(&text, json, false, context)) return false;
    *static_cast<T*>(field) = T::from_text(text);
    return true;
  }
  // The page knows the variants; a text outside them is one it does not compare.
  static std::string page_type(PageTypes&) {
    return codecs::page_enum_type(enum_info(std::type_identity<typename T::Enum>{}));
  }
  static constexpr Codec codec{&write, &to_value, &read_text, &read_value, &page_type};
};

// A conversation's messages: written and read as their list; a list read is assigned whole.
struct ConversationMessagesCodec {
  using List = ConversationMessages::List;
  static bool write(const void* field, JsonWriter& writer) {
    return ListCodec<List>::write(&static_cast<const ConversationMessages*>(field)->list(), writer);
  }
  static bool to_value(const void* field, nlohmann::json& out, ValueContext& context) {
    return ListCodec<List>::to_value(&static_cast<const ConversationMessages*>(field)->list(), out, context);
  }
  static bool read_text(void* field, JsonReader& reader) {
    List list;
    const bool read = ListCodec<List>::read_text(&list, reader);
    *static_cast<ConversationMessages*>(field) = std::move(list);
    return read;
  }
  static bool read_value(void* field, nlohmann::json& json, bool take, ValueContext& context) {
    List list;
    const bool read = ListCodec<List>::read_value(&list, json, take, context);
    *static_cast<ConversationMessages*>(field) = std::move(list);
    return read;
  }
  static std::string page_type(PageTypes& types) { return ListCodec<List>::page_type(types); }
  static constexpr Codec codec{&write, &to_value, &read_text, &read_value, &page_type};
};

// One of several types (an answer whose shape depends on what was asked), written as the one it
// holds; read as the first of them, in order, that reads the value.
template <class T>
struct VariantCodec {
  template <std::size_t... I>
  static bool read_first(T& held, nlohmann::json& json, bool take, ValueContext& context,
                         std::index_sequence<I...>) {
    const auto read_as = [&]<std::size_t N>(std::integral_constant<std::size_t, N>) {
      using Alternative = std::variant_alternative_t<N, T>;
      ValueContext attempt(context);
      Alternative value{};
      if (!codec_of<Alternative>().read_value(&value, json, take && N + 1 == sizeof...(I), attempt)) return false;
      held = std::move(value);
      return true;
    };
    if ((read_as(std::integral_constant<std::size_t, I>{}) || ...)) return true;
    return context.fail("data did not match any variant");
  }
  static bool write(const void* field, JsonWriter& writer) {
    return std::visit([&writer](const auto& held) { return codec_of<std::decay_t<decltype(held)>>().write(&held, writer); },
                      *static_cast<const T*>(field));
  }
  static bool to_value(const void* field, nlohmann::json& out, ValueContext& context) {
    return std::visit(
        [&](const auto& held) { return codec_of<std::decay_t<decltype(held)>>().to_value(&held, out, context); },
        *static_cast<const T*>(field));
  }
  static bool read_text(void* field, JsonReader& reader) {
    nlohmann::json json;
    if (!reader.read_value(json)) return false;
    ValueContext context(0);
    if (read_value(field, json, true, context)) return true;
    return reader.fail_here(context.error);
  }
  static bool read_value(void* field, nlohmann::json& json, bool take, ValueContext& context) {
    return read_first(*static_cast<T*>(field), json, take, context, std::make_index_sequence<std::variant_size_v<T>>{});
  }
  template <std::size_t... I>
  static std::string page_types(PageTypes& types, std::index_sequence<I...>) {
    std::string out;
    ((out += (I == 0 ? "" : " | ") + page_type_of(codec_of<std::variant_alternative_t<I, T>>(), types)), ...);
    return out;
  }
  static std::string page_type(PageTypes& types) {
    return page_types(types, std::make_index_sequence<std::variant_size_v<T>>{});
  }
  static constexpr Codec codec{&write, &to_value, &read_text, &read_value, &page_type};
};

template <class>
inline constexpr bool kNoCodec = false;

template <class M>
struct MemberPointer;
template <class C, class T>
struct MemberPointer<T C::*> {
  using Class = C;
  using Type = T;
};

template <auto Member>
void* member_of(void* record) {
  using Class = typename MemberPointer<decltype(Member)>::Class;
  return &(static_cast<Class*>(record)->*Member);
}

template <auto Member>
FieldSpec field(std::string_view key, Presence presence) {
  using Type = typename MemberPointer<decltype(Member)>::Type;
  return FieldSpec{key, presence, &member_of<Member>, &codec_of<Type>()};
}

template <class T>
bool optional_absent(const void* field) {
  return !static_cast<const T*>(field)->has_value();
}

}  // namespace detail

template <class T>
const Codec& codec_of() {
  if constexpr (std::is_same_v<T, std::string>) return codecs::text;
  else if constexpr (std::is_same_v<T, bool>) return codecs::boolean;
  else if constexpr (std::is_same_v<T, std::uint8_t>) return codecs::u8;
  else if constexpr (std::is_same_v<T, std::uint16_t>) return codecs::u16;
  else if constexpr (std::is_same_v<T, std::uint32_t>) return codecs::u32;
  else if constexpr (std::is_same_v<T, std::uint64_t>) return codecs::u64;
  else if constexpr (std::is_same_v<T, std::int32_t>) return codecs::i32;
  else if constexpr (std::is_same_v<T, std::int64_t>) return codecs::i64;
  else if constexpr (std::is_same_v<T, double>) return codecs::f64;
  else if constexpr (std::is_same_v<T, std::filesystem::path>) return codecs::path;
  else if constexpr (std::is_same_v<T, nlohmann::json>) return codecs::json_value;
  else if constexpr (std::is_same_v<T, JsonValue>) return codecs::boxed_json_value;
  else if constexpr (std::is_same_v<T, JsonTextValue>) return codecs::text_json_value;
  else if constexpr (std::is_same_v<T, AnyJson>) return codecs::any_json;
  else if constexpr (detail::IsOptional<T>::value) return detail::OptionalCodec<T>::codec;
  else if constexpr (detail::IsVector<T>::value) return detail::ListCodec<T>::codec;
  else if constexpr (std::is_same_v<T, ConversationMessages>) return detail::ConversationMessagesCodec::codec;
  else if constexpr (detail::IsTextMap<T>::value) return detail::MapCodec<T>::codec;
  else if constexpr (detail::IsVariant<T>::value) return detail::VariantCodec<T>::codec;
  else if constexpr (Enumeration<T>) return detail::EnumCodec<T>::codec;
  else if constexpr (detail::IsEnumText<T>::value) return detail::EnumTextCodec<T>::codec;
  else if constexpr (Record<T>) return detail::RecordCodec<T>::codec;
  else static_assert(detail::kNoCodec<T>, "this field type has no JSON form");
}

// Fields of a record table, in declared order.
template <auto Member>
FieldSpec required(std::string_view key) {
  return detail::field<Member>(key, Presence::required);
}
template <auto Member>
FieldSpec defaulted(std::string_view key) {
  return detail::field<Member>(key, Presence::defaulted);
}
template <auto Member>
FieldSpec optional(std::string_view key) {
  static_assert(detail::IsOptional<typename detail::MemberPointer<decltype(Member)>::Type>::value,
                "an optional field is a std::optional");
  return detail::field<Member>(key, Presence::optional);
}
// An optional field whose key is left out of the text and the JSON value when it is absent.
template <auto Member>
FieldSpec omitted_when_absent(std::string_view key) {
  using Type = typename detail::MemberPointer<decltype(Member)>::Type;
  static_assert(detail::IsOptional<Type>::value, "a field left out when absent is a std::optional");
  FieldSpec spec = detail::field<Member>(key, Presence::omitted_when_absent);
  spec.absent = &detail::optional_absent<Type>;
  return spec;
}

// A member added to the object form after the record's array form was fixed: a std::optional
// whose key is written only when present and may be left out; the array form has no place
// for it, so arrays keep their length and their texts. Such fields come after all others.
template <auto Member>
FieldSpec object_only(std::string_view key) {
  using Type = typename detail::MemberPointer<decltype(Member)>::Type;
  static_assert(detail::IsOptional<Type>::value, "an object-only field is a std::optional");
  FieldSpec spec = detail::field<Member>(key, Presence::object_only);
  spec.absent = &detail::optional_absent<Type>;
  return spec;
}

// Keys the record does not declare are collected into this member (a Metadata map).
template <auto Member>
Undeclared keep_undeclared() {
  static_assert(std::is_same_v<typename detail::MemberPointer<decltype(Member)>::Type, Metadata>);
  return Undeclared{UndeclaredKeys::keep,
                    [](void* record) { return static_cast<Metadata*>(detail::member_of<Member>(record)); }};
}

// --- any field type as a whole document ----------------------------------------------------
// The same conversions as records/record.hpp for any type with a codec (a list of records,
// a map, ...).

template <class T>
Status write_json_as(const T& value, std::string& out, Nesting nesting = {}) {
  const std::size_t mark = out.size();
  JsonWriter writer(out, nesting.enclosing_levels);
  if (codec_of<T>().write(&value, writer)) return {};
  out.resize(mark);
  return std::unexpected(writer.error());
}

template <class T>
std::expected<T, std::string> read_json_text_as(std::string_view text, Nesting nesting = {}) {
  T value{};
  JsonReader reader(text, nesting.enclosing_levels);
  if (codec_of<T>().read_text(&value, reader) && reader.finish()) return value;
  return std::unexpected(reader.error_text());
}

template <class T>
std::expected<T, std::string> read_json_value_as(const nlohmann::json& json, Nesting nesting = {}) {
  T value{};
  ValueContext context(nesting.enclosing_levels);
  if (codec_of<T>().read_value(&value, const_cast<nlohmann::json&>(json), false, context)) return value;
  return std::unexpected(std::move(context.error));
}

template <class T>
std::expected<nlohmann::json, std::string> to_json_value_as(const T& value, Nesting nesting = {}) {
  nlohmann::json out;
  ValueContext context(nesting.enclosing_levels);
  if (codec_of<T>().to_value(&value, out, context)) return out;
  return std::unexpected(std::move(context.error));
}

// `value` as the record R when R reads it and gives it back unchanged (same keys, values and
// number kinds); any other value as it is. For free JSON a store keeps, answered as it stands.
template <class R>
RecordOrJson<R> read_record_or_json(const nlohmann::json& value) {
  if (auto record = read_json_value_as<R>(value)) {
    if (const auto again = to_json_value_as(*record); again && json_value_equal(*again, value)) {
      return std::move(*record);
    }
  }
  return AnyJson(value);
}

}  // namespace kavro::records
