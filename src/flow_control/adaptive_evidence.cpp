/*
 * Decides from recorded operations whether a mission's work is really backed by evidence.
 * adaptive_mission_evidence_complete accepts a completed child mission; for a failed or partial
 * one it matches the steps to completed operations or, for deep research, counts substantive page
 * reads. adaptive_mission_evidence_gaps reads the wishes out of the objective's words and returns
 * one text for each wish, and each unresolved operation, that nothing makes good. Both only read
 * their arguments and keep no state. The order of the operations list matters, because later
 * entries can supersede earlier ones.
 */
#include "flow_control/adaptive_evidence.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "agent/mission_step.hpp"
#include "agent/objective_files.hpp"
#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "flow_control/operation_result_checks.hpp"
#include "records/capability.hpp"
#include "records/command_profile.hpp"
#include "response_delivery/delivery_decision.hpp"

namespace kavro::flow_control {
namespace {

using agent::Mission;
using agent::Operation;
using records::OperationStatus;
namespace capability = records::capability;
namespace command_profile = records::command_profile;

using Words = std::vector<std::string>;

// The word lists checked against folded objective text are compared word by word and in full. An
// entry with a capital or an accented vowel could therefore not match, and each inflected form
// needs an entry of its own.
constexpr std::array<std::string_view, 13> kTestVerbs = {"run",     "rode",     "corre",    "rodar",   "correr",
                                                         "ejecuta", "ejecute",  "execute",  "executa", "realiza",
                                                         "ejecutar", "ejecuten", "executar"};
constexpr std::array<std::string_view, 8> kTestNouns = {"test",   "tests",  "prueba",   "pruebas",
                                                        "testes", "pytest", "vitest",   "unittest"};
constexpr std::array<std::string_view, 8> kAnalysisVerbs = {"review",  "revisa",  "analiza",  "analyze",
                                                            "analyse", "inspect", "analizar", "inspecciona"};
constexpr std::array<std::string_view, 2> kAnalysisNouns = {"analisis", "analysis"};
constexpr std::array<std::string_view, 13> kRequestWords = {"do",      "haz",     "haga",    "crea",     "give",
                                                            "quiero",  "realiza", "realice", "prepara",  "perform",
                                                            "provide", "necesito", "solicito"};
constexpr std::array<std::string_view, 5> kVerbNegations = {"no", "sin", "not", "never", "without"};
constexpr std::array<std::string_view, 10> kObjectNegations = {"no",   "sin",    "not",   "never",   "without",
                                                               "omite", "omitir", "avoid", "excluye", "exclude"};
constexpr std::array<std::string_view, 9> kAnalysisObjects = {"carpeta", "carpetas",   "folder",     "folders",   "project",
                                                              "proyecto", "directory", "directorio", "directorios"};
constexpr std::array<std::string_view, 10> kFileObjects = {"archivos", "arquivos", "adjunto",    "adjuntos", "adjunta",
                                                           "adjuntas", "attached", "attachment", "anexo",    "anexos"};
constexpr std::array<std::string_view, 6> kBroadCoverage = {"valor",    "folders",  "carpetas",
                                                            "completo", "complete", "integralmente"};
constexpr std::array<std::string_view, 3> kResearchWords = {"research", "pesquisa", "investigacion"};
constexpr std::array<std::string_view, 5> kDepthWords = {"deep", "extensa", "profunda", "profundo", "exhaustiva"};
// Pieces of text, not whole words, sought in lower-cased text that keeps its accents: "profund"
// covers "profunda" and "profundo", and "investig" stops before the accent of "investigación".
constexpr std::array<std::string_view, 6> kDeepResearchMarkers = {"profund",  "deep research", "a fondo",
                                                                  "investig", "research",      "pesquis"};
constexpr std::array<std::string_view, 15> kCreationVerbs = {
    "save",   "crea",    "salva",   "crear",   "write",   "guarda",  "export",  "genera",
    "create", "guardar", "exporta", "generar", "escribe", "exportar", "generate"};
constexpr std::array<std::string_view, 4> kReportWords = {"informe", "reporte", "report", "relatorio"};
constexpr std::array<std::string_view, 8> kFileExtensions = {".md", ".txt", ".docx", ".pdf", ".xlsx", ".csv", ".pptx", ".svg"};
constexpr std::array<std::string_view, 6> kExportCapabilities = {capability::kReport,      capability::kExportDocx,
                                                                 capability::kExportXlsx,  capability::kExportPptx,
                                                                 capability::kExportChart, capability::kExportPdf};
constexpr std::array<std::string_view, 4> kTestProfiles = {command_profile::kNodeTest, command_profile::kCargoTest,
                                                           command_profile::kPythonTest,
                                                           command_profile::kPythonPytest};
// Counts words after a creation verb only, while kAnalysisObjectDistance reaches that many words
// to both sides.
constexpr std::size_t kRequestedNameWindow = 11;
constexpr std::size_t kAnalysisObjectDistance = 16;
constexpr std::size_t kErrorExcerptCharacters = 220;

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

template <std::size_t N>
bool holds_any(const Words& words, const std::array<std::string_view, N>& list) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& word) { return is_one_of(list, word); });
}

// Lower-cased, with à á â ã ä, è é ê ë, ì í î ï, ò ó ô õ ö and ù ú û ü folded to their vowel.
std::string folded(std::string_view text) {
  const std::string lower = common::lower_case_unicode(text);
  std::string out;
  out.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size(); ++i) {
    // In UTF-8 these letters are the byte C3 and a second byte, and lower-casing has already moved
    // capitals into the ranges below. "á" is C3 A1, lies between A0 and A4 and becomes "a"; "ñ" is
    // C3 B1, lies in none of the ranges and is copied as it is.
    if (static_cast<unsigned char>(lower[i]) == 0xC3 && i + 1 < lower.size()) {
      const auto second = static_cast<unsigned char>(lower[i + 1]);
      char vowel = 0;
      if (second >= 0xA0 && second <= 0xA4) vowel = 'a';
      else if (second >= 0xA8 && second <= 0xAB) vowel = 'e';
      else if (second >= 0xAC && second <= 0xAF) vowel = 'i';
      else if (second >= 0xB2 && second <= 0xB6) vowel = 'o';
      else if (second >= 0xB9 && second <= 0xBC) vowel = 'u';
      if (vowel != 0) {
        out += vowel;
        // Skips the second byte too; left in place it would follow the vowel as a broken character
        // and split the word.
        ++i;
        continue;
      }
    }
    out += lower[i];
  }
  return out;
}

// The number mask takes in every Unicode number category, not just 0 to 9. A negative value is no
// character and acts as a separator.
bool is_letter_or_digit(UChar32 c) {
  return c >= 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0);
}

// Splits folded text at every character that is neither a letter nor a digit.
Words words_of(std::string_view text) {
  Words words;
  for (const std::string_view word : common::split_at_scalars(text, [](std::int32_t c) { return !is_letter_or_digit(c); }))
    words.emplace_back(word);
  return words;
}

bool is_correction_word(std::string_view word) {
  // Has five letters, so the loop below, which starts at six, would miss it.
  if (word == "repar") return true;
  if (word.size() >= 6) {
    for (std::string_view prefix : {"corrig", "correg", "fix", "repair", "repar", "arregl"}) {
      if (word.starts_with(prefix)) return true;
    }
  }
  // Takes the short forms the loop leaves out: "fix" with three letters and "fixed" with five
  // match here, "fixing" with six has matched above.
  return word.size() >= 3 && word.size() <= 5 && word.starts_with("fix");
}

// Whether one of the `count` words before position `at` is in `negations`.
template <std::size_t N>
bool negated(const Words& words, std::size_t at, std::size_t count, const std::array<std::string_view, N>& negations) {
  // The second condition keeps the unsigned index from wrapping: with at = 2 and count = 3 only
  // words 1 and 0 are looked at.
  for (std::size_t back = 1; back <= count && back <= at; ++back) {
    if (is_one_of(negations, words[at - back])) return true;
  }
  return false;
}

// Wants two things in one clause: an analysis word that is not negated and, within sixteen words
// of it, an object that is not negated. "analiza la carpeta" passes with the verb at 0 and the
// object at 2; in "no analiza la carpeta" the verb at 1 has "no" before it, so the clause asks for
// nothing.
bool clause_requests_analysis(const Words& words, bool has_input_files) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    bool trigger = is_one_of(kAnalysisVerbs, words[i]);
    // A noun is weaker than a verb and counts only when it opens the clause or a request word
    // stands somewhere before it: "haz un analisis" counts because of "haz".
    if (!trigger && is_one_of(kAnalysisNouns, words[i])) {
      trigger = i == 0 || std::any_of(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(i),
                                      [](const std::string& w) { return is_one_of(kRequestWords, w); });
    }
    if (!trigger || negated(words, i, 3, kVerbNegations)) continue;
    // Both ends are clamped, since i is unsigned and would wrap near the start. words has at least
    // one entry inside this loop, so size() - 1 is in range.
    const std::size_t from = i >= kAnalysisObjectDistance ? i - kAnalysisObjectDistance : 0;
    const std::size_t to = std::min(words.size() - 1, i + kAnalysisObjectDistance);
    for (std::size_t j = from; j <= to; ++j) {
      if (j == i) continue;
      // Words for files and attachments count as objects only when the mission has no input files;
      // with input files, a folder or project has to be named.
      const bool object = is_one_of(kAnalysisObjects, words[j]) || (!has_input_files && is_one_of(kFileObjects, words[j]));
      if (object && !negated(words, j, 4, kObjectNegations)) return true;
    }
  }
  return false;
}

bool analysis_requested(const std::string& folded_objective, bool has_input_files) {
  std::size_t start = 0;
  // Clauses are judged one at a time, so a negation or an object in one sentence has no effect on
  // the next. start can equal the size after a closing full stop; substr then gives an empty
  // clause and does not throw.
  while (start <= folded_objective.size()) {
    const std::size_t end = folded_objective.find_first_of("\n!.;?", start);
    const std::string_view clause =
        std::string_view(folded_objective).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (clause_requests_analysis(words_of(clause), has_input_files)) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// Gives null both for a result that is not an object and for a missing key, so callers need a
// single test.
const nlohmann::json* result_member(const Operation& operation, std::string_view key) {
  const nlohmann::json& result = operation.result.get();
  if (!result.is_object()) return nullptr;
  const auto found = result.find(key);
  return found == result.end() ? nullptr : &*found;
}

// A member of another type, such as a number, is treated like a missing one.
std::optional<std::string> result_text(const Operation& operation, std::string_view key) {
  const nlohmann::json* member = result_member(operation, key);
  if (!member || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

bool completed(const Operation& operation) { return operation.status == OperationStatus::COMPLETED; }

bool completed_as(const Operation& operation, std::string_view capability) {
  return completed(operation) && operation.proposal.capability == capability;
}

// Tells gives_no_gap which failures may be harmless. For the two command capabilities the profile
// in query decides: version, check and script profiles qualify, the test profiles do not.
bool is_read_only(const agent::Proposal& proposal) {
  static constexpr std::array<std::string_view, 9> kReadOnly = {
      capability::kSearch,        capability::kReadFile,       capability::kListFiles,
      capability::kGitInspect,    capability::kAnalyzeText,    capability::kPdfAnalysis,
      capability::kAudioAnalysis, capability::kInspectProject, capability::kVideoProbeTemporal};
  if (is_one_of(kReadOnly, proposal.capability)) return true;
  if (proposal.capability != capability::kLocalCommand && proposal.capability != capability::kIsolatedCommand) {
    return false;
  }
  return proposal.query == command_profile::kNodeCheck || proposal.query == command_profile::kGitVersion ||
         proposal.query == command_profile::kNodeScript || proposal.query == command_profile::kPythonScript;
}

// Distinct result "url" values; a result without a text "url" counts as one value of its own.
template <typename Keep>
std::size_t distinct_urls(const std::vector<Operation>& operations, Keep&& keep) {
  std::set<std::optional<std::string>> urls;
  for (const auto& operation : operations) {
    if (keep(operation)) urls.insert(result_text(operation, "url"));
  }
  return urls.size();
}

bool is_whole_page_read(const Operation& operation) {
  if (!completed_as(operation, capability::kWebRead)) return false;
  const auto text = result_text(operation, "text");
  const auto digest = result_text(operation, "sha256");
  // Both lengths count characters and not bytes, so an accented letter counts once. The text needs
  // at least 400 of them.
  return text && digest && common::has_at_least_scalars(*text, 400) && common::scalar_count(*digest) == 64;
}

std::string open_operation_gap(const Operation& operation) {
  // A web read is identified by its query, the other operations by their path.
  const std::string& target =
      operation.proposal.capability == capability::kWebRead ? operation.proposal.query : operation.proposal.path;
  std::string suffix;
  if (const auto error = result_text(operation, "error")) {
    // Cut by characters, not bytes, so the excerpt cannot end in the middle of one.
    suffix = ": " + std::string(common::first_scalars(common::utf8_lossy(*error), kErrorExcerptCharacters));
  }
  return fmt::format("operación {} ({} {}) sigue {}{}", operation.id, operation.proposal.capability, target,
                     operation.status.text(), suffix);
}

// An operation a stop withdrew, carried out the same later, once the work was taken up again.
bool withdrawal_superseded(const Operation& withdrawn, const Operation& later) {
  // All five compared fields must agree; a change in just one of them makes the later operation a
  // different piece of work.
  return withdrawn.status == OperationStatus::REVOKED && completed(later) && withdrawn.conversation == later.conversation &&
         withdrawn.root == later.root && withdrawn.proposal.capability == later.proposal.capability &&
         withdrawn.proposal.query == later.proposal.query && withdrawn.proposal.path == later.proposal.path;
}

bool gives_no_gap(const std::vector<Operation>& operations, std::size_t index, std::string_view objective,
                  const std::string& lower_objective) {
  const Operation& operation = operations[index];
  if (completed(operation)) return true;
  // The search starts after the operation itself: an earlier success does not make up for a later
  // withdrawal, and the same goes for failures below.
  for (std::size_t later = index + 1; later < operations.size(); ++later) {
    if (withdrawal_superseded(operation, operations[later])) return true;
  }
  if (operation.status == OperationStatus::FAILED) {
    for (std::size_t later = index + 1; later < operations.size(); ++later) {
      if (operation_failure_superseded(operation, operations[later])) return true;
    }
  }
  // A page that failed on its own side is forgiven when the objective did not name it and two
  // different pages were read whole. Here the entire list counts, earlier reads included.
  if (web_read_failed_at_source(operation) && !source_urls_match(objective, operation.proposal.query) &&
      distinct_urls(operations, is_whole_page_read) >= 2) {
    return true;
  }
  if (operation.status == OperationStatus::FAILED && is_read_only(operation.proposal)) {
    // Must come before the search below: an empty path is found in any text, so the failure would
    // count as a gap every time.
    if (operation.proposal.path.empty()) return true;
    // A failed read matters only if the objective mentions its path, in any letter case. A failed
    // read of "src/main.cpp" stays a gap when the objective contains that text and is dropped when
    // it does not.
    return lower_objective.find(common::lower_case_unicode(operation.proposal.path)) == std::string::npos;
  }
  return false;
}

// Looks for proof that tests ran and passed: one of the test profiles, an exit code of 0 and an
// observed count above zero. A null or missing count is no proof.
bool passing_test_run(const Operation& operation) {
  if (!completed_as(operation, capability::kIsolatedCommand) || !is_one_of(kTestProfiles, operation.proposal.query)) {
    return false;
  }
  const nlohmann::json* exit_code = result_member(operation, "exit_code");
  const nlohmann::json* count = result_member(operation, "test_count_observed");
  if (!exit_code || !count || !exit_code->is_number_integer() || !count->is_number_integer()) return false;
  // The json library keeps signed and unsigned integers apart, and a large unsigned count read as
  // signed could come out negative, so each is read in its own type.
  const bool exit_zero =
      exit_code->is_number_unsigned() ? exit_code->get<std::uint64_t>() == 0 : exit_code->get<std::int64_t>() == 0;
  const bool positive = count->is_number_unsigned() ? count->get<std::uint64_t>() > 0 : count->get<std::int64_t>() > 0;
  return exit_zero && positive;
}

// Takes at most one name for each creation verb, the first within its window. From the words
// "crea", "informe.md", "y", "resumen.txt" only "informe.md" is kept. Two verbs near one name list
// it twice, which does no harm as the list is only searched.
std::vector<std::string> requested_file_names(std::string_view objective) {
  constexpr std::string_view kTrim = "\"'(),.:;[]`";
  const std::vector<std::string> words = agent::objective_words(objective);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!is_one_of(kCreationVerbs, words[i])) continue;
    for (std::size_t j = i + 1; j < words.size() && j <= i + kRequestedNameWindow; ++j) {
      std::string_view name = words[j];
      const auto first = name.find_first_not_of(kTrim);
      // A word made only of punctuation has nothing to keep, and substr would throw on npos.
      if (first == std::string_view::npos) continue;
      // Trims both ends: in "(informe.md)," the first kept character is at 1 and the last at 10,
      // which gives 10 - 1 + 1 = 10 characters.
      name = name.substr(first, name.find_last_not_of(kTrim) - first + 1);
      if (std::any_of(kFileExtensions.begin(), kFileExtensions.end(), [&](auto ext) { return name.ends_with(ext); })) {
        names.emplace_back(name);
        break;
      }
    }
  }
  return names;
}

// Checks the proof first, a well-formed digest in the result, and only then whether the file is
// the one asked for. With no requested names, the kind of operation or the path has to show that
// it is a report.
bool satisfies_file_request(const Operation& operation, const std::vector<std::string>& names) {
  if (!completed(operation)) return false;
  const auto digest = result_text(operation, "sha256");
  if (!digest || !is_sha256_hex(*digest)) return false;
  const std::string& capability = operation.proposal.capability;
  // For these capabilities the digest in the result is enough. For the others, kReport and
  // kWriteFile among them, it must also equal the operation's after_hash.
  const bool hashed_artifact = capability == capability::kExportDocx || capability == capability::kExportXlsx ||
                               capability == capability::kExportPptx || capability == capability::kExportPdf ||
                               capability == capability::kExportChart || capability == capability::kAudioMaster;
  // An absent after_hash differs from any digest, so such an operation is refused as well.
  if (!hashed_artifact && operation.after_hash != *digest) return false;
  const std::string path = common::lower_case_unicode(operation.proposal.path);
  const bool text_file = path.ends_with(".txt") || path.ends_with(".md");
  // Without a name any of the export capabilities will do, but a plain write must look like a
  // report: "informe_final.md" passes, "notas.md" does not.
  if (names.empty()) {
    if (is_one_of(kExportCapabilities, capability)) return true;
    return capability == capability::kWriteFile && text_file &&
           std::any_of(kReportWords.begin(), kReportWords.end(), [&](auto word) { return path.find(word) != std::string::npos; });
  }
  // The whole lower-cased path is compared, folder included: a request for "informe.md" is not met
  // by "docs/informe.md".
  if (std::find(names.begin(), names.end(), path) == names.end()) return false;
  return is_one_of(kExportCapabilities, capability) || (capability == capability::kWriteFile && text_file);
}

// A correction counts only with a checkpoint, an after_hash and a result digest equal to it, so a
// mere claim of having written is not enough.
bool written_correction(const Operation& operation) {
  if (!completed_as(operation, capability::kWriteFile) || !operation.checkpoint || !operation.after_hash) return false;
  // Writing the same content again corrects nothing. Without a before_hash there is nothing to
  // compare, and the write goes on to the digest check.
  if (operation.before_hash && *operation.before_hash == *operation.after_hash) return false;
  const auto digest = result_text(operation, "sha256");
  return digest && is_sha256_hex(*digest) && *digest == *operation.after_hash;
}

// Writes to index only when the id is found, so callers may use it only after a result that is not
// null.
const Operation* first_with_id(const std::vector<Operation>& operations, std::string_view id, std::size_t* index = nullptr) {
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (operations[i].id == id) {
      if (index) *index = i;
      return &operations[i];
    }
  }
  return nullptr;
}

// FAILED is left out on purpose of the callers: a failed operation may still be made good by a
// later one, while these four end the matching.
bool refused(const Operation& operation) {
  return operation.status.is_any_of(OperationStatus::DENIED, OperationStatus::EXPIRED, OperationStatus::REVOKED,
                                   OperationStatus::CANCELLED);
}

// Matches each stage, in dependency order, to a distinct completed operation of its proposal.
bool stages_matched(const Mission& child, const std::vector<Operation>& operations) {
  std::map<std::string, std::size_t, std::less<>> matched;
  std::set<std::size_t> used;
  // Passes are repeated because steps may stand before the steps they depend on. If B needs A and
  // is listed first, pass one skips B and matches A, and pass two matches B. A cycle or an unknown
  // dependency leaves a pass without progress, which ends the loop with false.
  while (true) {
    bool progress = false;
    for (const auto& step : child.steps) {
      if (matched.contains(step.id)) continue;
      const bool ready = std::all_of(step.dependencies.begin(), step.dependencies.end(),
                                     [&](const std::string& dependency) { return matched.contains(dependency); });
      if (!ready) continue;
      // A step still being dispatched with no operation recorded has an open outcome, so the
      // stages cannot be called complete.
      if (step.status == records::StepStatus::DISPATCHING && !step.operation) return false;
      std::optional<std::size_t> own;
      if (step.operation) {
        std::size_t index = 0;
        // A linked operation missing from the list sets no own index, and the step is then matched
        // by its proposal alone.
        if (const Operation* linked = first_with_id(operations, *step.operation, &index)) {
          if (refused(*linked)) return false;
          own = index;
        }
      }
      for (std::size_t candidate = 0; candidate < operations.size(); ++candidate) {
        const Operation& operation = operations[candidate];
        // One operation cannot stand for two steps: two steps with equal proposals need two
        // completed operations.
        if (used.contains(candidate)) continue;
        // at() cannot throw here, since ready has shown that each dependency is matched. The
        // operation must stand later in the list than those of all its dependencies.
        const bool after_dependencies = std::all_of(step.dependencies.begin(), step.dependencies.end(),
                                                    [&](const std::string& d) { return candidate > matched.at(d); });
        // Work requested before the child mission was created does not count for it.
        if (!after_dependencies || operation.requested < child.created || !completed(operation)) continue;
        if (operation.proposal.capability != step.proposal.capability || operation.proposal.path != step.proposal.path ||
            operation.proposal.query != step.proposal.query) {
          continue;
        }
        // When the step has an operation of its own, an equal proposal is not enough; the
        // candidate must also settle that operation.
        if (own && !agent::mission_step_is_settled(operations, candidate, *own)) continue;
        matched.emplace(step.id, candidate);
        used.insert(candidate);
        progress = true;
        break;
      }
    }
    if (matched.size() == child.steps.size()) return true;
    if (!progress) return false;
  }
}

bool deep_research_read_enough(std::string_view objective, const Mission& child, const std::vector<Operation>& operations) {
  const std::string lower = common::lower_case_unicode(objective);
  if (std::none_of(kDeepResearchMarkers.begin(), kDeepResearchMarkers.end(),
                   [&](auto marker) { return lower.find(marker) != std::string::npos; })) {
    return false;
  }
  // Missions with controls or without steps are not judged by page reads at all.
  if (!child.controls.empty() || child.steps.empty()) return false;
  for (const auto& step : child.steps) {
    // This way out is only for open research: one step that is not a web read, or one page the
    // objective names itself, rules it out.
    if (step.proposal.capability != capability::kWebRead || source_urls_match(objective, step.proposal.query)) {
      return false;
    }
    // A step that never got an operation, or whose operation is not in the list, does not count
    // against the mission; the pages read below decide.
    if (!step.operation) continue;
    const Operation* linked = first_with_id(operations, *step.operation);
    if (!linked) continue;
    // Only a failure on the page's own side is tolerated; any other failure ends the check.
    if (linked->status == OperationStatus::FAILED && !web_read_failed_at_source(*linked)) return false;
    if (refused(*linked)) return false;
  }
  // Counts every substantive read since the child was created, linked to a step or not. Two
  // different addresses are needed, so reading one page twice is not enough.
  return distinct_urls(operations, [&](const Operation& operation) {
           return operation.requested >= child.created && web_read_is_substantive(operation);
         }) >= 2;
}

}  // namespace

bool adaptive_mission_evidence_complete(std::string_view objective, const Mission& child,
                                        const std::vector<Operation>& operations) {
  if (child.status == records::MissionStatus::COMPLETED) return true;
  if (!child.status.is_any_of(records::MissionStatus::FAILED, records::MissionStatus::PARTIAL)) return false;
  // The test for empty steps is needed because stages_matched gives true for none: zero matched
  // equals zero steps.
  if (!child.steps.empty() && stages_matched(child, operations)) return true;
  return deep_research_read_enough(objective, child, operations);
}

// Each wish is checked by itself, so several gaps can come back at once, in the order of the
// checks below. An empty list means that nothing asked for was found missing.
std::vector<std::string> adaptive_mission_evidence_gaps(std::string_view objective, const std::vector<Operation>& operations,
                                                        std::string_view final_answer, bool has_input_files) {
  const std::string folded_objective = folded(objective);
  const Words words = words_of(folded_objective);
  const std::string lower_objective = common::lower_case_unicode(objective);
  // Verb and noun may stand anywhere in the objective and need not be in one clause.
  const bool tests_requested = holds_any(words, kTestVerbs) && holds_any(words, kTestNouns);
  const bool correction_requested =
      std::any_of(words.begin(), words.end(), [](const std::string& word) { return is_correction_word(word); });
  const bool file_requested = response_delivery::explicit_file_request_detect(objective);

  std::vector<std::string> gaps;
  if (common::trim_unicode_whitespace(final_answer).empty()) gaps.emplace_back(kGapFinalAnswer);

  for (std::size_t i = 0; i < operations.size(); ++i) {
    // lower_objective keeps its accents, unlike folded_objective, because it is searched for file
    // paths, which must be compared as written apart from letter case.
    if (!gives_no_gap(operations, i, objective, lower_objective)) gaps.push_back(open_operation_gap(operations[i]));
  }

  if (analysis_requested(folded_objective, has_input_files)) {
    const bool inspected = std::any_of(operations.begin(), operations.end(),
                                       [](const Operation& o) { return completed_as(o, capability::kInspectProject); });
    const bool read = std::any_of(operations.begin(), operations.end(),
                                  [](const Operation& o) { return completed_as(o, capability::kReadFile); });
    if (!inspected && !read) gaps.emplace_back(kGapContentInspection);
    // A completed project inspection covers everything, so the files read are counted only without
    // one.
    if (!inspected && holds_any(words, kBroadCoverage)) {
      std::size_t listed = 0;
      std::set<std::string> read_paths;
      for (const auto& operation : operations) {
        if (completed_as(operation, capability::kListFiles)) {
          const nlohmann::json* files = result_member(operation, "files");
          if (files && files->is_array()) listed += files->size();
        } else if (completed_as(operation, capability::kReadFile)) {
          // A set, so reading one file several times counts once.
          read_paths.insert(operation.proposal.path);
        }
      }
      // Demands as many different files as were listed, but at most three: ten listed files need
      // three reads, two need two, and one or none makes no demand.
      if (listed > 1 && read_paths.size() < std::min<std::size_t>(listed, 3)) gaps.emplace_back(kGapCoverage);
    }
  }

  if (holds_any(words, kResearchWords) && holds_any(words, kDepthWords)) {
    std::set<std::string> urls;
    collect_substantive_read_urls(operations, urls);
    std::set<std::string> digests;
    for (const auto& operation : operations) {
      if (!web_read_is_substantive(operation)) continue;
      if (const auto digest = result_text(operation, "sha256")) digests.insert(*digest);
    }
    // Addresses and digests must both differ: two addresses with the same content give two urls
    // but one digest, which is still a gap.
    if (urls.size() < 2 || digests.size() < 2) gaps.emplace_back(kGapPagesRead);
  }

  // One passing run anywhere in the list is enough, whatever other runs gave.
  if (tests_requested && std::none_of(operations.begin(), operations.end(), passing_test_run)) {
    gaps.emplace_back(kGapTests);
  }

  if (file_requested) {
    const std::vector<std::string> names = requested_file_names(objective);
    // A single file that fits closes the gap, even when the objective names several.
    if (std::none_of(operations.begin(), operations.end(),
                     [&](const Operation& o) { return satisfies_file_request(o, names); })) {
      gaps.emplace_back(kGapWrittenReport);
    }
  }

  if (correction_requested && std::none_of(operations.begin(), operations.end(), written_correction)) {
    gaps.emplace_back(kGapWrittenCorrection);
  }
  return gaps;
}

}  // namespace kavro::flow_control
