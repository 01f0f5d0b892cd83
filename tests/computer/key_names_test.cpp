/*
 * Runs two text functions against tables of cases: one turns a written key combination into key
 * codes or an error text, the other tells whether a title names a terminal. The keyboard layout is
 * passed to the parser as a function, so the fixed small_layout makes the results independent of
 * the machine's own keyboard. Each row is run under a trace of its input, which names the row when
 * it fails.
 */
#include "computer/key_names.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace kavro::computer {
namespace {

// A layout that types "-" on its own key and "ñ" nowhere.
std::optional<std::uint32_t> small_layout(char32_t character) {
  if (character == U'-') return 0x2D;
  return std::nullopt;
}

struct KeyCase {
  std::string combination;
  // The alternative held here picks the check: a vector means the parse must succeed with exactly
  // these keys, a string means it must fail with exactly this text.
  std::variant<std::vector<KeyCode>, std::string> expected;
};

TEST(ParseKeyCombination, NamesKeysInTheOrderWritten) {
  // Named keys fill the first number of a KeyCode and leave the second at 0; "-" has no name, so
  // small_layout supplies 0x2D in the second. Empty pieces are dropped: "ctrl++" gives Ctrl alone,
  // while "+" has nothing left and is an error. "F05" reads as F5, 0x74.
  const std::vector<KeyCase> cases = {
      {"Ctrl + Shift + T", std::vector<KeyCode>{{0x11, 0}, {0x10, 0}, {0x54, 0}}},
      {"ctrl++", std::vector<KeyCode>{{0x11, 0}}},
      {"+", std::string("Sin teclas")},
      {"  ", std::string("Sin teclas")},
      {"f12", std::vector<KeyCode>{{0x7B, 0}}},
      {"F05", std::vector<KeyCode>{{0x74, 0}}},
      {"f24", std::vector<KeyCode>{{0x87, 0}}},
      {"f25", std::string("Tecla desconocida: f25")},
      {"alt+ Mayús", std::string("Tecla desconocida: Mayús")},
      {"meta", std::vector<KeyCode>{{0x5B, 0}}},
      {"control+end", std::vector<KeyCode>{{0x11, 0}, {0x23, 0}}},
      {"cmd+option+return", std::vector<KeyCode>{{0x5B, 0}, {0x12, 0}, {0x0D, 0}}},
      {"pageup+pagedown+arrowleft+arrowright+arrowup+arrowdown",
       std::vector<KeyCode>{{0x21, 0}, {0x22, 0}, {0x25, 0}, {0x27, 0}, {0x26, 0}, {0x28, 0}}},
      {"esc+tab+space+backspace+del+insert+home+printscreen",
       std::vector<KeyCode>{{0x1B, 0}, {0x09, 0}, {0x20, 0}, {0x08, 0}, {0x2E, 0}, {0x2D, 0}, {0x24, 0}, {0x2C, 0}}},
      {"7", std::vector<KeyCode>{{0x37, 0}}},
      {"ctrl+-", std::vector<KeyCode>{{0x11, 0}, {0, 0x2D}}},
      {"ñ", std::string("Tecla desconocida: ñ")},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.combination);
    const auto keys = parse_key_combination(c.combination, small_layout);
    if (const auto* expected = std::get_if<std::vector<KeyCode>>(&c.expected)) {
      // Must be an ASSERT: the next line dereferences keys, which is not allowed when it holds an
      // error.
      ASSERT_TRUE(keys.has_value()) << keys.error();
      EXPECT_EQ(*keys, *expected);
    } else {
      ASSERT_FALSE(keys.has_value());
      EXPECT_EQ(keys.error(), std::get<std::string>(c.expected));
    }
  }
}

TEST(NamesTerminalProgram, FindsTheNamesInAnyCase) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"PowerShell", true},        {"SÍMBOLO DEL SISTEMA", true}, {"abre cmd", true},
      {"Terminal - bash", true},   {"Command Prompt", true},      {"la consola", true},
      {"wt.exe", true},            {"Editor de texto", false},    {"Archivos", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(names_terminal_program(text), expected);
  }
}

}  // namespace
}  // namespace kavro::computer
