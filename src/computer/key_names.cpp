/*
 * Turns written key combinations into KeyCodes and recognises terminal programs by name.
 * parse_key_combination splits at "+", and name_key resolves each part through the name table,
 * then the function keys, then single characters. Named keys, letters and digits carry a key code;
 * other characters carry a keysym from the caller's layout lookup.
 */
#include "computer/key_names.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "computer/computer_texts.hpp"
#include "computer/text_scalars.hpp"

namespace kavro::computer {
namespace {

// Names must be in lower case, because parts are lowered before the comparison. Aliases share one
// code.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 36> kKeyNames{{
    {"ctrl", vk::kControl},     {"control", vk::kControl},   {"shift", vk::kShift},
    {"alt", vk::kAlt},          {"option", vk::kAlt},        {"win", vk::kMeta},
    {"cmd", vk::kMeta},         {"meta", vk::kMeta},         {"super", vk::kMeta},
    {"windows", vk::kMeta},     {"command", vk::kMeta},      {"enter", vk::kEnter},
    {"return", vk::kEnter},     {"tab", vk::kTab},           {"esc", vk::kEscape},
    {"escape", vk::kEscape},    {"space", vk::kSpace},       {"backspace", vk::kBackspace},
    {"del", vk::kDelete},       {"delete", vk::kDelete},     {"insert", vk::kInsert},
    {"home", vk::kHome},        {"end", vk::kEnd},           {"pageup", vk::kPageUp},
    {"pagedown", vk::kPageDown}, {"up", vk::kUp},            {"arrowup", vk::kUp},
    {"down", vk::kDown},        {"arrowdown", vk::kDown},    {"left", vk::kLeft},
    {"arrowleft", vk::kLeft},   {"right", vk::kRight},       {"arrowright", vk::kRight},
    {"printscreen", vk::kPrintScreen},
}};

// These too must be in lower case; names_terminal_program looks for them anywhere in the lowered
// text, so "Abrir Consola" matches.
constexpr std::array<std::string_view, 7> kTerminalNames{
    "powershell", "símbolo del sistema", "cmd", "terminal", "command prompt", "consola", "wt.exe"};

std::optional<std::uint16_t> function_key(std::string_view part) {
  // A lone "f" is too short and goes on to be read as the letter.
  if (part.size() < 2 || part.size() > 3 || part[0] != 'f') return std::nullopt;
  unsigned number = 0;
  for (const char c : part.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number < 1 || number > 24) return std::nullopt;
  // Relies on consecutive codes: "f12" becomes kF1 + 11. "f0" and "f25" are refused above.
  return static_cast<std::uint16_t>(vk::kF1 + number - 1);
}

// The one scalar value of `text`, when it has exactly one.
std::optional<char32_t> single_character(std::string_view text) {
  if (!common::is_valid_utf8(text)) return std::nullopt;
  const std::u32string scalars = scalars_of(text);
  if (scalars.size() != 1) return std::nullopt;
  return scalars[0];
}

std::optional<KeyCode> name_key(std::string_view lower, const CharacterKeyLookup& character_key) {
  for (const auto& [name, code] : kKeyNames) {
    if (name == lower) return KeyCode{code, 0};
  }
  if (auto code = function_key(lower)) return KeyCode{*code, 0};
  const auto character = single_character(lower);
  if (!character) return std::nullopt;
  // Letters use the code of their capital, so "n" and "N" both give 'N' and neither adds Shift.
  if (*character >= 'a' && *character <= 'z') return KeyCode{static_cast<std::uint16_t>(*character - 'a' + 'A'), 0};
  if (*character >= '0' && *character <= '9') return KeyCode{static_cast<std::uint16_t>(*character), 0};
  // An empty lookup is allowed; characters such as "ñ" are then unknown keys.
  if (!character_key) return std::nullopt;
  if (auto keysym = character_key(*character)) return KeyCode{0, *keysym};
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<KeyCode>, std::string> parse_key_combination(std::string_view combination,
                                                                       const CharacterKeyLookup& character_key) {
  std::vector<KeyCode> codes;
  std::size_t start = 0;
  while (start <= combination.size()) {
    std::size_t end = combination.find('+', start);
    if (end == std::string_view::npos) end = combination.size();
    const std::string_view part = common::trim_unicode_whitespace(combination.substr(start, end - start));
    // When no "+" is left, `end` is the size, so this passes it and ends the loop. Empty parts are
    // skipped: " Control + N " gives two keys, "+" alone gives none and is refused below.
    start = end + 1;
    if (part.empty()) continue;
    auto code = name_key(common::lower_case_unicode(part), character_key);
    // One unknown part rejects the whole combination, quoted as it was written, before lowering.
    if (!code) return std::unexpected(fmt::format(text::kUnknownKey, part));
    codes.push_back(*code);
  }
  if (codes.empty()) return std::unexpected(std::string(text::kNoKeys));
  return codes;
}

bool names_terminal_program(std::string_view text) {
  const std::string lower = common::lower_case_unicode(text);
  for (const std::string_view name : kTerminalNames) {
    if (lower.find(name) != std::string::npos) return true;
  }
  return false;
}

}  // namespace kavro::computer
