/*
 * Holds JSON values behind a pointer and gives the shared operations on them: comparing, writing,
 * reading and measuring depth. Equality first maps both sides to a Kind, so that two storage types
 * for the same number compare alike, then descends through arrays and objects. Writing and reading
 * go through JsonWriter and JsonReader, which take the number of enclosing levels, so a fragment
 * meets the same nesting budget as the whole document it will stand in.
 */
#include "records/json_value.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "common/try.hpp"
#include "records/json_reader.hpp"
#include "records/json_writer.hpp"

namespace kavro::records {
namespace {

enum class Kind { null, boolean, unsigned_integer, negative_integer, floating, string, array, object, binary };

// The kind in the value model: a signed integer that is not negative counts as unsigned, and
// a float that is not finite as null (a value holds none).
Kind kind_of(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null:
    case T::discarded: return Kind::null;
    case T::boolean: return Kind::boolean;
    case T::number_unsigned: return Kind::unsigned_integer;
    case T::number_integer:
      // nlohmann may store 5 as signed or as unsigned; both give the same kind here, so they can
      // be equal.
      return value.get_ref<const std::int64_t&>() < 0 ? Kind::negative_integer : Kind::unsigned_integer;
    case T::number_float:
      return std::isfinite(value.get_ref<const double&>()) ? Kind::floating : Kind::null;
    case T::string: return Kind::string;
    case T::array: return Kind::array;
    case T::object: return Kind::object;
    case T::binary: return Kind::binary;
  }
  return Kind::null;
}

}  // namespace

JsonValue::JsonValue(const nlohmann::json& value) {
  // A null is never stored by the constructors, so it costs no allocation.
  if (!value.is_null()) value_ = std::make_unique<nlohmann::json>(value);
}
JsonValue::JsonValue(nlohmann::json&& value) {
  if (!value.is_null()) value_ = std::make_unique<nlohmann::json>(std::move(value));
}
// Going through get() turns an empty holder, or one holding an explicit null, into an empty copy.
JsonValue::JsonValue(const JsonValue& other) : JsonValue(other.get()) {}
JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) *this = JsonValue(other);
  return *this;
}
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;
JsonValue::JsonValue(std::nullptr_t) noexcept {}
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue::~JsonValue() = default;

// Null has two forms: no pointer, or a null made by mutable_value() and not yet assigned.
bool JsonValue::is_null() const noexcept { return !value_ || value_->is_null(); }

const nlohmann::json& JsonValue::get() const noexcept {
  static const nlohmann::json null_value;
  return value_ ? *value_ : null_value;
}

nlohmann::json& JsonValue::mutable_value() {
  if (!value_) value_ = std::make_unique<nlohmann::json>();
  return *value_;
}

nlohmann::json JsonValue::take() {
  nlohmann::json out;
  if (value_) out = std::move(*value_);
  value_.reset();
  return out;
}

bool operator==(const JsonValue& a, const JsonValue& b) { return json_value_equal(a.get(), b.get()); }

bool json_value_equal(const nlohmann::json& a, const nlohmann::json& b) {
  const Kind kind = kind_of(a);
  if (kind != kind_of(b)) return false;
  switch (kind) {
    case Kind::null:
      return true;
    case Kind::boolean:
      return a.get_ref<const bool&>() == b.get_ref<const bool&>();
    case Kind::unsigned_integer:
      // get() converts, because either side may be stored as signed; get_ref() would throw on a
      // type that does not match the stored one.
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    case Kind::negative_integer:
      return a.get_ref<const std::int64_t&>() == b.get_ref<const std::int64_t&>();
    case Kind::floating:
      // NaN and the infinities have kind null and do not reach this line; 0.0 and -0.0 compare
      // equal.
      return a.get_ref<const double&>() == b.get_ref<const double&>();
    case Kind::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Kind::array: {
      const auto& x = a.get_ref<const nlohmann::json::array_t&>();
      const auto& y = b.get_ref<const nlohmann::json::array_t&>();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!json_value_equal(x[i], y[i])) return false;
      }
      return true;
    }
    case Kind::object: {
      const auto& x = a.get_ref<const nlohmann::json::object_t&>();
      const auto& y = b.get_ref<const nlohmann::json::object_t&>();
      if (x.size() != y.size()) return false;
      // Both maps are sorted by key and have the same size, so equal objects match pair by pair
      // and `j` cannot run past its end.
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !json_value_equal(i->second, j->second)) return false;
      }
      return true;
    }
    case Kind::binary:
      return a.get_binary() == b.get_binary();
  }
  return false;
}

std::expected<void, std::string> write_json_value(const nlohmann::json& value, std::string& out,
                                                  int enclosing_levels) {
  // On failure only what this call appended is cut off; text already in `out` stays.
  const std::size_t mark = out.size();
  // With 126 enclosing levels the writer starts with 2 left: one array can be opened, but an array
  // inside it is refused.
  JsonWriter writer(out, enclosing_levels);
  if (writer.value(value)) return {};
  out.resize(mark);
  return std::unexpected(writer.error());
}

std::expected<std::string, std::string> json_value_to_string(const nlohmann::json& value) {
  std::string text;
  KAVRO_TRY(write_json_value(value, text));
  return text;
}

std::expected<nlohmann::json, std::string> json_value_from_text(std::string_view text, int enclosing_levels) {
  JsonReader reader(text, enclosing_levels);
  nlohmann::json value;
  // finish() is asked only after a value was read; a failure of either gives the reader's error
  // text.
  if (reader.read_value(value) && reader.finish()) return value;
  return std::unexpected(reader.error_text());
}

int json_value_depth(const nlohmann::json& value, int limit) {
  // The limit also bounds the recursion: [[[]]] with limit 2 stops at the innermost array and
  // gives 2. An empty array counts as 1.
  if (!value.is_structured() || limit <= 0) return 0;
  int deepest = 0;
  for (const auto& element : value) {
    deepest = std::max(deepest, json_value_depth(element, limit - 1));
    // Elements are measured with limit - 1 and cannot give more, so the rest need not be visited.
    if (deepest >= limit - 1) break;
  }
  return deepest + 1;
}

}  // namespace kavro::records
