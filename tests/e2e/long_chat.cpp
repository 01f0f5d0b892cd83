/*
 * Builds the chat from message numbers alone, with no clock or randomness, so the same count gives
 * the same texts on each run; long_chat asks long_chat_answer for the Markdown of the assistant's
 * turns.
 */
#include "e2e/long_chat.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kavro::testing {

std::string long_chat_answer(int n) {
  std::string text = fmt::format("Respuesta {}: el análisis del periodo muestra una evolución estable de las ventas, "
                                 "con diferencias entre regiones que conviene revisar.\n\n",
                                 n);
  if (n % 4 == 0) {
    text += "| Región | Ventas | Margen |\n|---|---|---|\n";
    for (int row = 0; row < 4; ++row) text += fmt::format("| R{} | {} | {} % |\n", row, 900 + 37 * row + n % 50, 12 + row);
    text += "\n";
  }
  // A plain literal, outside fmt::format, so the formula's braces need no doubling. The tests are
  // independent: answer 45 gets both this formula and the code below.
  if (n % 5 == 0) text += "El margen medio es $$\\bar{m} = \\frac{1}{n}\\sum_{i=1}^{n} m_i$$ y la varianza $\\sigma^2$.\n\n";
  if (n % 9 == 0) text += "```python\nfor region in regiones:\n    print(region.ventas * 1.21)\n```\n\n";
  text += "- Primer punto con **énfasis**\n- Segundo punto con `código`\n";
  return text;
}

records::Conversation long_chat(int messages) {
  records::Conversation chat;
  chat.id = kLongChatId;
  chat.name = "Informe anual";
  chat.model = "gemini-3.7-flash";
  chat.thinking = "LOW";
  for (int m = 0; m < messages; ++m) {
    // Counting from 0 opens with a question and gives answers odd numbers: "Respuesta 1" follows
    // "Pregunta 0". An odd count ends on a question.
    const bool user = m % 2 == 0;
    chat.messages.emplace_back(nlohmann::json{{"role", user ? "user" : "assistant"},
                                              {"status", "COMPLETED"},
                                              {"content", user ? fmt::format("Pregunta {} sobre el informe trimestral", m)
                                                               : long_chat_answer(m)}});
  }
  return chat;
}

}  // namespace kavro::testing
