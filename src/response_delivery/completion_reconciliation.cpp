#include "response_delivery/completion_reconciliation.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include "agent/dependency_fetch_status.hpp"
#include "agent/operation.hpp"
#include "agent/readback_status.hpp"
#include "common/utf8.hpp"
#include "records/capability.hpp"
#include "records/command_profile.hpp"
#include "records/turn_verification.hpp"
#include "common/unicode_case.hpp"
#include "records/json_members.hpp"
#include "response_delivery/delivery_decision.hpp"

namespace kavro::response_delivery {
namespace {

using nlohmann::json;

using records::member;

using records::text_of;

using records::text_or_empty;
namespace capability = records::capability;
namespace command_profile = records::command_profile;

std::size_t character_count(std::string_view text) { return common::scalar_count(text); }

std::string_view trim_leading_white_space(std::string_view text) {
  const std::string_view trimmed = common::trim_unicode_whitespace(text);
  return trimmed.empty() ? trimmed : text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

using records::non_negative_integer;

bool is_integer_zero(const json& value) {
  return value.is_number_integer() && (value.is_number_unsigned() ? value.get<std::uint64_t>() == 0
                                                                  : value.get<std::int64_t>() == 0);
}

// The number after the first `label`: white space skipped, then ASCII digits that fit 64 bits.
std::optional<std::uint64_t> number_after(std::string_view text, std::string_view label) {
  const std::size_t at = text.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = trim_leading_white_space(text.substr(at + label.size()));
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + digits, value);
  if (error != std::errc() || end != rest.data() + digits) return std::nullopt;
  return value;
}

bool is_partial(const json& message) {
  return text_or_empty(member(message, "verification")).starts_with(records::turn_verification::kPartialPrefix);
}

// The first prose line of the document: outside code fences, not blank, not a heading, list,
// quote, table or numbered line.
std::optional<std::string_view> lead_line(std::string_view document) {
  std::optional<std::string_view> lead;
  bool in_code = false;
  common::for_each_line(document, [&](std::size_t, std::string_view line) {
    const std::string_view trimmed = common::trim_unicode_whitespace(line);
    if (trimmed.size() > 2 && trimmed.starts_with("```")) {
      in_code = !in_code;
      return true;
    }
    if (in_code || trimmed.empty()) return true;
    const char first = trimmed.front();
    if (first == '#' || first == '+' || first == '-' || first == '>' || first == '|' || (first >= '0' && first <= '9')) {
      return true;
    }
    lead = line;
    return false;
  });
  return lead;
}

// The lead: the line's first sentence, then whole sentences while the text stays within 1,200
// characters.
std::string lead_of(std::string_view line) {
  constexpr std::size_t kLeadCharacters = 1'200;
  std::vector<std::string_view> sentences;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '.' || line[i] == '!' || line[i] == '?') {
      sentences.push_back(line.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < line.size()) sentences.push_back(line.substr(start));
  std::string taken;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const std::size_t more = character_count(sentences[i]);
    if (i > 0 && characters + more > kLeadCharacters) break;
    taken.append(sentences[i]);
    characters += more;
    if (characters >= kLeadCharacters) break;
  }
  return std::string(common::trim_unicode_whitespace(taken));
}

// The first six "## " headings, a leading "N. " dropped.
std::vector<std::string_view> key_points(std::string_view document) {
  std::vector<std::string_view> titles;
  common::for_each_line(document, [&](std::size_t, std::string_view line) {
    if (!line.starts_with("## ")) return true;
    std::string_view title = line.substr(3);
    const std::size_t dot = title.find(". ");
    if (dot != std::string_view::npos && dot > 0 &&
        title.substr(0, dot).find_first_not_of("0123456789") == std::string_view::npos) {
      title.remove_prefix(dot + 2);
    }
    titles.push_back(title);
    return titles.size() < 6;
  });
  return titles;
}

std::string one_decimal(const json& value) {
  if (!value.is_number()) return "—";
  const double number = value.get<double>();
  if (!std::isfinite(number)) return "—";
  return fmt::format("{:.1f}", number);
}

constexpr std::array<std::string_view, 4> kTestProfiles = {command_profile::kNodeTest, command_profile::kCargoTest,
                                                           command_profile::kPythonTest,
                                                           command_profile::kPythonPytest};
constexpr std::array<std::string_view, 8> kReadBackCapabilities = {
    capability::kReport,     capability::kWriteFile,  capability::kExportPdf,   capability::kExportXlsx,
    capability::kExportDocx, capability::kExportPptx, capability::kExportChart, capability::kAudioMaster,
};
constexpr std::array<std::string_view, 3> kMediaAnalyses = {capability::kPdfAnalysis, capability::kAudioAnalysis,
                                                            capability::kVideoProbeTemporal};

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& list) {
  for (std::string_view entry : list) {
    if (entry == text) return true;
  }
  return false;
}

std::vector<std::string> native_check_lines(const json& operations) {
  struct Failure {
    std::uint64_t total;
    std::uint64_t failed;
  };
  std::map<std::string, Failure> failed_table;
  std::map<std::string, std::uint64_t> passed_table;
  for (const auto& operation : operations) {
    const json& proposal = member(operation, "proposal");
    const std::string_view query = text_or_empty(member(proposal, "query"));
    if (text_or_empty(member(proposal, "capability")) != capability::kIsolatedCommand ||
        !is_one_of(query, kTestProfiles)) {
      continue;
    }
    const auto status = records::OperationStatusText::from_text(text_or_empty(member(operation, "status")));
    const json& result = member(operation, "result");
    if (status == records::OperationStatus::FAILED) {
      const TestOutputSummary summary = test_output_summary(text_or_empty(member(result, "error")));
      if (summary.total.value_or(0) > 0 && summary.failed && !passed_table.contains(std::string(query))) {
        failed_table.try_emplace(std::string(query), Failure{*summary.total, *summary.failed});
      }
    } else if (status == records::OperationStatus::COMPLETED) {
      const auto count = non_negative_integer(member(result, "test_count_observed"));
      if (is_integer_zero(member(result, "exit_code")) && count.value_or(0) > 0) passed_table[std::string(query)] = *count;
    }
  }

  std::vector<std::string> lines;
  for (const auto& [profile, failure] : failed_table) {
    lines.push_back(fmt::format("Diagnóstico inicial `{}`: {} de {} {} {} (evidencia conservada).", profile,
                                failure.failed, failure.total, failure.total == 1 ? "prueba" : "pruebas",
                                failure.failed == 1 ? "falló" : "fallaron"));
  }
  for (const auto& [profile, count] : passed_table) {
    lines.push_back(fmt::format("`{}`: {} de {} en Linux aislado.", profile, count,
                                count == 1 ? std::string("1 prueba aprobada") : fmt::format("{} pruebas aprobadas", count)));
  }

  std::size_t read_back = 0;
  std::size_t analyses = 0;
  bool tool_protocol_told = false;
  std::vector<std::string> fetches;
  std::vector<std::string> masters;
  std::string tool_protocol;
  for (const auto& operation : operations) {
    if (records::OperationStatusText::from_text(text_or_empty(member(operation, "status"))) !=
        records::OperationStatus::COMPLETED) {
      continue;
    }
    const json& proposal = member(operation, "proposal");
    const std::string_view capability = text_or_empty(member(proposal, "capability"));
    const json& result = member(operation, "result");
    if (capability == capability::kDependencyFetch) {
      const auto packages = non_negative_integer(member(result, "packages"));
      if (packages.value_or(0) > 0) {
        std::string source;
        if (text_or_empty(member(result, "status")) == agent::dependency_fetch_status::kCacheReverifiedNoDownload) {
          source = " (caché reverificada, sin descarga)";
        } else {
          source = " desde ";
          bool first = true;
          const json& hosts = member(result, "hosts");
          if (hosts.is_array()) {
            for (const auto& host : hosts) {
              if (!host.is_string()) continue;
              if (!first) source.append(", ");
              source.append(host.get_ref<const std::string&>());
              first = false;
            }
          }
        }
        fetches.push_back(fmt::format(
            "Dependencias de `{}`: {} con hash del archivo de bloqueo{}; sin scripts de instalación y pruebas sin red.",
            text_or_empty(member(result, "lockfile")),
            *packages == 1 ? std::string("1 paquete verificado") : fmt::format("{} paquetes verificados", *packages),
            source));
      }
    }
    if (is_one_of(capability, kReadBackCapabilities) &&
        text_or_empty(member(result, "readback")) == agent::readback_status::kMatch) {
      ++read_back;
    }
    if (!tool_protocol_told && text_or_empty(member(proposal, "query")) == command_profile::kMcpTextStats) {
      tool_protocol_told = true;
      tool_protocol = fmt::format("MCP incorporado por stdio sobre `{}` sin servidor externo.",
                                  text_or_empty(member(proposal, "path")));
    }
    if (capability == capability::kAudioMaster) {
      const json& before = member(result, "before");
      const json& after = member(result, "after");
      const auto verification = text_of(member(member(result, "verification"), "status"));
      masters.push_back(fmt::format("Audio procesado `{}`: {} → {} LUFS, pico {} → {} dBTP ({}).",
                                    text_or_empty(member(proposal, "path")), one_decimal(member(before, "integrated_lufs")),
                                    one_decimal(member(after, "integrated_lufs")),
                                    one_decimal(member(before, "true_peak_dbfs")),
                                    one_decimal(member(after, "true_peak_dbfs")),
                                    verification.value_or("SIN_VERIFICAR")));
    }
    if (is_one_of(capability, kMediaAnalyses)) ++analyses;
  }
  lines.insert(lines.end(), fetches.begin(), fetches.end());
  if (read_back > 0) lines.push_back(fmt::format("{} archivos escritos con lectura posterior y hash coincidentes.", read_back));
  if (tool_protocol_told) lines.push_back(tool_protocol);
  lines.insert(lines.end(), masters.begin(), masters.end());
  if (analyses > 0) {
    lines.push_back(fmt::format(
        "{} análisis técnicos de medios o PDF con mediciones reales (sin interpretación semántica).", analyses));
  }
  return lines;
}

}  // namespace

TestOutputSummary test_output_summary(std::string_view output) {
  if (const std::size_t marker = output.find("KAVRO_CARGO_OBSERVED"); marker != std::string_view::npos) {
    std::string report;
    for (char c : output.substr(marker)) {
      if (c != '\\') report.push_back(c);
    }
    const auto passed = number_after(report, "\"passed\":");
    const auto failed = number_after(report, "\"failed\":");
    if (passed && failed && *passed <= UINT64_MAX - *failed) return {*passed + *failed, *failed};
  }
  TestOutputSummary summary;
  summary.total = number_after(output, "Ran ");
  if (!summary.total) summary.total = number_after(output, "# tests");
  const auto failures = number_after(output, "failures=");
  const auto errors = number_after(output, "errors=");
  if (failures || errors) {
    const std::uint64_t a = failures.value_or(0);
    const std::uint64_t b = errors.value_or(0);
    summary.failed = a > UINT64_MAX - b ? UINT64_MAX : a + b;
  } else {
    summary.failed = number_after(output, "# fail");
  }
  return summary;
}

std::optional<std::string> unfinished_action_notice(std::string_view item) {
  constexpr std::string_view kOperation = "operación ";
  if (item.starts_with("misión dependiente")) return std::nullopt;
  if (item.empty()) return std::string();
  if (!item.starts_with(kOperation)) return common::upper_case_first(item);

  const std::string_view rest = item.substr(kOperation.size());
  const std::size_t open = rest.find(" (");
  const std::size_t close = open == std::string_view::npos ? open : rest.find(") sigue ", open + 2);
  if (close == std::string_view::npos) return std::string("Una acción no terminó.");
  const std::string_view action = rest.substr(open + 2, close - open - 2);
  const std::size_t space = action.find(' ');
  const std::string_view capability = action.substr(0, space);
  const std::string_view target = space == std::string_view::npos ? std::string_view() : action.substr(space + 1);
  const std::string_view after_state = rest.substr(close + 8);
  const std::size_t colon = after_state.find(": ");
  const std::string_view detail = colon == std::string_view::npos ? std::string_view() : after_state.substr(colon + 2);

  std::string_view reason = detail;
  if (detail.find("HTTP 403") != std::string_view::npos) {
    reason = "el sitio bloqueó la lectura automática (HTTP 403)";
  } else if (detail.find("HTTP 404") != std::string_view::npos) {
    reason = "la página no existe (HTTP 404)";
  } else if (detail.empty()) {
    reason = "no terminó";
  }
  if (capability == capability::kWebRead) return fmt::format("No pude leer {}: {}.", target, reason);
  if (!target.empty()) return fmt::format("`{}` sobre `{}` falló: {}.", capability, target, reason);
  return fmt::format("`{}` falló: {}.", capability, reason);
}

std::string reconcile_completion(std::string_view document, const json& message) {
  const auto content = text_of(member(message, "content"));
  const json& reconciled = member(message, "native_completion_reconciled");
  if (reconciled.is_boolean() && reconciled.get<bool>() && content && character_count(*content) <= kDocumentThresholdCharacters) {
    return std::string(*content);
  }

  std::string out;
  const bool partial = is_partial(message);
  if (const auto notice = text_of(member(message, "partial_notice"))) {
    out.append(*notice).append("\n\n");
  } else if (partial) {
    out.append("**Resultado parcial.** El documento conserva los hallazgos y las comprobaciones pendientes.\n\n");
  }
  const json& review_pending = member(member(message, "research_quality"), "factual_review_pending");
  if (partial && review_pending.is_boolean() && review_pending.get<bool>()) {
    out.append(
        "La verificación factual sigue pendiente. Conservé el borrador completo en el archivo para revisar y corregir "
        "sus afirmaciones; no lo presento como un informe verificado.\n\n");
    return out;
  }

  const auto synthesis = text_of(member(message, "chat_synthesis"));
  if (synthesis && !common::trim_unicode_whitespace(*synthesis).empty()) {
    out.append(*synthesis).append("\n\n");
  } else if (std::size_t content_characters = content ? character_count(*content) : 0;
             !partial && content && *content != document && content_characters <= 4'000 &&
             2 * content_characters < character_count(document)) {
    out.append(*content).append("\n\n");
  } else {
    if (const auto line = lead_line(document)) out.append(lead_of(*line)).append("\n\n");
    const auto titles = key_points(document);
    if (!titles.empty()) {
      out.append("**Contenido principal:**\n");
      for (std::string_view title : titles) out.append("- ").append(title).append("\n");
    }
  }

  const json& operations = member(message, "operations");
  if (operations.is_array()) {
    const auto lines = native_check_lines(operations);
    if (!lines.empty()) {
      out.append("\n**Comprobación nativa:**\n");
      for (const auto& line : lines) out.append("- ").append(line).append("\n");
    }
  }
  return out;
}

}  // namespace kavro::response_delivery
