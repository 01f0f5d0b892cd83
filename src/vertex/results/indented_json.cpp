#include "vertex/results/indented_json.hpp"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

constexpr int kSpacesPerLevel = 2;

// One past the closing quote of the string that opens at `at`: the first quote after it that
// no escaping backslash stands before.
std::size_t string_end(std::string_view text, std::size_t at) {
  std::size_t pos = at + 1;
  for (;;) {
    const std::size_t quote = text.find('"', pos);
    if (quote == std::string_view::npos) return text.size();
    std::size_t backslashes = 0;
    while (text[quote - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
    pos = quote + 1;
  }
}

// A scalar as the dump writes it: literals and integers as canonical text has them, a float
// through the dump itself (its shortest digits and its exponent form differ from the records').
void append_scalar(std::string& out, std::string_view token) {
  const bool number = token.front() == '-' || (token.front() >= '0' && token.front() <= '9');
  if (!number || token.find_first_of(".eE") == std::string_view::npos) {
    out.append(token);
    return;
  }
  double value = 0;
  std::from_chars(token.data(), token.data() + token.size(), value);
  out.append(nlohmann::json(value).dump());
}

}  // namespace

void append_line_break(std::string& out, int level) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(level * kSpacesPerLevel), ' ');
}

void append_indented(std::string& out, std::string_view canonical, int level) {
  std::size_t pos = 0;
  const std::size_t size = canonical.size();
  while (pos < size) {
    const char c = canonical[pos];
    switch (c) {
      case '"': {
        const std::size_t end = string_end(canonical, pos);
        out.append(canonical.substr(pos, end - pos));
        pos = end;
        break;
      }
      case '{':
      case '[': {
        out.push_back(c);
        ++pos;
        const char close = c == '{' ? '}' : ']';
        if (pos < size && canonical[pos] == close) {
          out.push_back(close);
          ++pos;
        } else {
          append_line_break(out, ++level);
        }
        break;
      }
      case '}':
      case ']':
        append_line_break(out, --level);
        out.push_back(c);
        ++pos;
        break;
      case ',':
        out.push_back(',');
        append_line_break(out, level);
        ++pos;
        break;
      case ':':
        out.append(": ");
        ++pos;
        break;
      default: {
        const std::size_t end = std::min(canonical.find_first_of(",]}", pos), size);
        append_scalar(out, canonical.substr(pos, end - pos));
        pos = end;
      }
    }
  }
}

}  // namespace kavro::vertex
