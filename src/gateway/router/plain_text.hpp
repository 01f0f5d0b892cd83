#pragma once
// PlainText: a constant text of the program that a JSON string holds as it stands, well-formed
// UTF-8 with no quote, backslash or control character. Checked as the program is compiled, so
// that the classification's text is written without looking at its bytes again.
#include <cstddef>
#include <string_view>

namespace kavro::gateway::router {

class PlainText {
 public:
  consteval PlainText(std::string_view text) : text_(text) {  // NOLINT(google-explicit-constructor)
    if (!stands_in_json(text)) throw "a text that JSON would escape, or not UTF-8";  // stops the build
  }
  template <std::size_t N>
  consteval PlainText(const char (&literal)[N]) : PlainText(std::string_view(literal, N - 1)) {}  // NOLINT(google-explicit-constructor)

  constexpr operator std::string_view() const { return text_; }  // NOLINT(google-explicit-constructor)
  constexpr std::string_view view() const { return text_; }

  constexpr bool operator==(const PlainText&) const = default;

  // Well-formed UTF-8 (no overlong form, surrogate or value above U+10FFFF) and nothing below
  // U+0020, no '"' and no '\'.
  static constexpr bool stands_in_json(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
      const unsigned char lead = byte(i);
      if (lead < 0x80) {
        if (lead < 0x20 || lead == '"' || lead == '\\') return false;
        ++i;
        continue;
      }
      const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
      if (length == 0 || i + length > text.size()) return false;
      for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return false;
      }
      const unsigned char second = byte(i + 1);
      if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
          (lead == 0xF4 && second >= 0x90)) {
        return false;
      }
      i += length;
    }
    return true;
  }

 private:
  std::string_view text_;
};

}  // namespace kavro::gateway::router
