/*
 * Maps each action to the Spanish phrase shown for it. narrate_action switches on the kind and
 * reads just the fields that kind uses; clicks, scroll directions and typed text have their own
 * helpers. Typed text is shortened, while key names, addresses and program names appear in full.
 */
#include "computer/step_narration.hpp"

#include <fmt/format.h>

#include "common/utf8.hpp"

namespace kavro::computer {
namespace {

constexpr std::size_t kLabelCharacters = 48;

std::string_view scroll_direction_words(std::string_view direction) {
  // Compared exactly, as the wheel is turned: anything else scrolls down.
  if (direction == "up") return "arriba";
  if (direction == "left") return "la izquierda";
  if (direction == "right") return "la derecha";
  return "abajo";
}

// The button is tested before the count, so a double click with the right button still reads "Clic
// derecho"; a left click with a count other than 2 or 3 reads "Clic".
std::string click_label(const ComputerAction& action) {
  if (action.button == MouseButton::right) return "Clic derecho";
  if (action.button == MouseButton::middle) return "Clic con la rueda";
  if (action.count == 2) return "Doble clic";
  if (action.count == 3) return "Triple clic";
  return "Clic";
}

}  // namespace

std::string typing_label(std::string_view typed) {
  while (!typed.empty() && typed.back() == '\n') typed.remove_suffix(1);
  // The limit counts characters, not bytes, so an accented letter is not split. The byte sizes are
  // compared afterwards only to learn whether anything was cut.
  const std::string_view shown = common::first_scalars(typed, kLabelCharacters);
  return fmt::format("Escribo «{}{}»", shown, shown.size() < typed.size() ? "…" : "");
}

std::string narrate_action(const ComputerAction& action) {
  switch (action.kind) {
    case ActionKind::Click:
      return click_label(action);
    case ActionKind::Button:
      return action.down ? "Presiono el botón del mouse" : "Suelto el botón del mouse";
    case ActionKind::Move:
      return "Muevo el puntero";
    case ActionKind::TypeAt:
      // Enter is announced from the flag here, not from a line feed at the end of the text, which
      // typing_label drops silently.
      return typing_label(action.text) + (action.press_enter ? " y Enter" : "");
    case ActionKind::Keys:
      return fmt::format("Atajo {}", action.text);
    case ActionKind::Key:
      return (action.down ? "Mantengo " : "Suelto ") + action.text;
    case ActionKind::Scroll:
      return fmt::format("Desplazo hacia {}", scroll_direction_words(action.text));
    case ActionKind::Drag:
      return "Arrastro y suelto";
    case ActionKind::Navigate:
    case ActionKind::OpenApp:
      return fmt::format("Abro {}", action.text);
    case ActionKind::WaitFive:
      return "Espero a que cargue";
    case ActionKind::Wait:
      return fmt::format("Espero {} s a que cargue", action.seconds);
    case ActionKind::Screenshot:
      return "Miro la pantalla";
    case ActionKind::Type:
      // typing_label strips trailing line feeds, so the original text is tested for one: "hola\n"
      // gives "Escribo «hola» y Enter".
      return typing_label(action.text) + (!action.text.empty() && action.text.back() == '\n' ? " y Enter" : "");
    case ActionKind::CheckForeground:
      return fmt::format("Compruebo que {} esté al frente", action.text);
  }
  return {};
}

}  // namespace kavro::computer
