#pragma once
// A JSON value held as its canonical text: the compact bytes that write_json_value writes for it
// (keys in ascending byte order, floats and escapes as the writer makes them). A store of many
// messages keeps one string per message instead of a tree of nodes; the tree is built the first
// time code looks inside and kept beside the text.
//
// Reading it (get(), *, ->) is safe from several threads at once; changing it (mutable_value(),
// take(), assignment) needs the holder alone, as for any value. A change through mutable_value()
// leaves the text stale: the value is then written from its tree, as a JsonValue is.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::records {

class JsonWriter;

class JsonTextValue {
 public:
  JsonTextValue() noexcept = default;
  JsonTextValue(std::nullptr_t) noexcept {}     // NOLINT(google-explicit-constructor)
  JsonTextValue(const nlohmann::json& value);  // NOLINT(google-explicit-constructor)
  JsonTextValue(nlohmann::json&& value);       // NOLINT(google-explicit-constructor)
  JsonTextValue(const JsonTextValue& other);
  JsonTextValue(JsonTextValue&& other) noexcept;
  JsonTextValue& operator=(const JsonTextValue& other);
  JsonTextValue& operator=(JsonTextValue&& other) noexcept;
  ~JsonTextValue();

  // A value from text already known to be canonical (checked by JsonReader::scan_value), with
  // `depth` its nested arrays and objects.
  static JsonTextValue from_canonical_text(std::string_view text, int depth);

  bool is_null() const noexcept;
  // Whether the tree has been built (by a look inside, or kept from the value given): a reader
  // that reads members from the text leaves it unbuilt.
  bool tree_built() const noexcept { return tree_.load(std::memory_order_acquire) != nullptr; }
  // The value, its tree built on the first look; a shared null when empty.
  const nlohmann::json& get() const;
  const nlohmann::json& operator*() const { return get(); }
  const nlohmann::json* operator->() const { return &get(); }
  // The value for changing it in place (made null first when empty); the text is stale after.
  nlohmann::json& mutable_value();
  // Moves the value out, leaving null.
  nlohmann::json take();

  // The canonical text, or nothing when it is stale (or the value could not be written: text
  // that is not UTF-8, nesting beyond the budget). Empty holders give "null".
  std::optional<std::string_view> text() const noexcept;
  // The number of nested arrays and objects of the text (valid with text()).
  int depth() const noexcept { return depth_; }

  // Appends the value as JsonWriter::value would: its text when it is current, else its tree.
  bool write(JsonWriter& writer) const;

  // Equality by json_value_equal.
  friend bool operator==(const JsonTextValue& a, const JsonTextValue& b);

 private:
  void reset_tree() noexcept;
  void make_text();

  std::string text_;               // the canonical text when `has_text_`
  mutable std::atomic<nlohmann::json*> tree_{nullptr};  // built from the text on the first look
  std::uint8_t depth_ = 0;
  bool has_text_ = false;          // false: the tree (or null, without one) is the value
};

}  // namespace kavro::records
