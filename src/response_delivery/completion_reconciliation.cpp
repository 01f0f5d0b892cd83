/*
 * Builds the chat message that accompanies a long document: a notice when the result is partial, a
 * short text about the document, then a list of what the recorded operations showed.
 * reconcile_completion drives this from the message's JSON, while the helpers first collect
 * evidence into small structs and then turn it into Spanish lines. Two further functions read test
 * counts out of raw output and reword an unfinished operation for the person. Nothing is kept
 * between calls.
 */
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
#include "records/web_read_failure.hpp"
#include "common/unicode_case.hpp"
#include "records/json_members.hpp"
#include "records/observation_marker.hpp"
#include "records/operation_status.hpp"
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

// The shared trim may cut both ends, so only its start is used: the pointer difference is the
// number of leading bytes to drop. This needs the trimmed view to point into `text`.
std::string_view trim_leading_white_space(std::string_view text) {
  const std::string_view trimmed = common::trim_unicode_whitespace(text);
  return trimmed.empty() ? trimmed : text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

using records::non_negative_integer;

// nlohmann::json counts signed and unsigned values both as integers, so each is read in its own
// type. A floating 0.0, the text "0" or null is not zero here.
bool is_integer_zero(const json& value) {
  return value.is_number_integer() && (value.is_number_unsigned() ? value.get<std::uint64_t>() == 0
                                                                  : value.get<std::int64_t>() == 0);
}

// The number after the first `label`: white space skipped, then ASCII digits that fit 64 bits.
std::optional<std::uint64_t> number_after(std::string_view text, std::string_view label) {
  // Only the first occurrence counts: in "Ran 12 tests" the label "Ran " gives 12, while a first
  // label followed by a word gives nothing, even if a later one has a number.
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

// Goes by the prefix and not by a list of variants, so a new verification whose name begins with
// PARTIAL counts at once.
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
    // Each fence line flips the state, so an opening fence with a language name counts too, and a
    // fence left open hides the rest of the document.
    if (trimmed.size() > 2 && trimmed.starts_with("```")) {
      in_code = !in_code;
      return true;
    }
    if (in_code || trimmed.empty()) return true;
    const char first = trimmed.front();
    if (first == '#' || first == '+' || first == '-' || first == '>' || first == '|' || (first >= '0' && first <= '9')) {
      return true;
    }
    // The line is kept untrimmed, as a view into the document; lead_of trims the text it takes.
    // Returning false ends the walk.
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
  // The split is at ASCII marks, bytes that never occur inside a multi-byte UTF-8 character. "Sube
  // 3.5 dB." becomes "Sube 3." and "5 dB.", which join again unchanged because the pieces keep
  // their marks and spaces.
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
    // The first sentence is taken whatever its length. With sentences of 700 and 600 characters,
    // the sum of 1,300 passes the limit and only the first stays.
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
    // Only digits before the first ". " count as numbering: "2. Alcance" becomes "Alcance", while
    // "Fase 2. Alcance" stays whole.
    if (dot != std::string_view::npos && dot > 0 &&
        title.substr(0, dot).find_first_not_of("0123456789") == std::string_view::npos) {
      title.remove_prefix(dot + 2);
    }
    titles.push_back(title);
    return titles.size() < 6;
  });
  return titles;
}

// Formats a measurement for master_line: -14.04 gives "-14.0", and anything but a finite number
// gives a dash, so the line keeps its shape.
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

// The test profiles' runs: for each, its passing count, or the failure of its first run when no
// run of it passed before.
struct TestRuns {
  struct Failure {
    std::uint64_t total;
    std::uint64_t failed;
  };
  // Keyed by profile, so a profile that failed first and passed later stands in both maps. The
  // ordered map also fixes the order of the lines.
  std::map<std::string, Failure> failed;
  std::map<std::string, std::uint64_t> passed;
};

// Walks the operations in stored order, which matters: a failure counts only if no earlier run of
// its profile passed. Failing 2 of 9, then 1 of 9, then passing 9 leaves the failure 2 of 9 and
// the pass; passing and then failing leaves only the pass.
TestRuns collect_test_runs(const json& operations) {
  TestRuns runs;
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
      // The failure line needs both numbers, so a failed run whose output gives no total above
      // zero or no failed count is left out.
      if (summary.total.value_or(0) > 0 && summary.failed && !runs.passed.contains(std::string(query))) {
        runs.failed.try_emplace(std::string(query), TestRuns::Failure{*summary.total, *summary.failed});
      }
    } else if (status == records::OperationStatus::COMPLETED) {
      const auto count = non_negative_integer(member(result, "test_count_observed"));
      // Completion alone is not enough: the run must also have exit code 0 and at least one
      // observed test. A later pass replaces the count of an earlier one.
      if (is_integer_zero(member(result, "exit_code")) && count.value_or(0) > 0) runs.passed[std::string(query)] = *count;
    }
  }
  return runs;
}

void append_test_lines(const TestRuns& runs, std::vector<std::string>& lines) {
  for (const auto& [profile, failure] : runs.failed) {
    lines.push_back(fmt::format("Diagnóstico inicial `{}`: {} de {} {} {} (evidencia conservada).", profile,
                                failure.failed, failure.total, failure.total == 1 ? "prueba" : "pruebas",
                                failure.failed == 1 ? "falló" : "fallaron"));
  }
  for (const auto& [profile, count] : runs.passed) {
    lines.push_back(fmt::format("`{}`: {} de {} en Linux aislado.", profile, count,
                                count == 1 ? std::string("1 prueba aprobada") : fmt::format("{} pruebas aprobadas", count)));
  }
}

// Where a dependency fetch took its packages from: the re-verified cache, or the hosts it names.
std::string fetch_source(const json& result) {
  if (text_or_empty(member(result, "status")) == agent::dependency_fetch_status::kCacheReverifiedNoDownload) {
    return " (caché reverificada, sin descarga)";
  }
  std::string source = " desde ";
  bool first = true;
  const json& hosts = member(result, "hosts");
  if (hosts.is_array()) {
    for (const auto& host : hosts) {
      if (!host.is_string()) continue;
      // `first` changes only after a host is written, so skipped entries leave no stray comma:
      // [null, "a", "b"] gives " desde a, b".
      if (!first) source.append(", ");
      source.append(host.get_ref<const std::string&>());
      first = false;
    }
  }
  return source;
}

// A completed dependency fetch's line, when it verified any package.
std::optional<std::string> fetch_line(const json& result) {
  const auto packages = non_negative_integer(member(result, "packages"));
  if (packages.value_or(0) == 0) return std::nullopt;
  return fmt::format(
      "Dependencias de `{}`: {} con hash del archivo de bloqueo{}; sin scripts de instalación y pruebas sin red.",
      text_or_empty(member(result, "lockfile")),
      *packages == 1 ? std::string("1 paquete verificado") : fmt::format("{} paquetes verificados", *packages),
      fetch_source(result));
}

std::string master_line(const json& proposal, const json& result) {
  const json& before = member(result, "before");
  const json& after = member(result, "after");
  const auto verification = text_of(member(member(result, "verification"), "status"));
  // The verification status is shown as stored; without one the line says SIN_VERIFICAR instead of
  // implying a check.
  return fmt::format("Audio procesado `{}`: {} → {} LUFS, pico {} → {} dBTP ({}).",
                     text_or_empty(member(proposal, "path")), one_decimal(member(before, "integrated_lufs")),
                     one_decimal(member(after, "integrated_lufs")), one_decimal(member(before, "true_peak_dbfs")),
                     one_decimal(member(after, "true_peak_dbfs")), verification.value_or("SIN_VERIFICAR"));
}

// What the completed operations showed, in the order their lines are told.
struct CompletedEvidence {
  std::vector<std::string> fetches;
  std::size_t read_back = 0;
  std::optional<std::string> tool_protocol;  // the first built-in MCP run's line
  std::vector<std::string> masters;
  std::size_t analyses = 0;
};

CompletedEvidence collect_completed(const json& operations) {
  CompletedEvidence evidence;
  for (const auto& operation : operations) {
    if (records::OperationStatusText::from_text(text_or_empty(member(operation, "status"))) !=
        records::OperationStatus::COMPLETED) {
      continue;
    }
    const json& proposal = member(operation, "proposal");
    const std::string_view capability = text_or_empty(member(proposal, "capability"));
    const json& result = member(operation, "result");
    if (capability == capability::kDependencyFetch) {
      if (auto line = fetch_line(result)) evidence.fetches.push_back(std::move(*line));
    }
    // These tests are not exclusive: a completed audio master with a matching read-back adds to
    // the file count and also gets a line of its own.
    if (is_one_of(capability, kReadBackCapabilities) &&
        text_or_empty(member(result, "readback")) == agent::readback_status::kMatch) {
      ++evidence.read_back;
    }
    if (!evidence.tool_protocol && text_or_empty(member(proposal, "query")) == command_profile::kMcpTextStats) {
      evidence.tool_protocol = fmt::format("MCP incorporado por stdio sobre `{}` sin servidor externo.",
                                           text_or_empty(member(proposal, "path")));
    }
    if (capability == capability::kAudioMaster) evidence.masters.push_back(master_line(proposal, result));
    if (is_one_of(capability, kMediaAnalyses)) ++evidence.analyses;
  }
  return evidence;
}

void append_completed_lines(const CompletedEvidence& evidence, std::vector<std::string>& lines) {
  lines.insert(lines.end(), evidence.fetches.begin(), evidence.fetches.end());
  if (evidence.read_back > 0) {
    lines.push_back(fmt::format("{} archivos escritos con lectura posterior y hash coincidentes.", evidence.read_back));
  }
  if (evidence.tool_protocol) lines.push_back(*evidence.tool_protocol);
  lines.insert(lines.end(), evidence.masters.begin(), evidence.masters.end());
  if (evidence.analyses > 0) {
    lines.push_back(fmt::format(
        "{} análisis técnicos de medios o PDF con mediciones reales (sin interpretación semántica).", evidence.analyses));
  }
}

// Expects an array, which its caller checks. Test lines come first, and an empty list makes the
// caller leave out the heading.
std::vector<std::string> native_check_lines(const json& operations) {
  std::vector<std::string> lines;
  append_test_lines(collect_test_runs(operations), lines);
  append_completed_lines(collect_completed(operations), lines);
  return lines;
}

// What happened to an action that never ran, for the statuses that say so; none for the others.
std::optional<std::string_view> not_carried_out_reason(records::OperationStatus status) {
  switch (status) {
    case records::OperationStatus::DENIED: return "la rechazaste";
    case records::OperationStatus::REVOKED: return "se retiró el permiso";
    case records::OperationStatus::EXPIRED: return "la solicitud caducó";
    // The other statuses go on to the failure wording of unfinished_action_notice.
    default: return std::nullopt;
  }
}

}  // namespace

// Tries the cargo marker first, then the text forms "Ran N" and "# tests N". Either count may stay
// empty: "Ran 12 tests" without any failure label gives total 12 and no failed count.
TestOutputSummary test_output_summary(std::string_view output) {
  if (const std::size_t marker = output.find(records::marker::kCargoObserved); marker != std::string_view::npos) {
    std::string report;
    // Backslashes are dropped so that a report embedded in a quoted string, with its quotes
    // escaped, still matches the plain labels below.
    for (char c : output.substr(marker)) {
      if (c != '\\') report.push_back(c);
    }
    const auto passed = number_after(report, "\"passed\":");
    const auto failed = number_after(report, "\"failed\":");
    // With passed 8 and failed 2 the total is 10. A missing count or a sum beyond 64 bits falls
    // through to the text forms below.
    if (passed && failed && *passed <= UINT64_MAX - *failed) return {*passed + *failed, *failed};
  }
  TestOutputSummary summary;
  summary.total = number_after(output, "Ran ");
  if (!summary.total) summary.total = number_after(output, "# tests");
  const auto failures = number_after(output, "failures=");
  const auto errors = number_after(output, "errors=");
  // Either label is enough, the absent one counting as zero: failures=1 and errors=2 make 3. A sum
  // past 64 bits stays at the maximum instead of wrapping to a small number.
  if (failures || errors) {
    const std::uint64_t a = failures.value_or(0);
    const std::uint64_t b = errors.value_or(0);
    summary.failed = a > UINT64_MAX - b ? UINT64_MAX : a + b;
  } else {
    summary.failed = number_after(output, "# fail");
  }
  return summary;
}

// Takes apart the form "operación ID (CAPABILITY TARGET) sigue STATUS: DETAIL". A dependent
// mission gives no value while an empty item gives an empty text, so callers must tell the two
// apart. Other items without the operation prefix only have their first letter raised.
std::optional<std::string> unfinished_action_notice(std::string_view item) {
  constexpr std::string_view kOperation = "operación ";
  if (item.starts_with("misión dependiente")) return std::nullopt;
  if (item.empty()) return std::string();
  if (!item.starts_with(kOperation)) return common::upper_case_first(item);

  const std::string_view rest = item.substr(kOperation.size());
  const std::size_t open = rest.find(" (");
  // The second search is skipped when nothing was opened, since npos + 2 would wrap round to 1 and
  // search from there.
  const std::size_t close = open == std::string_view::npos ? open : rest.find(") sigue ", open + 2);
  if (close == std::string_view::npos) return std::string("Una acción no terminó.");
  const std::string_view action = rest.substr(open + 2, close - open - 2);
  const std::size_t space = action.find(' ');
  // Only the first space splits, so a target may hold spaces; without a space the whole action is
  // the capability and the target is empty.
  const std::string_view capability = action.substr(0, space);
  const std::string_view target = space == std::string_view::npos ? std::string_view() : action.substr(space + 1);
  // Eight is the length of ") sigue "; the two must change together.
  const std::string_view after_state = rest.substr(close + 8);
  const std::size_t colon = after_state.find(": ");
  const std::string_view detail = colon == std::string_view::npos ? std::string_view() : after_state.substr(colon + 2);

  // An action the person refused, whose permission was withdrawn or that expired never ran: it is
  // told as what happened to it, never as a failure.
  if (const auto status = records::enum_from_name<records::OperationStatus>(after_state.substr(0, colon))) {
    if (const auto happened = not_carried_out_reason(*status)) {
      if (capability == capability::kWebRead) return fmt::format("No leí {}: {}.", target, *happened);
      if (!target.empty()) return fmt::format("`{}` sobre `{}` no se realizó: {}.", capability, target, *happened);
      return fmt::format("`{}` no se realizó: {}.", capability, *happened);
    }
  }

  // The detail is the start of the operation's stored error text; no code is stored with it, so
  // the web reader's own table reads a source's status back from it.
  const records::WebReadFailureRead failure = records::web_read_failure_of(detail);
  const bool source_status = failure.failure == records::WebReadFailure::SourceStatus;
  // A status other than 403 or 404 keeps its stored text as the reason, such as "Fuente HTTP 500".
  std::string_view reason = detail;
  if (source_status && failure.status == 403) {
    reason = "el sitio bloqueó la lectura automática (HTTP 403)";
  } else if (source_status && failure.status == 404) {
    reason = "la página no existe (HTTP 404)";
  } else if (detail.empty()) {
    reason = "no terminó";
  }
  if (capability == capability::kWebRead) return fmt::format("No pude leer {}: {}.", target, reason);
  if (!target.empty()) return fmt::format("`{}` sobre `{}` falló: {}.", capability, target, reason);
  return fmt::format("`{}` falló: {}.", capability, reason);
}

// Puts the message together in order: notice, body, native checks. The body is the first that fits
// of three: the stored synthesis, the short answer itself, or the document's lead and headings.
std::string reconcile_completion(std::string_view document, const json& message) {
  const auto content = text_of(member(message, "content"));
  const json& reconciled = member(message, "native_completion_reconciled");
  // A message already reconciled goes back unchanged, so a second pass does not add the notice and
  // checks twice; content over the threshold is built anew. The type test comes first because
  // get<bool> throws on a value that is not a boolean.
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
  // While the factual review of a partial result is open, the text ends here: neither a synthesis,
  // the document's claims nor the native checks follow.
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
    // The answer is used only if it differs from the document, has at most 4,000 characters and is
    // under half as long: for a document of 5,000 characters, 2,499 pass and 2,500 do not. A
    // partial answer is passed over for the document's own lead.
    out.append(*content).append("\n\n");
  } else {
    // A document without a prose line, or without headings, leaves out that part.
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
