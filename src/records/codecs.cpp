// The codecs of the scalar field types and of enumerations.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "records/read_errors.hpp"
#include "records/record_table.hpp"
#include "common/utf8.hpp"

namespace kavro::records {

// Words the failure from what `json` holds, so the value readers below report a wrong type in the
// same form.
std::string detail::invalid_type_of(const nlohmann::json& json, std::string_view expected) {
  return invalid_type(found_value(json), expected);
}

// Walks the value recursively, entering one level per array or object; scalars cost nothing.
// `[[1]]` enters twice and leaves twice, so a success restores the depth the caller had. A failure
// returns without leaving the levels it entered, so the operation has to end there.
bool ValueContext::check_depth(const nlohmann::json& value) {
  if (!value.is_structured()) return true;
  if (!enter()) return false;
  for (const auto& element : value) {
    if (!check_depth(element)) return false;
  }
  leave();
  return true;
}

namespace {

// The name goes into the failure texts of IntegerCodec. The last branch takes whatever type is not
// listed, so another width needs its own branch.
template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}

// Scalars ignore the PageTypes argument; it is there so that these functions fit the same slot of
// a Codec as those of other types.
std::string page_number(PageTypes&) { return "number"; }
std::string page_string(PageTypes&) { return "string"; }
std::string page_boolean(PageTypes&) { return "boolean"; }
std::string page_unknown(PageTypes&) { return "unknown"; }

// Both read paths turn their input into a JsonNumber and pass it through `convert`, so text and
// tree input meet the same range rules. The field arrives as an untyped pointer and is cast
// without a check: it must point to a T.
template <class T>
struct IntegerCodec {
  static constexpr std::string_view kName = integer_name<T>();

  // Converts a number read as `kind`; the failure text otherwise.
  static std::expected<T, std::string> convert(const JsonNumber& number) {
    // `kind` tells which member of the number counts. For u8, 255 is stored, 256 is an invalid
    // value, and 1.0 is an invalid type even though it is whole.
    switch (number.kind) {
      case JsonNumber::Kind::unsigned_integer:
        // The maximum is never negative, so widening it to 64 unsigned bits keeps its value and
        // the comparison has no mixed signs. For i32 the bound is 2147483647.
        if (number.unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
          return static_cast<T>(number.unsigned_value);
        }
        return std::unexpected(invalid_value(found_unsigned(number.unsigned_value), kName));
      case JsonNumber::Kind::negative_integer:
        // For an unsigned T this test is compiled out, and each negative number falls through to
        // the failure below.
        if constexpr (std::is_signed_v<T>) {
          if (number.negative_value >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
            return static_cast<T>(number.negative_value);
          }
        }
        return std::unexpected(invalid_value(found_signed(number.negative_value), kName));
      case JsonNumber::Kind::floating:
        break;
    }
    return std::unexpected(invalid_type(found_float(number.float_value), kName));
  }

  static bool write(const void* field, JsonWriter& writer) {
    const T value = *static_cast<const T*>(field);
    if constexpr (std::is_signed_v<T>) {
      writer.signed_integer(value);
    } else {
      writer.unsigned_integer(value);
    }
    return true;
  }
  static bool to_value(const void* field, nlohmann::json& out, ValueContext&) {
    const T value = *static_cast<const T*>(field);
    // Numbers keep their kind: a signed field that is not negative is an unsigned integer.
    if (value < 0) {
      out = static_cast<std::int64_t>(value);
    } else {
      out = static_cast<std::uint64_t>(value);
    }
    return true;
  }
  static bool read_text(void* field, JsonReader& reader) {
    JsonNumber number;
    if (!reader.read_number(number, kName)) return false;
    auto value = convert(number);
    // The field is assigned only after the conversion succeeds, so an out-of-range number leaves
    // its old value.
    if (!value) return reader.fail_here(value.error());
    *static_cast<T*>(field) = *value;
    return true;
  }
  static bool read_value(void* field, nlohmann::json& json, bool, ValueContext& context) {
    JsonNumber number;
    // Unsigned goes first because is_number_integer is true for unsigned values as well; in the
    // other order a value above the signed 64-bit maximum would be read as a signed one.
    if (json.is_number_unsigned()) {
      number.kind = JsonNumber::Kind::unsigned_integer;
      number.unsigned_value = json.get<std::uint64_t>();
    } else if (json.is_number_integer()) {
      const auto value = json.get<std::int64_t>();
      // A tree can hold a non-negative number as signed. It is treated as unsigned here, so a
      // signed 5 fits a u8 field just as an unsigned 5 does, while -1 takes the negative path.
      number.kind = value < 0 ? JsonNumber::Kind::negative_integer : JsonNumber::Kind::unsigned_integer;
      number.negative_value = value;
      number.unsigned_value = static_cast<std::uint64_t>(value);
    } else if (json.is_number_float() && std::isfinite(json.get<double>())) {
      // A float never converts to an integer; it is passed on so that the failure text names the
      // number found. Infinity and NaN take the branch below.
      number.kind = JsonNumber::Kind::floating;
      number.float_value = json.get<double>();
    } else {
      return context.fail(detail::invalid_type_of(json, kName));
    }
    auto value = convert(number);
    if (!value) return context.fail(std::move(value.error()));
    *static_cast<T*>(field) = *value;
    return true;
  }
  static constexpr Codec codec{&write, &to_value, &read_text, &read_value, &page_number};
};

bool write_text(const void* field, JsonWriter& writer) {
  return writer.string(*static_cast<const std::string*>(field));
}
bool text_to_value(const void* field, nlohmann::json& out, ValueContext& context) {
  const auto& text = *static_cast<const std::string*>(field);
  // A JSON tree accepts any bytes in a string and would fail only when dumped, so bad UTF-8 is
  // stopped here, where the failure can still be returned.
  if (!common::is_valid_utf8(text)) return context.fail(std::string(kTextNotUtf8));
  out = text;
  return true;
}
bool read_text_text(void* field, JsonReader& reader) { return reader.read_string(*static_cast<std::string*>(field)); }
bool read_text_value(void* field, nlohmann::json& json, bool take, ValueContext& context) {
  if (!json.is_string()) return context.fail(detail::invalid_type_of(json, "a string"));
  // With `take` the string is moved out and `json` keeps only a moved-from string; without it the
  // tree is left as it was. The caller may set `take` only for a tree it no longer needs.
  auto& text = json.get_ref<std::string&>();
  *static_cast<std::string*>(field) = take ? std::move(text) : text;
  return true;
}

bool write_boolean(const void* field, JsonWriter& writer) {
  writer.boolean(*static_cast<const bool*>(field));
  return true;
}
bool boolean_to_value(const void* field, nlohmann::json& out, ValueContext&) {
  out = *static_cast<const bool*>(field);
  return true;
}
bool read_boolean_text(void* field, JsonReader& reader) { return reader.read_bool(*static_cast<bool*>(field)); }
bool read_boolean_value(void* field, nlohmann::json& json, bool, ValueContext& context) {
  // Only true and false pass; 0, 1 and the string "true" are refused.
  if (!json.is_boolean()) return context.fail(detail::invalid_type_of(json, "a boolean"));
  *static_cast<bool*>(field) = json.get<bool>();
  return true;
}

bool write_float(const void* field, JsonWriter& writer) {
  writer.floating(*static_cast<const double*>(field));
  return true;
}
bool float_to_value(const void* field, nlohmann::json& out, ValueContext&) {
  const double value = *static_cast<const double*>(field);
  // JSON has no infinity or NaN, so null stands in for them. read_float_value does not accept that
  // null, so such a field does not read back from its value form.
  if (std::isfinite(value)) {
    out = value;
  } else {
    out = nullptr;
  }
  return true;
}
bool read_float_text(void* field, JsonReader& reader) {
  JsonNumber number;
  if (!reader.read_number(number, "f64")) return false;
  auto& value = *static_cast<double*>(field);
  // Whole numbers are accepted for a float field, but above 2^53 they may round: 9007199254740993
  // becomes 9007199254740992.
  switch (number.kind) {
    case JsonNumber::Kind::unsigned_integer: value = static_cast<double>(number.unsigned_value); break;
    case JsonNumber::Kind::negative_integer: value = static_cast<double>(number.negative_value); break;
    case JsonNumber::Kind::floating: value = number.float_value; break;
  }
  return true;
}
bool read_float_value(void* field, nlohmann::json& json, bool, ValueContext& context) {
  auto& value = *static_cast<double*>(field);
  // The same order of tests as for integers: unsigned before signed, so large unsigned values keep
  // their sign.
  if (json.is_number_unsigned()) {
    value = static_cast<double>(json.get<std::uint64_t>());
  } else if (json.is_number_integer()) {
    value = static_cast<double>(json.get<std::int64_t>());
  } else if (json.is_number_float() && std::isfinite(json.get<double>())) {
    value = json.get<double>();
  } else {
    return context.fail(detail::invalid_type_of(json, "f64"));
  }
  return true;
}

constexpr std::string_view kPathExpected = "path string";

bool write_path(const void* field, JsonWriter& writer) {
  return writer.path(*static_cast<const std::filesystem::path*>(field));
}
bool path_to_value(const void* field, nlohmann::json& out, ValueContext& context) {
  const auto& text = static_cast<const std::filesystem::path*>(field)->native();
  // File names on Linux are plain bytes, so a valid path may still not be text. It fails here with
  // the path's own message rather than being altered.
  if (!common::is_valid_utf8(text)) return context.fail(std::string(kPathNotUtf8));
  out = text;
  return true;
}
bool read_path_text(void* field, JsonReader& reader) {
  std::string text;
  // Passing the expected name makes a wrong type read as "path string" in the failure, as in
  // read_path_value.
  if (!reader.read_string(text, kPathExpected)) return false;
  *static_cast<std::filesystem::path*>(field) = std::move(text);
  return true;
}
bool read_path_value(void* field, nlohmann::json& json, bool take, ValueContext& context) {
  if (!json.is_string()) return context.fail(detail::invalid_type_of(json, kPathExpected));
  auto& text = json.get_ref<std::string&>();
  *static_cast<std::filesystem::path*>(field) = take ? std::move(text) : text;
  return true;
}

bool write_any(const void* field, JsonWriter& writer) {
  return writer.value(*static_cast<const nlohmann::json*>(field));
}
bool any_to_value(const void* field, nlohmann::json& out, ValueContext& context) {
  const auto& value = *static_cast<const nlohmann::json*>(field);
  // Depth is checked before the copy and counts on from the level the context is already at, so a
  // value deep inside other records has less room than one at the top.
  if (!context.check_depth(value)) return false;
  out = value;
  return true;
}
bool read_any_text(void* field, JsonReader& reader) { return reader.read_value(*static_cast<nlohmann::json*>(field)); }
bool read_any_value(void* field, nlohmann::json& json, bool take, ValueContext& context) {
  // Checked before anything moves, so a value nested too deeply leaves both the field and `json`
  // untouched.
  if (!context.check_depth(json)) return false;
  auto& value = *static_cast<nlohmann::json*>(field);
  if (take) {
    value = std::move(json);
  } else {
    value = json;
  }
  return true;
}

bool write_boxed(const void* field, JsonWriter& writer) {
  return writer.value(static_cast<const JsonValue*>(field)->get());
}
bool boxed_to_value(const void* field, nlohmann::json& out, ValueContext& context) {
  return any_to_value(&static_cast<const JsonValue*>(field)->get(), out, context);
}
// Reads into a local value first, so a failed read leaves the field as it was.
bool read_boxed_text(void* field, JsonReader& reader) {
  nlohmann::json value;
  if (!reader.read_value(value)) return false;
  *static_cast<JsonValue*>(field) = JsonValue(std::move(value));
  return true;
}
bool read_boxed_value(void* field, nlohmann::json& json, bool take, ValueContext& context) {
  if (!context.check_depth(json)) return false;
  *static_cast<JsonValue*>(field) = take ? JsonValue(std::move(json)) : JsonValue(json);
  return true;
}

// An AnyJson is read and written as the JSON value it holds.
const JsonValue* held_json(const void* field) { return static_cast<const AnyJson*>(field); }
// The untyped pointer was made from an AnyJson, so it is cast back to exactly that type; the
// compiler then converts it to the base class.
JsonValue* held_json(void* field) { return static_cast<AnyJson*>(field); }
bool write_any_json(const void* field, JsonWriter& writer) { return write_boxed(held_json(field), writer); }
// Copied without a nesting check: the value was bounded where it was read (a store, a file) and
// stands in an answer as it stood before, one level inside a list that holds it included.
bool any_json_to_value(const void* field, nlohmann::json& out, ValueContext&) {
  out = held_json(field)->get();
  return true;
}
bool read_any_json_text(void* field, JsonReader& reader) { return read_boxed_text(held_json(field), reader); }
bool read_any_json_value(void* field, nlohmann::json& json, bool take, ValueContext& context) {
  return read_boxed_value(held_json(field), json, take, context);
}
std::string page_any_json(PageTypes&) {
  return "null | boolean | number | string | Array<unknown> | { [key: string]: unknown }";
}

bool write_text_value(const void* field, JsonWriter& writer) {
  return static_cast<const JsonTextValue*>(field)->write(writer);
}
bool text_value_to_value(const void* field, nlohmann::json& out, ValueContext& context) {
  return any_to_value(&static_cast<const JsonTextValue*>(field)->get(), out, context);
}
// A canonical text is kept as the slice it stands in; any other is read into a tree and held
// with the text the writer gives it.
bool read_text_value_text(void* field, JsonReader& reader) {
  // Called for its effect on the position: it passes leading white space, so that the slice starts
  // at the value itself.
  reader.peek();
  const std::size_t start = reader.index();
  bool canonical = true;
  int depth = 0;
  // The scan checks the value and moves past it while reporting its depth and whether its text is
  // canonical. `canonical` starts true and stays so unless the scan clears it.
  if (!reader.scan_value(canonical, depth)) return false;
  const std::string_view slice = reader.text().substr(start, reader.index() - start);
  auto& out = *static_cast<JsonTextValue*>(field);
  if (canonical) {
    out = JsonTextValue::from_canonical_text(slice, depth);
    return true;
  }
  // Parses the slice a second time, now into a tree. The reader already stands behind the value,
  // so reading goes on from there.
  auto value = json_value_from_text(slice);
  if (!value) return reader.fail_here(value.error());
  out = JsonTextValue(std::move(*value));
  return true;
}
bool read_text_value_value(void* field, nlohmann::json& json, bool take, ValueContext& context) {
  if (!context.check_depth(json)) return false;
  *static_cast<JsonTextValue*>(field) = take ? JsonTextValue(std::move(json)) : JsonTextValue(json);
  return true;
}

// An exact, case-sensitive search. The result is the position in the declared list, the same index
// that write_enum takes, so the order of the variants ties the two together.
std::optional<std::size_t> variant_index(const EnumInfo& info, std::string_view name) {
  for (std::size_t i = 0; i < info.variants.size(); ++i) {
    if (info.variants[i] == name) return i;
  }
  return std::nullopt;
}

}  // namespace

namespace codecs {

// The members run in the order write, to value, read text, read value, page type. Each codec fits
// one C++ field type only, since its functions cast the field pointer unchecked; the four JSON
// codecs below differ in just that and are not interchangeable.
constexpr Codec text{&write_text, &text_to_value, &read_text_text, &read_text_value, &page_string};
constexpr Codec boolean{&write_boolean, &boolean_to_value, &read_boolean_text, &read_boolean_value, &page_boolean};
constexpr Codec u8 = IntegerCodec<std::uint8_t>::codec;
constexpr Codec u16 = IntegerCodec<std::uint16_t>::codec;
constexpr Codec u32 = IntegerCodec<std::uint32_t>::codec;
constexpr Codec u64 = IntegerCodec<std::uint64_t>::codec;
constexpr Codec i32 = IntegerCodec<std::int32_t>::codec;
constexpr Codec i64 = IntegerCodec<std::int64_t>::codec;
// A float that is not finite is written as null.
constexpr Codec f64{&write_float, &float_to_value, &read_float_text, &read_float_value, &page_number};
constexpr Codec path{&write_path, &path_to_value, &read_path_text, &read_path_value, &page_string};
constexpr Codec json_value{&write_any, &any_to_value, &read_any_text, &read_any_value, &page_unknown};
constexpr Codec boxed_json_value{&write_boxed, &boxed_to_value, &read_boxed_text, &read_boxed_value, &page_unknown};
constexpr Codec text_json_value{&write_text_value, &text_value_to_value, &read_text_value_text,
                                &read_text_value_value, &page_unknown};
constexpr Codec any_json{&write_any_json, &any_json_to_value, &read_any_json_text, &read_any_json_value,
                        &page_any_json};

// Gives a TypeScript union of string literals, for example "A" | "B" for two variants. The JSON
// writer does the quoting, so special characters come out escaped. An enumeration without variants
// becomes `never`.
std::string page_enum_type(const EnumInfo& info) {
  std::string out;
  for (const auto variant : info.variants) {
    std::string quoted;
    JsonWriter writer(quoted);
    writer.string(variant);
    out += (out.empty() ? "" : " | ") + quoted;
  }
  return out.empty() ? "never" : out;
}

bool write_enum(const EnumInfo& info, std::size_t index, JsonWriter& writer) {
  // An enumeration variable can hold a number outside its variants, for instance through a cast;
  // this turns that into a failure instead of an access past the list.
  if (index >= info.variants.size()) return writer.fail(fmt::format("invalid value for enum {}", info.name));
  return writer.string(info.variants[index]);
}

bool read_enum_text(const EnumInfo& info, JsonReader& reader, std::size_t& index) {
  // A name as a string, or an object with the name as its one key and null as its value.
  std::string buffer;
  std::string_view name;
  // Expects the opening quote to be consumed already, which both callers do with bump. `buffer` is
  // declared outside because `name` may view into it. `index` is set only for a known name.
  const auto read_name = [&] {
    if (!reader.parse_string(buffer, name)) return false;
    const auto found = variant_index(info, name);
    if (!found) return reader.fail_here(unknown_variant(name, info.variants));
    index = *found;
    return true;
  };
  switch (reader.peek()) {
    case '"':
      reader.bump();
      return read_name();
    // For AttachmentStatus, {"READY_NOT_ANALYZED":null} passes the brace and quote, finds the
    // fourth variant, sets `index` to 3, then needs the colon, the null and the closing brace.
    // `index` is set before the null is checked, so a caller must not use it after a failure.
    case '{': {
      if (!reader.enter()) return false;
      reader.bump();
      if (reader.peek() != '"') return reader.fail_invalid_type("variant identifier");
      reader.bump();
      if (!read_name() || !reader.object_colon()) return false;
      bool was_null = false;
      if (!reader.read_null(was_null)) return false;
      if (!was_null) return reader.fail_invalid_type("unit");
      // Only the closing brace may follow the null. A comma is refused, so an object with a second
      // key does not read as a variant.
      switch (reader.peek()) {
        case '}':
          reader.bump();
          reader.leave();
          return true;
        case JsonReader::kEnd:
          return reader.fail_here("EOF while parsing an object");
        default:
          return reader.fail_here("expected value");
      }
    }
    case JsonReader::kEnd:
      return reader.fail_at_peek("EOF while parsing a value");
    default:
      return reader.fail_at_peek("expected value");
  }
}

// Accepts the same two forms as read_enum_text: the name as a string, or an object with that name
// as its one key and null as its value.
bool read_enum_value(const EnumInfo& info, const nlohmann::json& value, ValueContext& context, std::size_t& index) {
  const auto by_name = [&](const std::string& name) {
    const auto found = variant_index(info, name);
    if (!found) return context.fail(unknown_variant(name, info.variants));
    index = *found;
    return true;
  };
  if (value.is_string()) return by_name(value.get_ref<const std::string&>());
  if (!value.is_object()) return context.fail(detail::invalid_type_of(value, "string or map"));
  // Comes before begin() is dereferenced below: an empty object has no first member, and one with
  // two keys would be ambiguous.
  if (value.size() != 1) return context.fail(invalid_value("map", "map with a single key"));
  // The object counts as one level, as it does in the text reader. Only the successful path leaves
  // it again.
  if (!context.enter()) return false;
  const auto& [name, member] = *value.get_ref<const nlohmann::json::object_t&>().begin();
  if (!by_name(name)) return false;
  if (!member.is_null()) return context.fail(detail::invalid_type_of(member, "unit"));
  context.leave();
  return true;
}

}  // namespace codecs
}  // namespace kavro::records
