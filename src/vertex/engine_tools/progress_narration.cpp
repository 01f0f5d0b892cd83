/*
 * Turns a proposal, and the operation it became once there is one, into Spanish text for the user.
 * The entry point at the end works out the target first, then lets the operation's status choose
 * between asking for approval, explaining a failure, reporting what was observed and stating an
 * intention. Those helpers choose by capability in ordered tests where the first match returns, so
 * a narrow case has to stay above the general one it belongs to. Result members are looked up and
 * type-checked before use, so an absent or mistyped one becomes a zero, a dash, a substitute
 * phrase or an omitted piece of the sentence. No state is kept between calls.
 */
#include "vertex/engine_tools/progress_narration.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/audio_master_status.hpp"
#include "agent/dependency_fetch_status.hpp"
#include "common/url/grounding_redirect.hpp"
#include "common/utf8.hpp"
#include "records/capability.hpp"
#include "records/command_profile.hpp"
#include "response_delivery/completion_reconciliation.hpp"
#include "vertex/connection/report_text.hpp"
#include "vertex/evidence/progress_texts.hpp"
#include "records/json_members.hpp"

namespace kavro::vertex {
namespace {

using records::find_member;
using nlohmann::json;
namespace capability = records::capability;
namespace command_profile = records::command_profile;

// Grounding links of the cloud service point at a redirect, never at the page: they are not
// shown to the user.
using common::url::kGroundingRedirectPrefix;

// Null when the outer member is absent, so callers can pass the outcome straight to count_of or
// measure_of, which both accept null.
const json* member_path(const json& value, const char* outer, const char* inner) {
  const json* first = find_member(value, outer);
  return first == nullptr ? nullptr : find_member(*first, inner);
}

// A non-negative integer, anything else 0.
std::uint64_t count_of(const json* value) {
  // A fractional number such as 3.0 is not an integer to the JSON library, so it also counts as 0.
  if (value == nullptr || !value->is_number_integer()) return 0;
  // Unsigned values are read first in their own type: one above the signed 64-bit maximum would
  // not survive the signed read below.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  const auto signed_value = value->get<std::int64_t>();
  // Without the sign test, -1 would be cast to 18446744073709551615 and shown to the user as a
  // count.
  return signed_value < 0 ? 0 : static_cast<std::uint64_t>(signed_value);
}

// Tells a real 0 from a missing or invalid value, which count_of merges into 0. Callers use it
// when a sentence must not claim a count that was never reported.
bool is_count(const json* value) {
  return value != nullptr && value->is_number_integer() &&
         (value->is_number_unsigned() || value->get<std::int64_t>() >= 0);
}

// Any number with one decimal, else an em dash.
std::string measure_of(const json* value) {
  // Integers pass this test too, so -14 is shown as "-14.0", while a numeric string gives the
  // dash.
  if (value == nullptr || !value->is_number()) return "—";
  return fmt::format("{:.1f}", value->get<double>());
}

// Counts the calls made by the shared line walker, so what is a line, including at the end of the
// text, is decided there and not here.
std::uint64_t line_count(std::string_view text) {
  std::uint64_t lines = 0;
  common::for_each_line(text, [&](std::size_t, std::string_view) {
    ++lines;
    return true;
  });
  return lines;
}

// Shortens a path to its last component for display: "src/app/main.py" gives "main.py". The result
// is for sentences only and can't be used to find the file again.
std::string file_name_of(const std::string& target) {
  // Both separators are accepted, so Windows paths are shortened as well, and mixed ones are cut
  // at whichever separator comes last.
  const auto cut = target.find_last_of("/\\");
  const std::string_view last =
      cut == std::string::npos ? std::string_view(target) : std::string_view(target).substr(cut + 1);
  // A target ending in a separator, such as "src/", has no last component; the whole target is
  // kept so that the sentence still names something.
  if (last.empty() || !common::is_valid_utf8(last)) return target;
  return std::string(last);
}

// Folds only A to Z and compares all other bytes exactly, so the answer does not depend on the
// locale and multi-byte UTF-8 characters are left alone.
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix) {
  // Must come before the subtraction below, which would wrap around for a text shorter than the
  // suffix and make substr throw.
  if (text.size() < suffix.size()) return false;
  const auto tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(tail[i]) != lower(suffix[i])) return false;
  }
  return true;
}

// What the sentence names: the path for all capabilities except a page read, which has an address
// instead. For a page read, the address recorded in the result is preferred to the one proposed,
// and the proposed one serves while there is no operation or its result holds no string url.
std::string target_of(const agent::Proposal& proposal, const agent::Operation* operation) {
  if (proposal.capability != capability::kWebRead) return proposal.path;
  if (operation != nullptr) {
    const json* url = find_member(operation->result.get(), "url");
    if (url != nullptr && url->is_string()) return url->get<std::string>();
  }
  if (proposal.query.size() >= kGroundingRedirectPrefix.size() &&
      proposal.query.starts_with(kGroundingRedirectPrefix)) {
    // A neutral phrase replaces the redirect, so the announcement reads "...: esta fuente."
    // instead of showing a link that does not name the page.
    return "esta fuente";
  }
  return proposal.query;
}

// The Rust test profile is left out because intent_sentence gives it a sentence of its own, about
// compiling and the toolchain.
bool is_test_profile(std::string_view profile) {
  return profile == command_profile::kNodeTest || profile == command_profile::kPythonTest ||
         profile == command_profile::kPythonPytest;
}

// Guesses the purpose of a read from the file name alone; the content is not looked at. The order
// matters: "test_data.json" and "app.test.js" take the test sentence although their extensions
// also match later cases.
std::string_view read_file_intent(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  std::string_view name = cut == std::string::npos ? std::string_view(path) : std::string_view(path).substr(cut + 1);
  // An undecodable name is emptied, so it matches none of the tests below and gets the general
  // document sentence.
  if (!common::is_valid_utf8(name)) name = {};
  // With the length fixed at 9, the suffix comparison covers the whole name: "README.md" matches
  // and "old_readme.md" does not.
  if (name.size() == 9 && ends_with_ignoring_ascii_case(name, "readme.md")) {
    return "Leeré las instrucciones para fijar los criterios de aceptación antes de evaluar el código";
  }
  if ((name.size() >= 5 && name.starts_with("test_")) || name.find(".test.") != std::string_view::npos) {
    return "Revisaré las aserciones para identificar el comportamiento esperado y conservar las comprobaciones al "
           "corregir";
  }
  // Unlike the readme test, the extension tests are case-sensitive, so "MAIN.PY" falls through to
  // the general sentence.
  if (name.ends_with(".py") || name.ends_with(".js") || name.ends_with(".ts") || name.ends_with(".rs") ||
      name.ends_with(".mjs")) {
    return "Examinaré la implementación para localizar la causa del problema y preparar un cambio acotado";
  }
  if (name.ends_with(".csv"))
    return "Leeré los datos de entrada para apoyar las tablas y gráficas en valores observados";
  if (name.ends_with(".json") || name.ends_with(".toml")) {
    return "Revisaré la configuración para separar los errores de estructura de los defectos de ejecución";
  }
  return "Leeré el documento para incorporar al análisis la información pertinente al objetivo";
}

// Sentences here carry no final period, because the caller adds either a period or a colon, the
// target and a period. The returned views point at string literals, so they stay valid after the
// proposal is gone; a sentence built at run time could not be returned this way.
std::string_view intent_sentence(const agent::Proposal& proposal) {
  const std::string& c = proposal.capability;
  if (c == capability::kWebRead)
    return "Leeré esta fuente para contrastar sus afirmaciones con la evidencia disponible";
  if (c == capability::kReport)
    return "Guardaré el informe con los resultados observados y sus límites; después comprobaré el archivo";
  if (c == capability::kReadFile) return read_file_intent(proposal.path);
  if (c == capability::kListFiles) {
    return "Inventariaré la carpeta autorizada para localizar el proyecto y elegir solo los archivos relevantes";
  }
  if (c == capability::kWriteFile) {
    // Markdown and plain text count as documents; other files written are described as a change to
    // be contrasted with tests.
    if (ends_with_ignoring_ascii_case(proposal.path, ".md") || ends_with_ignoring_ascii_case(proposal.path, ".txt")) {
      return "Guardaré este documento con los resultados observados y comprobaré su escritura";
    }
    return "Aplicaré el cambio propuesto tras comprobar permisos y conflictos; después contrastaré su efecto con las "
           "pruebas";
  }
  if (c == capability::kExportPdf)
    return "Crearé el PDF con los resultados observados y comprobaré que el archivo es legible";
  if (c == capability::kVerifyJson) {
    return "Comprobaré la sintaxis JSON para separar los errores de configuración de los defectos del código";
  }
  if (c == capability::kExportXlsx)
    return "Crearé la hoja de cálculo con los datos observados y verificaré el paquete generado";
  if (c == capability::kExportDocx)
    return "Crearé el documento Word con los resultados observados y verificaré su estructura interna";
  if (c == capability::kExportPptx)
    return "Crearé la presentación con los resultados observados y verificaré el paquete generado";
  if (c == capability::kExportChart) {
    return "Generaré la gráfica con los datos observados para facilitar la comparación, y comprobaré el archivo";
  }
  if (c == capability::kPdfAnalysis)
    return "Leeré el PDF para comprobar su texto real, páginas y cobertura de extracción";
  if (c == capability::kAudioMaster) {
    return "Procesaré el audio con normalización de sonoridad en dos pasadas y techo de pico verdadero; mediré el "
           "resultado antes de entregarlo";
  }
  if (c == capability::kAnalyzeText) return "Analizaré el contenido recuperado para contrastar sus puntos clave";
  if (c == capability::kAudioAnalysis)
    return "Mediré el audio con el decodificador local: duración, sonoridad, picos y silencios";
  if (c == capability::kInspectProject)
    return "Inspeccionaré el proyecto para relacionar su estructura con los requisitos de la misión";
  if (c == capability::kIsolatedCommand) {
    // For an isolated command the query holds the profile, which selects the sentence. A profile
    // that none of these tests recognizes is described only as the authorized one.
    if (is_test_profile(proposal.query)) {
      return "Ejecutaré la suite en Linux aislado para observar cuántas pruebas pasan o fallan, sin modificar las "
             "pruebas";
    }
    if (proposal.query == command_profile::kCargoTest) {
      return "Compilaré y ejecutaré las pruebas de Rust con cargo test en Linux aislado, sin red y con el toolchain "
             "verificado, para observar cuántas pasan o fallan";
    }
    if (proposal.query == command_profile::kMcpTextStats) {
      return "Consultaré el proveedor MCP incorporado en Linux aislado para obtener estadísticas reales del texto, sin "
             "servidores externos";
    }
    return "Ejecutaré el perfil autorizado en Linux aislado para obtener un resultado comprobable";
  }
  if (c == capability::kDependencyFetch) {
    return "Descargaré solo las dependencias fijadas en el archivo de bloqueo, desde el registro oficial y verificando "
           "cada hash, sin ejecutar scripts de instalación";
  }
  if (c == capability::kVideoProbeTemporal) {
    return "Analizaré el video por tiempo: muestreo de cuadros, cambios de escena y tramos negros";
  }
  // Reached by capabilities without a case above, including the local command, so a new capability
  // is narrated in general terms until it gets its own sentence.
  return "Ejecutaré esta capacidad dentro del alcance autorizado y comprobaré su resultado";
}

// Gives a readable fallback for capabilities without a verb of their own: "some_action" becomes
// "some action".
std::string spaced_capability(std::string_view capability) {
  std::string words(capability);
  for (auto& c : words) {
    if (c == '_') c = ' ';
  }
  return words;
}

// Asks in the form "Pedí tu autorización para escribir · a.py. No se ejecuta hasta que respondas."
// for a write to "src/a.py". The target is cut to its last component, and the separator disappears
// with it when there is no target.
std::string approval_sentence(const agent::Proposal& proposal, const std::string& target) {
  const std::string& c = proposal.capability;
  std::string verb;
  if (c == capability::kWriteFile) {
    verb = "escribir";
  } else if (c == capability::kLocalCommand) {
    verb = "ejecutar un comando";
  } else if (c == capability::kIsolatedCommand) {
    // The profile is shown as proposed, so the user sees what they are being asked to authorize.
    verb = fmt::format("ejecutar {}", proposal.query.empty() ? std::string("el perfil aislado") : proposal.query);
  } else if (c == capability::kDependencyFetch) {
    // This verb is also needed because the fallback would show the capability's own words.
    verb = "descargar dependencias";
  } else if (c.starts_with("export_")) {
    verb = "exportar";
  } else {
    verb = spaced_capability(c);
  }
  const std::string piece = target.empty() ? std::string() : " · " + file_name_of(target);
  return fmt::format("Pedí tu autorización para {}{}. No se ejecuta hasta que respondas.", verb, piece);
}

// Explains a failure according to its capability. The Rust case has to precede the general
// isolated one: both match the same capability, and a missing dependency would otherwise be
// reported as a suite failure.
std::string failure_sentence(const agent::Proposal& proposal, const json& result) {
  const std::string& c = proposal.capability;
  const json* error = find_member(result, "error");
  if (c == capability::kWebRead) {
    // An error that is absent or not a string is replaced by a stock reason, so the parentheses
    // are not left empty.
    return fmt::format("No pude leer esta fuente ({}). Sigo con otra.",
                       error != nullptr && error->is_string() ? error->get<std::string>() : "el sitio no respondió");
  }
  if (c == capability::kIsolatedCommand && proposal.query == command_profile::kCargoTest && error != nullptr &&
      error->is_string()) {
    // Borrowing the string is possible because is_string was tested above; get_ref throws on any
    // other type.
    const auto& text = error->get_ref<const std::string&>();
    // cargo gives no code for a dependency it could not fetch: its own messages are all there is.
    if (text.find("no matching package named") != std::string::npos ||
        text.find("failed to get") != std::string::npos ||
        text.find("attempting to make an HTTP request") != std::string::npos) {
      return "El proyecto Rust necesita dependencias externas y el perfil aislado no tiene red ni registro de "
             "paquetes. No las instalo por mi cuenta; queda como bloqueo real y conservo el diagnóstico en el recibo.";
    }
  }
  if (c == capability::kIsolatedCommand) {
    // A missing error is summarized as empty text. A summary is used only if it has both a total
    // and a nonzero failed count; otherwise the run may have broken off before any test failed,
    // and the sentence below covers both possibilities.
    const auto summary = response_delivery::test_output_summary(error != nullptr ? records::text_or_empty(*error) : "");
    if (summary.total && summary.failed && *summary.failed != 0) {
      // The verb agrees with the failed count and the noun with the total: 2 failures among 5
      // tests give "2 de 5 pruebas fallaron", and a single failure gives "falló".
      return fmt::format(
          "La suite se ejecutó en Linux aislado: {} de {} {}. Es el diagnóstico de partida, no un resultado aprobado; "
          "revisaré las aserciones fallidas antes de corregir. El detalle completo queda en el recibo.",
          *summary.failed, format_count_with_noun(*summary.total, "prueba", "pruebas"),
          *summary.failed == 1 ? "falló" : "fallaron");
    }
    return "La ejecución encontró un fallo. Revisaré las aserciones o el motivo de interrupción antes de proponer una "
           "corrección; el diagnóstico completo queda en el recibo desplegable.";
  }
  if (c == capability::kDependencyFetch) {
    return "La descarga controlada se detuvo antes de guardar nada: el archivo de bloqueo, la fuente o un hash no "
           "cumplen las reglas. No relajo los controles; el motivo exacto queda en el recibo.";
  }
  return "Esta comprobación no pudo completarse. Revisaré el diagnóstico conservado en su recibo y corregiré lo "
         "recuperable antes de continuar.";
}

// Describes a completed isolated run. The text statistics profile is handled first and returns by
// itself; the other profiles are judged by exit code and observed test count.
std::string isolated_observed(const agent::Proposal& proposal, const json& result) {
  if (proposal.query == command_profile::kMcpTextStats) {
    std::string bytes;
    const json* source_bytes = member_path(result, "mcp", "source");
    source_bytes = source_bytes == nullptr ? nullptr : find_member(*source_bytes, "bytes");
    // The size inside the provider's own record is preferred, and the top-level member is used
    // when that one is missing or not an integer. If neither fits, the sentence omits the bytes.
    if (source_bytes == nullptr || !source_bytes->is_number_integer()) source_bytes = find_member(result, "source_bytes");
    if (source_bytes != nullptr && source_bytes->is_number_integer()) {
      bytes = fmt::format(": {} bytes analizados", source_bytes->dump());
    }
    std::string words;
    // Bytes and words are independent pieces. With 120 bytes and 20 words the sentence continues
    // ": 120 bytes analizados, 20 palabras"; either can be absent without affecting the other.
    if (const json* wire = member_path(result, "mcp", "wire"); wire != nullptr) {
      if (const auto count = result_words_count(*wire)) words = fmt::format(", {} palabras", *count);
    }
    return fmt::format(
        "El proveedor MCP incorporado respondió por stdio en Linux aislado{}{}. No intervino ningún servidor externo.",
        bytes, words);
  }
  const json* exit_code = find_member(result, "exit_code");
  const json* tests = find_member(result, "test_count_observed");
  // A missing or non-integer exit code does not count as success.
  const bool exited_zero =
      exit_code != nullptr && exit_code->is_number_integer() && exit_code->get<std::int64_t>() == 0;
  // is_count is needed here because a count that was not reported must reach the cautious sentence
  // at the end, not the "no tests observed" one.
  if (exited_zero && is_count(tests)) {
    const std::uint64_t passed = count_of(tests);
    // An exit code of 0 is not enough to claim a passing suite: a runner that found no tests can
    // also end that way.
    if (passed == 0) return "El proceso terminó sin pruebas observadas; no lo cuento como suite aprobada.";
    // The observed count is both numerator and denominator, because exit code 0 is taken to mean
    // that all the tests passed: 12 observed tests read "12/12 pruebas aprobadas".
    return fmt::format("Ejecuté {} en Linux aislado · {}/{} {} {}.",
                       proposal.query.empty() ? std::string("el perfil aislado") : proposal.query, passed, passed,
                       passed == 1 ? "prueba" : "pruebas", passed == 1 ? "aprobada" : "aprobadas");
  }
  return "El proceso aislado terminó y dejó su recibo. Revisaré el código de salida y las pruebas realmente observadas "
         "antes de decidir el siguiente paso.";
}

// Any status other than the two tested here is narrated as a finished download, so a new status
// that downloads nothing needs its own branch before the host list is built.
std::string dependency_observed(const json& result) {
  const std::string status(records::text_or_empty(records::member(result, "status")));
  const std::string lockfile(records::text_or_empty(records::member(result, "lockfile")));
  const std::uint64_t packages = count_of(find_member(result, "packages"));
  if (status == agent::dependency_fetch_status::kNoExternalDependencies) {
    return fmt::format("{} no declara dependencias externas; no hace falta descargar nada.", lockfile);
  }
  if (status == agent::dependency_fetch_status::kCacheReverifiedNoDownload) {
    // Article, noun and verb all depend on the package count: 1 gives "La dependencia ... estaba",
    // and 3 gives "Las 3 dependencias ... estaban".
    return fmt::format("{} de {} ya {} en la caché privada; volví a verificar sus hashes sin descargar nada.",
                       packages == 1 ? std::string("La dependencia") : fmt::format("Las {} dependencias", packages),
                       lockfile, packages == 1 ? "estaba" : "estaban");
  }
  std::string hosts;
  if (const json* list = find_member(result, "hosts"); list != nullptr && list->is_array()) {
    for (const auto& host : *list) {
      // Entries that are not strings are skipped before the separator is added, so they leave no
      // stray comma.
      if (!host.is_string()) continue;
      if (!hosts.empty()) hosts += ", ";
      hosts += host.get<std::string>();
    }
  }
  // Looked up again as a pointer because the text read above is empty when the member is missing,
  // and this sentence puts a phrase in its place.
  const json* lock = find_member(result, "lockfile");
  // The size is an integer division by 1024, so it rounds down: 1536 bytes show as 1 KB and 900
  // bytes as 0 KB.
  return fmt::format(
      "Descargué {} ({} KB) desde {}; cada hash coincide con {}. No se ejecutó ningún script de instalación y las "
      "pruebas seguirán sin red.",
      format_count_with_noun(packages, "paquete", "paquetes"), count_of(find_member(result, "downloaded_bytes")) / 1024,
      hosts, lock != nullptr && lock->is_string() ? lock->get<std::string>() : std::string("el archivo de bloqueo"));
}

std::string video_observed(const std::string& target, const json& result) {
  const json* measurements = find_member(result, "measurements");
  // Stands in when there are no measurements, so the lookups below need no separate branch. It
  // must be declared before the reference that may bind to it and live as long.
  const json empty;
  const json& m = measurements != nullptr ? *measurements : empty;
  // The number of scenes is the reported one, not the length of the list built below, which skips
  // events without a numeric time. The two can therefore differ.
  const std::uint64_t scenes = count_of(find_member(m, "scene_events_observed"));
  const std::uint64_t black = count_of(find_member(m, "black_intervals_observed"));
  std::string list;
  if (const json* events = find_member(m, "scene_events"); events != nullptr && events->is_array()) {
    for (const auto& event : *events) {
      const json* seconds = find_member(event, "seconds");
      if (seconds == nullptr || !seconds->is_number()) continue;
      if (!list.empty()) list += ", ";
      // Events at 1.5 and 7 seconds give "1.5 s, 7.0 s", later wrapped in parentheses; with no
      // usable times the parentheses are left out too.
      list += fmt::format("{:.1f} s", seconds->get<double>());
    }
  }
  return fmt::format("Analicé {} por tiempo: {} {}{} y {} {}. Sin interpretación semántica ni transcripción.", target,
                     scenes, scenes == 1 ? "cambio de escena" : "cambios de escena",
                     list.empty() ? std::string() : " (" + list + ")", black,
                     black == 1 ? "tramo negro" : "tramos negros");
}

// Reports a completed operation from its recorded result. The shared pieces are prepared first,
// each empty when its data is missing, so the sentences can join them without further tests.
std::string observed_sentence(const agent::Proposal& proposal, const agent::Operation& operation,
                              const std::string& target) {
  const json& result = operation.result.get();
  const std::string& c = proposal.capability;
  const std::string name = file_name_of(target);
  const json* bytes = find_member(result, "bytes");
  // Tested with is_count so that a result without a size says nothing, instead of claiming "(0
  // bytes)".
  const std::string size_piece = is_count(bytes) ? fmt::format(" ({} bytes)", count_of(bytes)) : std::string();
  const std::string sha(records::text_or_empty(records::member(result, "sha256")));
  // The first 12 characters of the digest are enough to recognize the file in a sentence; the
  // ellipsis shows that it is cut.
  const std::string digest_piece =
      sha.empty() ? std::string() : fmt::format(" · SHA-256 {}…", common::first_scalars(sha, 12));

  if (c == capability::kReport || c == capability::kExportPdf || c == capability::kExportXlsx ||
      c == capability::kExportDocx || c == capability::kExportPptx || c == capability::kExportChart) {
    return fmt::format("Creé {}{}{}.", name, size_piece, digest_piece);
  }
  // The full target is used here, since the last component of an address would seldom identify the
  // page.
  if (c == capability::kWebRead) return fmt::format("Leí {}.", target);
  if (c == capability::kReadFile) {
    return fmt::format("Leí {} · {}.", name,
                       format_count_with_noun(line_count(records::text_or_empty(records::member(result, "text"))), "línea", "líneas"));
  }
  if (c == capability::kWriteFile) {
    // The result does not say how many lines changed, so the counts come from the operation's
    // diff: 3 added and 1 removed read "+3 −1", and with none removed that half is dropped.
    const auto [added, removed] = count_diff_added_removed_lines(operation.diff);
    if (removed > 0) return fmt::format("Edité {} · +{} −{}{}.", name, added, removed, digest_piece);
    return fmt::format("Creé {} · +{}{}.", name, added, digest_piece);
  }
  if (c == capability::kListFiles) {
    const json* entries = find_member(result, "entries");
    // The list may be under either name. If neither holds an array, the sentence gives no count,
    // because 0 would claim an empty folder.
    if (entries == nullptr || !entries->is_array()) entries = find_member(result, "files");
    if (entries == nullptr || !entries->is_array()) return "Listé la carpeta autorizada.";
    return fmt::format("Listé {} · {}.", target.empty() ? std::string("la carpeta") : name,
                       format_count_with_noun(entries->size(), "entrada", "entradas"));
  }
  if (c == capability::kVerifyJson)
    return fmt::format("{} contiene JSON válido; la configuración no explica el defecto.", target);
  if (c == capability::kPdfAnalysis) {
    return fmt::format("Leí {}: {} de {} páginas con texto extraíble ({} caracteres). Sin OCR.", target,
                       count_of(find_member(result, "pages_read")), count_of(find_member(result, "pages_total")),
                       count_of(find_member(result, "text_bytes")));
  }
  if (c == capability::kAudioMaster) {
    // Only the exact status for a measured, met target is reported as reached. An absent status or
    // any other value gives the not-reached wording, so success is not claimed by default.
    const json* status = member_path(result, "verification", "status");
    return fmt::format(
        "Generé {}{}: sonoridad {} → {} LUFS y pico verdadero {} → {} dBTP (objetivo {} LUFS, techo {} dBTP). "
        "Verificación: {}. El original no cambió.",
        target, size_piece, measure_of(member_path(result, "before", "integrated_lufs")),
        measure_of(member_path(result, "after", "integrated_lufs")),
        measure_of(member_path(result, "before", "true_peak_dbfs")),
        measure_of(member_path(result, "after", "true_peak_dbfs")),
        measure_of(member_path(result, "target", "integrated_lufs")),
        measure_of(member_path(result, "target", "true_peak_ceiling_dbtp")),
        status != nullptr && *status == agent::audio_master_status::kTargetMetMeasured
            ? "objetivo alcanzado y medido"
            : "objetivo no alcanzado; queda registrado");
  }
  // Loudness, peak and duration show a dash when they were not measured, but missing silence
  // events show as 0.
  if (c == capability::kAudioAnalysis) {
    return fmt::format(
        "Medí {}: {} s decodificados, sonoridad integrada {} LUFS, pico verdadero {} dBFS y {} silencios detectados. "
        "Es una medición técnica, no una escucha musical.",
        target, measure_of(find_member(result, "decoded_output_end_seconds")),
        measure_of(member_path(result, "measurements", "integrated_lufs")),
        measure_of(member_path(result, "measurements", "true_peak_dbfs")),
        count_of(member_path(result, "measurements", "silence_events_observed")));
  }
  if (c == capability::kInspectProject)
    return "Inspección registrada. La usaré junto con las lecturas para delimitar el cambio.";
  if (c == capability::kIsolatedCommand) return isolated_observed(proposal, result);
  if (c == capability::kDependencyFetch) return dependency_observed(result);
  if (c == capability::kVideoProbeTemporal) return video_observed(target, result);
  // Covers completed capabilities without a sentence of their own; with no target, the
  // capability's identifier is named instead.
  return fmt::format(
      "La acción sobre {} terminó con resultado observado; la contrastaré con los criterios de la misión.",
      target.empty() ? c : target);
}

}  // namespace

// Called without an operation it announces the work; called again with the submitted operation it
// tells where that work stands. An operation whose status is none of the three tested below is
// narrated like an announcement.
std::string vertex_progress_narration(const agent::Proposal& proposal, const agent::Operation* operation) {
  const std::string target = target_of(proposal, operation);
  // Stays empty without an operation or when the status is not a known one. An empty optional
  // equals no status, so all three tests fail, and the pointer is dereferenced only after a match
  // has shown that an operation exists.
  const std::optional<records::OperationStatus> status =
      operation == nullptr ? std::nullopt : operation->status.known();
  if (status == records::OperationStatus::PENDING) return approval_sentence(proposal, target);
  if (status == records::OperationStatus::FAILED) return failure_sentence(proposal, operation->result.get());
  if (status == records::OperationStatus::COMPLETED) return observed_sentence(proposal, *operation, target);
  const std::string_view intent = intent_sentence(proposal);
  // Supplies the punctuation the intent lacks: "Leeré ...: src/a.py." with a target, and just a
  // final period without one.
  return target.empty() ? fmt::format("{}.", intent) : fmt::format("{}: {}.", intent, target);
}

}  // namespace kavro::vertex
