/*
 * Keeps a JSON value as compact text, as a tree, or as both. While has_text_ is true the text
 * stands for the value and a tree may sit beside it; while it is false the tree is the value, and
 * no tree means null. Construction from a tree writes the text, get() builds a tree from the text
 * on demand, and mutable_value() leaves the tree as the only form. The holder owns tree_, which is
 * atomic because const calls may set it.
 */
#include "records/json_text_value.hpp"

#include <memory>

#include <nlohmann/json.hpp>

#include "records/json_reader.hpp"
#include "records/json_value.hpp"
#include "records/json_writer.hpp"

namespace kavro::records {
namespace {

constexpr std::string_view kNullText = "null";

}  // namespace

JsonTextValue::JsonTextValue(const nlohmann::json& value) {
  if (value.is_null()) return;
  tree_.store(new nlohmann::json(value), std::memory_order_relaxed);
  make_text();
}

JsonTextValue::JsonTextValue(nlohmann::json&& value) {
  if (value.is_null()) return;
  tree_.store(new nlohmann::json(std::move(value)), std::memory_order_relaxed);
  make_text();
}

JsonTextValue::JsonTextValue(const JsonTextValue& other)
    : text_(other.text_), depth_(other.depth_), has_text_(other.has_text_) {
  // A current text is enough: the tree is built again when looked at.
  if (has_text_) return;
  // Without a text the tree is the only form of the value, so it is cloned; with neither, the copy
  // stays null.
  if (const nlohmann::json* tree = other.tree_.load(std::memory_order_acquire)) {
    tree_.store(new nlohmann::json(*tree), std::memory_order_relaxed);
  }
}

JsonTextValue::JsonTextValue(JsonTextValue&& other) noexcept
    : text_(std::move(other.text_)), depth_(other.depth_), has_text_(other.has_text_) {
  tree_.store(other.tree_.exchange(nullptr, std::memory_order_acq_rel), std::memory_order_relaxed);
  // A moved-from string has unspecified content, so the source is reset by hand to a plain null.
  other.has_text_ = false;
  other.text_.clear();
}

JsonTextValue& JsonTextValue::operator=(const JsonTextValue& other) {
  // The copy is complete before this object changes, so a failed allocation leaves the old value
  // in place.
  if (this != &other) *this = JsonTextValue(other);
  return *this;
}

JsonTextValue& JsonTextValue::operator=(JsonTextValue&& other) noexcept {
  // Without this check a self-move would delete its own tree and clear its own text.
  if (this == &other) return *this;
  reset_tree();
  text_ = std::move(other.text_);
  depth_ = other.depth_;
  has_text_ = other.has_text_;
  tree_.store(other.tree_.exchange(nullptr, std::memory_order_acq_rel), std::memory_order_relaxed);
  other.has_text_ = false;
  other.text_.clear();
  return *this;
}

JsonTextValue::~JsonTextValue() { reset_tree(); }

void JsonTextValue::reset_tree() noexcept { delete tree_.exchange(nullptr, std::memory_order_acq_rel); }

void JsonTextValue::make_text() {
  const nlohmann::json& tree = *tree_.load(std::memory_order_relaxed);
  text_.clear();
  has_text_ = static_cast<bool>(write_json_value(tree, text_));
  if (!has_text_) {
    text_.clear();
    return;
  }
  // The writer accepted the value, so the depth is at most 127 and fits the byte.
  depth_ = static_cast<std::uint8_t>(json_value_depth(tree, kDepthBudget));
}

JsonTextValue JsonTextValue::from_canonical_text(std::string_view text, int depth) {
  JsonTextValue value;
  if (text == kNullText) return value;
  value.text_.assign(text);
  value.depth_ = static_cast<std::uint8_t>(depth);
  value.has_text_ = true;
  return value;
}

bool JsonTextValue::is_null() const noexcept {
  if (const nlohmann::json* tree = tree_.load(std::memory_order_acquire)) return tree->is_null();
  // A text of "null" can occur here: a NaN is written as null, and a copy of its holder carries
  // only that text.
  return !has_text_ || text_ == kNullText;
}

const nlohmann::json& JsonTextValue::get() const {
  static const nlohmann::json null_value;
  if (const nlohmann::json* tree = tree_.load(std::memory_order_acquire)) return *tree;
  if (!has_text_) return null_value;
  // Several readers may build the tree at once; the first one stored is kept.
  auto built = std::make_unique<nlohmann::json>();
  JsonReader reader(text_);
  if (!reader.read_value(*built) || !reader.finish()) *built = nullptr;  // a canonical text always reads
  nlohmann::json* expected = nullptr;
  // Release order publishes the finished tree to readers that load it with acquire. A thread that
  // loses the race finds the winner's pointer in `expected`, and its own tree is freed by the
  // unique_ptr.
  if (tree_.compare_exchange_strong(expected, built.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
    return *built.release();
  }
  return *expected;
}

nlohmann::json& JsonTextValue::mutable_value() {
  // The tree has to be built before the text is dropped below, as it is then the only form left.
  if (has_text_) {
    get();
  } else if (tree_.load(std::memory_order_relaxed) == nullptr) {
    tree_.store(new nlohmann::json(), std::memory_order_relaxed);
  }
  has_text_ = false;
  text_.clear();
  text_.shrink_to_fit();
  return *tree_.load(std::memory_order_relaxed);
}

nlohmann::json JsonTextValue::take() {
  nlohmann::json out = std::move(mutable_value());
  reset_tree();
  return out;
}

std::optional<std::string_view> JsonTextValue::text() const noexcept {
  if (has_text_) return std::string_view(text_);
  if (tree_.load(std::memory_order_acquire) == nullptr) return kNullText;
  return std::nullopt;
}

bool JsonTextValue::write(JsonWriter& writer) const {
  if (has_text_) return writer.canonical_value(text_, depth_);
  return writer.value(get());
}

bool operator==(const JsonTextValue& a, const JsonTextValue& b) {
  // Equal texts settle the matter without building a tree; different texts do not, so the trees
  // are compared.
  if (a.has_text_ && b.has_text_ && a.text_ == b.text_) return true;
  return json_value_equal(a.get(), b.get());
}

}  // namespace kavro::records
