/*
 * Checks the short Spanish label shown for each kind of computer action. Most actions are built
 * with called() from a call name and JSON arguments, as a model's call would give them, and
 * narrate_action must return exactly the label beside them. The table thus also fixes how defaults
 * and odd arguments come out in the wording.
 */
#include "computer/step_narration.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "computer/called_action.hpp"
#include <nlohmann/json.hpp>

namespace kavro::computer {
namespace {

TEST(NarrateAction, SaysWhatIsDoneWithoutCoordinates) {
  // Exactly the longest text quoted whole. The limit counts characters, not bytes: "ñ" plus 47
  // letters is 49 bytes but 48 characters and stays whole, while 48 letters plus "ñ" loses its
  // last character to "…".
  const std::string forty_eight(48, 'a');
  ComputerAction check;
  // This action is filled in field by field instead of going through called().
  check.kind = ActionKind::CheckForeground;
  check.text = "Editor de texto";
  // Line feeds at the end leave the quoted text and become a single "y Enter", even when there are
  // two; a carriage return stays in the text. For type_text_at the press_enter argument decides
  // instead: absent means Enter, false means none even after "\n". Scroll directions are
  // case-sensitive, so "Up" falls to the default, "abajo".
  const std::vector<std::pair<ComputerAction, std::string>> cases = {
      {called("click", {{"x", 1}, {"y", 2}}), "Clic"},
      {called("double_click", {{"x", 1}, {"y", 2}}), "Doble clic"},
      {called("triple_click", {{"x", 1}, {"y", 2}}), "Triple clic"},
      {called("right_click", {{"x", 1}, {"y", 2}}), "Clic derecho"},
      {called("middle_click", {{"x", 1}, {"y", 2}}), "Clic con la rueda"},
      {called("mouse_down", {{"x", 1}, {"y", 2}}), "Presiono el botón del mouse"},
      {called("mouse_up", {{"x", 1}, {"y", 2}}), "Suelto el botón del mouse"},
      {called("move", {{"x", 1}, {"y", 2}}), "Muevo el puntero"},
      {called("type", {{"text", "hola\n"}}), "Escribo «hola» y Enter"},
      {called("type", {{"text", "hola"}}), "Escribo «hola»"},
      {called("type", {{"text", "\n\n"}}), "Escribo «» y Enter"},
      {called("type", {{"text", "a\r"}}), "Escribo «a\r»"},
      {called("type_text_at", {{"x", 1}, {"y", 2}, {"text", "hola\n"}, {"press_enter", false}}), "Escribo «hola»"},
      {called("type_text_at", {{"x", 1}, {"y", 2}, {"text", "hola"}}), "Escribo «hola» y Enter"},
      {called("type", {{"text", forty_eight + "ñ"}}), "Escribo «" + forty_eight + "…»"},
      {called("type", {{"text", "ñ" + forty_eight.substr(1)}}), "Escribo «ñ" + forty_eight.substr(1) + "»"},
      {called("key_combination", {{"keys", "ctrl+s"}}), "Atajo ctrl+s"},
      {called("key_down", {{"key", "shift"}}), "Mantengo shift"},
      {called("key_up", {{"key", "shift"}}), "Suelto shift"},
      {called("scroll", {{"direction", "up"}}), "Desplazo hacia arriba"},
      {called("scroll", {{"direction", "Up"}}), "Desplazo hacia abajo"},
      {called("scroll", {{"direction", "left"}}), "Desplazo hacia la izquierda"},
      {called("scroll", {{"direction", "right"}}), "Desplazo hacia la derecha"},
      {called("drag_and_drop", {{"x", 1}, {"y", 2}, {"destination_x", 3}, {"destination_y", 4}}), "Arrastro y suelto"},
      {called("navigate", {{"url", "https://a.example/"}}), "Abro https://a.example/"},
      {called("open_application", {{"name", "Archivos"}}), "Abro Archivos"},
      {called("wait_5_seconds", nullptr), "Espero a que cargue"},
      {called("wait", {{"seconds", 30}}), "Espero 30 s a que cargue"},
      {called("take_screenshot", nullptr), "Miro la pantalla"},
      {check, "Compruebo que Editor de texto esté al frente"},
  };
  for (const auto& [action, label] : cases) {
    SCOPED_TRACE(label);
    EXPECT_EQ(narrate_action(action), label);
  }
}

}  // namespace
}  // namespace kavro::computer
