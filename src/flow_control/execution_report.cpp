/*
 * Builds the report as one growing string. The first result with a textual "report_markdown"
 * supplies the opening, and a fixed notice follows it. Each result with a textual "profile" then
 * adds a table and its non-empty output streams, in the order given; missing values show as
 * placeholders rather than stopping the report.
 */
#include "flow_control/execution_report.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "records/json_members.hpp"
#include "records/json_value.hpp"

namespace kavro::flow_control {
namespace {

using records::find_member;

// Gives null both for a missing member and for one that is not a string. The pointer reaches into
// `result`, so it is valid only while that value lives unchanged.
const std::string* text_member(const nlohmann::json& result, const char* key) {
  const nlohmann::json* value = find_member(result, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// The compact JSON text of the value under `key`; "null" when absent.
std::string observed(const nlohmann::json& result, const char* key) {
  const nlohmann::json* value = find_member(result, key);
  if (!value) return "null";
  return records::json_value_to_string(*value).value_or("null");
}

// A backtick fence longer than any run of backticks in `text`, and never shorter than four.
std::string fence_for(const std::string& text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : text) {
    // Any other character resets the run. Output whose longest run is 3 gets a fence of 4, and a
    // run of 5 gets 6, so no backticks in the output can close the block early.
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return std::string(std::max<std::size_t>(4, longest + 1), '`');
}

}  // namespace

std::string execution_report_markdown(const std::vector<nlohmann::json>& results) {
  std::string report = "# Informe de ejecución";
  for (const auto& result : results) {
    if (const std::string* inspection = text_member(result, "report_markdown")) {
      report = *inspection;
      break;
    }
  }
  report +=
      "\n\n## Ejecución observada\n\nEstos resultados corresponden a los perfiles ejecutados; no acreditan una revisión "
      "semántica completa ni certificación formal.\n";
  for (const auto& result : results) {
    const std::string* profile = text_member(result, "profile");
    if (!profile) continue;
    const std::string* isolation = text_member(result, "isolation");
    report += "\n### Perfil " + *profile + "\n\n| Comprobación | Resultado observado |\n| --- | --- |\n| Código de salida | " +
              observed(result, "exit_code") + " |\n| Pruebas ejecutadas | " + observed(result, "test_count_observed") +
              " |\n| Entorno | " + (isolation ? *isolation : std::string("No registrado")) + " |\n| Duración (ms) | " +
              observed(result, "duration_ms") + " |\n";
    for (const char* stream : {"stdout", "stderr"}) {
      const std::string* output = text_member(result, stream);
      if (!output || output->empty()) continue;
      const std::string fence = fence_for(*output);
      // The newline before the closing fence puts it on its own line even when the output does not
      // end with one.
      report += "\n**" + std::string(stream) + "**\n\n" + fence + "text\n" + *output + "\n" + fence + "\n";
    }
  }
  return report;
}

}  // namespace kavro::flow_control
