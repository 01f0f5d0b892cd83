#include "records/json_text_members.hpp"

#include <algorithm>

#include "records/json_reader.hpp"

namespace kavro::records {

bool object_member_texts(std::string_view text, std::span<const std::string_view> keys,
                         std::span<std::string_view> values) {
  std::fill(values.begin(), values.end(), std::string_view());
  JsonReader reader(text);
  const bool read = reader.peek() == '{' && read_members(reader, [&](std::string_view key) {
    const auto found = std::find(keys.begin(), keys.end(), key);
    reader.peek();
    const std::size_t start = reader.index();
    if (!reader.skip_value()) return false;
    if (found != keys.end()) {
      values[static_cast<std::size_t>(found - keys.begin())] = text.substr(start, reader.index() - start);
    }
    return true;
  }) && reader.finish();
  if (!read) std::fill(values.begin(), values.end(), std::string_view());
  return read;
}

std::optional<std::string_view> string_of_text(std::string_view raw, std::string& buffer) {
  JsonReader reader(raw);
  if (reader.peek() != '"') return std::nullopt;
  reader.bump();
  std::string_view view;
  if (!reader.parse_string(buffer, view) || !reader.finish()) return std::nullopt;
  return view;
}

}  // namespace kavro::records
