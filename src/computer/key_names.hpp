#pragma once
// Key combinations as the model writes them ("ctrl+shift+t", "alt+left", "f5") and the names of
// terminal programs that a run may not open or type into without the person's permission.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::computer {

// Virtual-key codes of the keys the combinations name.
namespace vk {
inline constexpr std::uint16_t kBackspace = 0x08;
inline constexpr std::uint16_t kTab = 0x09;
inline constexpr std::uint16_t kEnter = 0x0D;
inline constexpr std::uint16_t kShift = 0x10;
inline constexpr std::uint16_t kControl = 0x11;
inline constexpr std::uint16_t kAlt = 0x12;
inline constexpr std::uint16_t kEscape = 0x1B;
inline constexpr std::uint16_t kSpace = 0x20;
inline constexpr std::uint16_t kPageUp = 0x21;
inline constexpr std::uint16_t kPageDown = 0x22;
inline constexpr std::uint16_t kEnd = 0x23;
inline constexpr std::uint16_t kHome = 0x24;
inline constexpr std::uint16_t kLeft = 0x25;
inline constexpr std::uint16_t kUp = 0x26;
inline constexpr std::uint16_t kRight = 0x27;
inline constexpr std::uint16_t kDown = 0x28;
inline constexpr std::uint16_t kPrintScreen = 0x2C;
inline constexpr std::uint16_t kInsert = 0x2D;
inline constexpr std::uint16_t kDelete = 0x2E;
inline constexpr std::uint16_t kMeta = 0x5B;
inline constexpr std::uint16_t kF1 = 0x70;
inline constexpr std::uint16_t kF24 = 0x87;
}  // namespace vk

// One key of a combination: its virtual-key code; a character outside a–z and 0–9 has code 0
// and carries the keysym of the key that types it in the current layout instead.
struct KeyCode {
  std::uint16_t code = 0;
  std::uint32_t keysym = 0;
  bool operator==(const KeyCode&) const = default;
};

// The keysym of the key that types `character` in the current keyboard layout (shift dropped),
// or none when the layout cannot type it.
using CharacterKeyLookup = std::function<std::optional<std::uint32_t>(char32_t character)>;

// Splits `combination` at "+", skips empty parts and names each: "Tecla desconocida: {}" (the
// part as written, trimmed) for a part that names no key, "Sin teclas" when nothing is left.
std::expected<std::vector<KeyCode>, std::string> parse_key_combination(std::string_view combination,
                                                                       const CharacterKeyLookup& character_key);

// Whether the text (lower-cased) names a terminal program: "powershell", "símbolo del sistema",
// "cmd", "terminal", "command prompt", "consola" or "wt.exe".
bool names_terminal_program(std::string_view text);

}  // namespace kavro::computer
