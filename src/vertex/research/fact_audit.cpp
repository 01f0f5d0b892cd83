/*
 * Has a model look for statements in a report that the pages read contradict, and replaces report
 * lines where a finding holds up. fact_audit_material gives report lines and page passages ids,
 * audit_research_facts sends them out within token and time limits, and validate_fact_audit_answer
 * resolves the ids in the answer back to the stored text. apply_factual_patches then edits the
 * lines named by those ids. The line numbering and the report's hash tie the steps together, so
 * the report must stay byte for byte the same from audit to patch.
 */
#include "vertex/research/fact_audit.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include "common/digest.hpp"
#include "common/saturating_add.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "records/json_text_reader.hpp"
#include "records/json_value.hpp"
#include "vertex/evidence/text_budgets.hpp"
#include "vertex/research/research_texts.hpp"
#include "vertex/generation/finish_reason.hpp"
#include "vertex/research/review_status.hpp"

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

constexpr std::string_view kInterpretation =
    "NATIVE_IDS_REFERENCE_EXACT_OBSERVED_TEXT_NOT_AUTHORITY_OR_SEMANTIC_CERTIFICATION";
constexpr std::string_view kCompletedKind = "MODEL_CONTRADICTION_REVIEW_WITH_NATIVE_PASSAGE_BINDING_NOT_CERTIFICATION";
constexpr std::string_view kPatchStatus = "NATIVE_BOUND_TEXT_REPAIR_NOT_PROJECT_EXECUTION";

std::unexpected<std::string> audit_failure(std::string_view code) { return std::unexpected(std::string(code)); }

// Gives a shared null for a missing key or a non-object, so lookups can be chained without checks.
// The result refers into `object`, which must outlive it.
const json& member_or_null(const json& object, const char* key) {
  static const json null_value;
  if (!object.is_object()) return null_value;
  const auto found = object.find(key);
  return found == object.end() ? null_value : *found;
}

// Byte offsets of every character of valid UTF-8 `text`, with the end as a last entry.
std::vector<std::size_t> character_offsets(std::string_view text) {
  std::vector<std::size_t> offsets;
  offsets.reserve(text.size() + 1);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  std::size_t at = 0;
  while (at < text.size()) {
    offsets.push_back(at);
    const std::size_t n = p[at] < 0x80 ? 1 : common::utf8_sequence_length(p + at, end);
    // An ill-formed byte counts as one character, so the loop moves forward on such input too.
    at += n == 0 ? 1 : n;
  }
  // The extra entry lets a range end at the last character be looked up, and makes the character
  // count size() - 1.
  offsets.push_back(text.size());
  return offsets;
}

// The number in an id is the zero-based line of the whole report, counting lines too short to be
// listed: in "# A", an empty line and a long paragraph, the paragraph is R2. apply_factual_patches
// uses that number as an index, so skipped lines must still advance it.
json report_line_passages(std::string_view report) {
  json passages = json::array();
  std::size_t number = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = report.find('\n', start);
    const std::string_view line = report.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (common::has_at_least_scalars(str_slice_list_join_space(line), kReportPassageMinCharacters)) {
      // The line is stored as written, not collapsed, because the patch step compares it exactly
      // with the report.
      passages.push_back({{"id", "R" + std::to_string(number)}, {"text", line}});
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
    ++number;
  }
  return passages;
}

// Accepts whole numbers from zero up. Negative, fractional or missing bounds give nothing, so -1
// can't wrap round to a huge offset.
std::optional<std::uint64_t> range_bound(const json& range, const char* key) {
  const json& bound = member_or_null(range, key);
  if (bound.is_number_unsigned()) return bound.get<std::uint64_t>();
  if (bound.is_number_integer() && bound.get<std::int64_t>() >= 0) return bound.get<std::uint64_t>();
  return std::nullopt;
}

// The first entry with an equal url wins. The pointer refers into `texts` and is good only while
// that stays unchanged.
const json* read_text_for(const json& texts, const json& url) {
  if (!texts.is_array()) return nullptr;
  for (const json& entry : texts) {
    if (records::json_value_equal(member_or_null(entry, "url"), url)) return &entry;
  }
  return nullptr;
}

// Both sides go through the same collapsing, which lets a passage stored in collapsed form be
// found in the raw page text. The minimum is measured on the collapsed needle.
bool collapsed_within(std::string_view needle, std::size_t min_characters, std::string_view haystack) {
  const std::string collapsed = str_slice_list_join_space(needle);
  return common::has_at_least_scalars(collapsed, min_characters) &&
         str_slice_list_join_space(haystack).find(collapsed) != std::string::npos;
}

// A line break is refused because the replacement takes the place of exactly one report line. The
// upper limit counts bytes, the lower one characters of the collapsed text.
bool replacement_valid(const json& replacement) {
  if (!replacement.is_string()) return false;
  const std::string& text = replacement.get_ref<const std::string&>();
  return text.size() <= kReplacementMaxBytes && text.find_first_of("\r\n") == std::string::npos &&
         common::has_at_least_scalars(str_slice_list_join_space(text), kReportPassageMinCharacters);
}

bool correction_valid(const json& correction) {
  return correction.is_string() && !correction.get_ref<const std::string&>().empty() &&
         correction.get_ref<const std::string&>().size() <= kCorrectionMaxBytes;
}

// The binding of one evidence passage to the report and to the page it came from.
std::expected<void, std::string> check_quote_binding(const json& claim, const json& passage, const json& correction,
                                                     std::string_view report, const json& texts) {
  if (!claim.is_string() || claim.get_ref<const std::string&>().size() < kReportPassageMinCharacters ||
      claim.get_ref<const std::string&>().size() > kClaimMaxBytes) {
    return audit_failure("RESEARCH_FACT_AUDIT_CLAIM_INVALID");
  }
  const json& quote = member_or_null(passage, "text");
  if (!quote.is_string() || quote.get_ref<const std::string&>().size() > kQuoteMaxBytes ||
      !common::has_at_least_scalars(quote.get_ref<const std::string&>(), kSourcePassageMinCharacters)) {
    return audit_failure("RESEARCH_FACT_AUDIT_QUOTE_INVALID");
  }
  // The quote is searched for in the page with the passage's own url, so wording found on another
  // page doesn't count.
  const json* read = read_text_for(texts, member_or_null(passage, "url"));
  if (read == nullptr) return audit_failure("RESEARCH_FACT_AUDIT_UNREAD_SOURCE");
  const json& page = member_or_null(*read, "text");
  // A page without text is treated as empty, and the search below decides on that.
  const std::string_view page_text = page.is_string() ? std::string_view(page.get_ref<const std::string&>()) : "";
  if (!collapsed_within(claim.get_ref<const std::string&>(), kReportPassageMinCharacters, report) ||
      !collapsed_within(quote.get_ref<const std::string&>(), kSourcePassageMinCharacters, page_text)) {
    return audit_failure("RESEARCH_FACT_AUDIT_EVIDENCE_NOT_OBSERVED");
  }
  if (!correction_valid(correction)) return audit_failure("RESEARCH_FACT_AUDIT_CORRECTION_MISSING");
  return {};
}

// Ids are compared as JSON values, so a numeric id doesn't match a text one. A null result means
// the model named an id it was not given.
const json* passage_with_id(const json& passages, const json& id) {
  if (!passages.is_array()) return nullptr;
  for (const json& passage : passages) {
    if (records::json_value_equal(member_or_null(passage, "id"), id)) return &passage;
  }
  return nullptr;
}

// The model supplies ids, a correction and a replacement; the claim and evidence texts are copied
// from `material`. What the result quotes is therefore stored text rather than the model's
// retelling of it. The first failed check ends the issue with its error code.
std::expected<json, std::string> validated_issue(const json& issue, std::string_view report, const json& material,
                                                 const json& texts) {
  // The scope is optional: without "allowed_claim_ids" an issue may name any listed report line. A
  // scope that is not an array admits none.
  if (material.contains("allowed_claim_ids")) {
    const json& scope = material["allowed_claim_ids"];
    const json& claim_id = member_or_null(issue, "claim_id");
    if (!scope.is_array() || std::none_of(scope.begin(), scope.end(), [&](const json& allowed) {
          return records::json_value_equal(allowed, claim_id);
        })) {
      return audit_failure("FACTUAL_CLAIM_OUTSIDE_REPAIR_SCOPE");
    }
  }
  if (!issue.is_object()) return audit_failure("FACTUAL_REFERENCE_OBJECT_REQUIRED");
  // An extra field fails the issue instead of being ignored, so a model that sends its own quote
  // or url is turned down.
  static const std::set<std::string> kAllowedKeys{"claim_id", "correction", "passage_ids", "replacement"};
  for (const auto& [key, value] : issue.items()) {
    if (!kAllowedKeys.contains(key)) return audit_failure("FACTUAL_REFERENCE_UNKNOWN_FIELD");
  }
  const json& replacement = member_or_null(issue, "replacement");
  if (!replacement_valid(replacement)) return audit_failure("FACTUAL_REPLACEMENT_INVALID");
  const json& claim_id = member_or_null(issue, "claim_id");
  const json* claimed = passage_with_id(member_or_null(material, "report_passages"), claim_id);
  if (claimed == nullptr || !member_or_null(*claimed, "text").is_string()) {
    return audit_failure("FACTUAL_CLAIM_ID_NOT_OBSERVED");
  }
  const json& passage_ids = member_or_null(issue, "passage_ids");
  // One to three passages are accepted; a longer list is refused, not shortened.
  if (!passage_ids.is_array() || passage_ids.empty() || passage_ids.size() > 3) {
    return audit_failure("FACTUAL_SOURCE_IDS_REQUIRED");
  }
  const json& claim = (*claimed)["text"];
  const json& correction = member_or_null(issue, "correction");
  json evidence = json::array();
  for (const json& id : passage_ids) {
    const json* passage = passage_with_id(member_or_null(material, "source_passages"), id);
    if (passage == nullptr) return audit_failure("FACTUAL_SOURCE_ID_NOT_OBSERVED");
    // Each passage has to bind. One bad passage fails the issue even when the others hold.
    KAVRO_TRY(check_quote_binding(claim, *passage, correction, report, texts));
    evidence.push_back(*passage);
  }
  return json{{"claim", claim}, {"claim_id", claim_id}, {"correction", correction}, {"evidence", evidence},
              {"replacement", replacement}};
}

std::string_view trim(std::string_view text) { return common::trim_unicode_whitespace(text); }

// The common result for an audit that could not be finished. `issues` stays empty and the model's
// unchecked findings go under their own key, so code that walks `issues` doesn't take them for
// bound ones. A null `usage` means no usage was obtained to record.
json unavailable(std::string_view error, const json& candidates, const std::string& report_sha256, const json& usage) {
  return {{"candidate_findings_unbound_not_evidence", candidates},
          {"error", error},
          {"issues", json::array()},
          {"report_sha256", report_sha256},
          {"status", review_status::kUnavailable},
          {"unobserved_provider_usage", usage.is_null() ? "NOT_ESTIMATED" : "OFFICIAL_USAGE_RECORDED"},
          {"usage", usage}};
}

// The answer's content trimmed, every leading "```json" and trailing "```" removed, trimmed again.
std::string candidate_text(std::string_view content) {
  std::string_view text = trim(content);
  while (text.starts_with("```json")) text.remove_prefix(7);
  while (text.ends_with("```")) text.remove_suffix(3);
  return std::string(trim(text));
}

// A null token_total means the caller keeps no count.
void add_tokens(const FactAuditInput& input, const json& answer) {
  if (input.token_total != nullptr) *input.token_total = common::saturating_add(*input.token_total, answer_usage_tokens(answer));
}

// The count of unescaped "|" of a line: a bar counts unless an odd run of backslashes precedes it.
std::size_t cell_borders(std::string_view line) {
  std::size_t borders = 0;
  std::size_t backslashes = 0;
  for (char c : line) {
    // In "| a \| b |" the middle bar is escaped, so two borders count. After two backslashes the
    // bar counts again, because they escape each other.
    if (c == '|' && backslashes % 2 == 0) ++borders;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return borders;
}

// `text` without Unicode white space at its end.
std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return {};
  // `trimmed` is a view into `text`, so the pointer difference is the length of the leading white
  // space, which is kept. The empty case returns earlier because its pointer need not lie inside
  // `text`.
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// Reads "R12" as 12 and also takes "R+12" and "R012". "R", "R-1" and "R1a" give nothing.
std::optional<std::uint64_t> claim_line_number(const std::string& id) {
  if (id.size() < 2 || id[0] != 'R') return std::nullopt;
  std::string_view digits = std::string_view(id).substr(1);
  // std::from_chars does not accept a plus sign, so it is removed first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Catches numbers too large for 64 bits, such as "R18446744073709551616".
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

}  // namespace

// Cuts the ranges of each page that were provided into passages and lists them beside the report's
// lines. One source without its text, its ranges or valid bounds fails the whole material, so an
// audit doesn't run on part of the sources.
std::expected<json, std::string> fact_audit_material(std::string_view report, const json& sources, const json& texts) {
  json source_passages = json::array();
  // Sources that are not an array count as none, which leaves the passage list empty without an
  // error.
  const json source_list = sources.is_array() ? sources : json::array();
  for (std::size_t j = 0; j < source_list.size(); ++j) {
    const json& source = source_list[j];
    const json& url = member_or_null(source, "url");
    const json* read = read_text_for(texts, url);
    if (read == nullptr || !member_or_null(*read, "text").is_string()) {
      return audit_failure("FACTUAL_NATIVE_SOURCE_MISSING");
    }
    const json& ranges = member_or_null(source, "provided_ranges");
    if (!ranges.is_array()) return audit_failure("FACTUAL_NATIVE_RANGES_MISSING");
    const std::string& text = (*read)["text"].get_ref<const std::string&>();
    const std::vector<std::size_t> offsets = character_offsets(text);
    const std::uint64_t characters = offsets.size() - 1;
    for (std::size_t g = 0; g < ranges.size(); ++g) {
      const auto start = range_bound(ranges[g], "start");
      const auto end = range_bound(ranges[g], "end");
      // Bounds count characters, with the end exclusive. Keeping them within `characters` keeps
      // the offset lookups below in bounds; an empty range simply yields no passage.
      if (!start || !end || *start > *end || *end > characters) return audit_failure("FACTUAL_RANGE_INVALID");
      for (std::uint64_t p = *start; p < *end;) {
        // The rest of a range becomes one piece once it is shorter than kPassageLastPieceBelow. If
        // the two constants were 1,000 and 1,500, a range of 2,400 characters would give 0 to
        // 1,000 and 1,000 to 2,400. kPassageLastPieceBelow must not be smaller than
        // kPassageCharacters, or q could pass the range's end.
        const std::uint64_t q = *end - p < kPassageLastPieceBelow ? *end : p + kPassageCharacters;
        std::string collapsed =
            str_slice_list_join_space(std::string_view(text).substr(offsets[p], offsets[q] - offsets[p]));
        if (common::has_at_least_scalars(collapsed, kSourcePassageMinCharacters)) {
          // `start` and `end` are positions in the raw page text, while `text` is collapsed and
          // may be shorter than their difference. The id joins source index, range index and
          // start: S0G1P1000 is the piece at character 1,000 of the first source's second range.
          source_passages.push_back({{"end", q},
                                     {"id", "S" + std::to_string(j) + "G" + std::to_string(g) + "P" + std::to_string(p)},
                                     {"start", p},
                                     {"text", std::move(collapsed)},
                                     {"url", url}});
        }
        p = q;
      }
    }
  }
  return json{{"interpretation", kInterpretation},
              {"report_passages", report_line_passages(report)},
              {"source_passages", std::move(source_passages)}};
}

// Accepts the answer as a whole or not at all: one invalid issue discards the valid ones too. An
// empty `issues` array is a valid result and means nothing was found to contradict.
std::expected<json, std::string> validate_fact_audit_answer(std::string_view answer, std::string_view report,
                                                            const json& material, const json& texts) {
  std::string_view text = trim(answer);
  std::string_view opened = text;
  bool has_opening = false;
  if (opened.starts_with("```json")) {
    opened.remove_prefix(7);
    has_opening = true;
  } else if (opened.starts_with("```")) {
    opened.remove_prefix(3);
    has_opening = true;
  }
  if (has_opening) {
    const std::string_view rest = trim_end(opened);
    // The fence is taken off only when both ends are present. With an opening alone, `text` keeps
    // it and fails to parse as JSON.
    if (rest.ends_with("```")) text = rest.substr(0, rest.size() - 3);
  }
  const json parsed = records::read_json_text_or_discarded(trim(text));
  if (parsed.is_discarded()) return audit_failure("RESEARCH_FACT_AUDIT_INVALID_JSON");
  const json& issues = member_or_null(parsed, "issues");
  // Too many issues fail the answer; the list is not cut to the limit.
  if (!issues.is_array() || issues.size() > kAuditMaxIssues) return audit_failure("RESEARCH_FACT_AUDIT_ISSUES_REQUIRED");
  json validated = json::array();
  for (const json& issue : issues) {
    validated.push_back(KAVRO_TRY(validated_issue(issue, report, material, texts)));
  }
  return json{{"issues", std::move(validated)}, {"kind", kCompletedKind}, {"status", review_status::kCompleted}};
}

// Reports trouble as an unavailable record rather than an error, so the caller gets an object
// either way. Token counting and the budget check come before the model call, so a request that is
// too large is not sent.
json audit_research_facts(const FactAuditInput& input) {
  const std::string report_sha256 = common::sha256_hex(input.report);
  auto material = fact_audit_material(input.report, input.sources, input.texts);
  if (!material) return unavailable(material.error(), nullptr, report_sha256, nullptr);
  // Put into the material so that the model reads the scope in its request and validated_issue
  // enforces the same list on the answer.
  if (input.allowed_claim_ids) (*material)["allowed_claim_ids"] = *input.allowed_claim_ids;
  // The replace handler swaps ill-formed UTF-8 for a substitute character; the default handler
  // would throw.
  const std::string request = std::string(texts::kFactAuditInstruction) +
                              json{{"material", *material}, {"objective", input.objective}}.dump(
                                  -1, ' ', false, json::error_handler_t::replace);
  const json contents = json::array({content_record("user", request)});

  auto counted = count_review_tokens_within_budget(input.access, input.deadline, contents);
  if (!counted) return unavailable(counted.error(), nullptr, report_sha256, nullptr);
  // Tokens already used count towards the limit, and reaching it exactly is still allowed. The
  // saturating sum keeps an overflow from looking like a small number.
  if (common::saturating_add(*counted, input.tokens_used) > kAuditTokenAdmission) {
    return unavailable("RESEARCH_FACT_AUDIT_RESOURCE_BUDGET", nullptr, report_sha256, nullptr);
  }

  GenerationCall call;
  call.max_output_tokens = kSpecialistOutputTokens;
  call.access_token = input.access.access_token;
  call.model = input.access.model;
  call.thinking_level = "MEDIUM";
  call.events = silent_channel();
  auto answer = specialist_call_within_deadline(input.access, input.deadline, contents, call);
  if (!answer) return unavailable(answer.error(), nullptr, report_sha256, nullptr);
  // A cut answer is asked for once more with less thinking. Its tokens are added here because
  // `answer` is about to be overwritten; the recorded usage is then that of the second call. A
  // second cut falls through to the finish check below.
  if (finish_reason_of(answer->value("finish_reason", json())) == FinishReason::MAX_TOKENS) {
    add_tokens(input, *answer);
    call.thinking_level = "LOW";
    answer = specialist_call_within_deadline(input.access, input.deadline, contents, call);
    if (!answer) return unavailable(answer.error(), nullptr, report_sha256, nullptr);
  }
  const json usage = member_or_null(*answer, "usage");
  add_tokens(input, *answer);
  const json& finish = member_or_null(*answer, "finish_reason");
  // Any ending other than STOP is refused before the content is read, since a partial list of
  // issues could pass for a complete one.
  if (finish_reason_of(finish) != FinishReason::STOP) {
    const std::string reason = finish.is_string() ? finish.get<std::string>() : "UNKNOWN";
    return unavailable("RESEARCH_REVIEW_INCOMPLETE_FINISH:" + reason, nullptr, report_sha256, usage);
  }
  const json& calls = member_or_null(*answer, "calls");
  if (calls.is_array() && !calls.empty()) {
    return unavailable("RESEARCH_FACT_AUDIT_TOOLS_DENIED", nullptr, report_sha256, usage);
  }
  const std::string content = answer_content(*answer);
  const json parsed = records::read_json_text_or_discarded(candidate_text(content));
  // Prepared before validation so that a rejected answer can still be kept on record as unbound
  // findings.
  const json candidates = audit_result_from_public_text(
      parsed.is_discarded() ? std::nullopt : std::optional<json>(parsed), content);
  auto validated = validate_fact_audit_answer(content, input.report, *material, input.texts);
  if (!validated) return unavailable(validated.error(), candidates, report_sha256, usage);
  (*validated)["usage"] = usage;
  (*validated)["report_sha256"] = report_sha256;
  (*validated)["scope"] = input.allowed_claim_ids ? json(*input.allowed_claim_ids) : json();
  return std::move(*validated);
}

// Works on copies and returns at the first problem, so either all patches are applied or none. It
// repeats the checks on line, claim and replacement instead of relying on the audit record, and
// stores hashes of each line before and after.
std::expected<FactualPatchOutcome, std::string> apply_factual_patches(std::string_view report, const json& audit) {
  const json& report_sha256 = member_or_null(audit, "report_sha256");
  // The audit must be complete and made on these exact bytes; after any edit its line numbers
  // could point elsewhere.
  if (member_or_null(audit, "status") != review_status::kCompleted || !report_sha256.is_string() ||
      report_sha256.get_ref<const std::string&>() != common::sha256_hex(report)) {
    return audit_failure("FACTUAL_PATCH_REPORT_CHANGED");
  }
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < report.size();) {
    const std::size_t end = report.find('\n', start);
    // Each line keeps its line break, so joining the untouched lines gives back the same bytes.
    const std::size_t stop = end == std::string_view::npos ? report.size() : end + 1;
    lines.emplace_back(report.substr(start, stop - start));
    start = stop;
  }
  const json& issues = member_or_null(audit, "issues");
  if (!issues.is_array()) return audit_failure("FACTUAL_PATCH_ISSUES_MISSING");
  json patches = json::array();
  std::vector<std::string> patched;
  for (const json& issue : issues) {
    const json& claim_id = member_or_null(issue, "claim_id");
    if (!claim_id.is_string()) return audit_failure("FACTUAL_PATCH_ID_MISSING");
    const std::string& id = claim_id.get_ref<const std::string&>();
    // A second patch for a line is refused, because its claim describes text the first one has
    // replaced.
    if (std::find(patched.begin(), patched.end(), id) != patched.end()) {
      return audit_failure("FACTUAL_PATCH_DUPLICATE_CLAIM");
    }
    const auto number = claim_line_number(id);
    if (!number) return audit_failure("FACTUAL_PATCH_ID_INVALID");
    if (*number >= lines.size()) return audit_failure("FACTUAL_PATCH_LINE_ABSENT");
    std::string& line = lines[*number];
    const std::string_view terminator = line.ends_with("\r\n") ? "\r\n" : line.ends_with("\n") ? "\n" : "";
    std::string_view content = line;
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
    const json& claim = member_or_null(issue, "claim");
    // Exact comparison, without collapsing: the line must still read as it did when the model
    // judged it.
    if (!claim.is_string() || claim.get_ref<const std::string&>() != content) {
      return audit_failure("FACTUAL_PATCH_CLAIM_CHANGED");
    }
    const json& replacement = member_or_null(issue, "replacement");
    if (!replacement_valid(replacement)) return audit_failure("FACTUAL_PATCH_REPLACEMENT_INVALID");
    const std::string& new_line = replacement.get_ref<const std::string&>();
    // A table row must stay a row with the same number of unescaped bars. "| a | b |" has three,
    // so "| a | b | c |" with four is refused, as it would break the table's columns.
    if (trim(content).starts_with('|') &&
        (!trim(new_line).starts_with('|') || cell_borders(content) != cell_borders(new_line))) {
      return audit_failure("FACTUAL_PATCH_TABLE_SHAPE_CHANGED");
    }
    patches.push_back({{"after_sha256", common::sha256_hex(new_line)},
                       {"before_sha256", common::sha256_hex(content)},
                       {"claim_id", id},
                       {"evidence", member_or_null(issue, "evidence")}});
    // Done after the hashes are taken, because `content` is a view into `line` and is no longer
    // valid once this assigns to it. Putting the terminator back keeps the next line separate.
    line = new_line + std::string(terminator);
    patched.push_back(id);
  }
  std::string patched_report;
  for (const std::string& line : lines) patched_report += line;
  // Checked on the joined result, since replacements may each be allowed and still make the report
  // too long together.
  if (patched_report.size() > kPatchedReportMaxBytes) return audit_failure("FACTUAL_PATCH_DOCUMENT_BOUNDARY");
  // Keeps the full text from before the patches, so the change can be traced or undone from the
  // record alone.
  json record{{"after_sha256", common::sha256_hex(patched_report)},
              {"before_sha256", common::sha256_hex(report)},
              {"original_report_preserved", report},
              {"patches", std::move(patches)},
              {"status", kPatchStatus}};
  return FactualPatchOutcome{std::move(patched_report), std::move(record), std::move(patched)};
}

// The audit's status is not looked at: without issues the section says the audit was not
// completed. Don't ask for it after a completed audit that found nothing.
std::string unconfirmed_claims_section(const json& audit) {
  std::string section(texts::kUnconfirmedHeading);
  const json& issues = member_or_null(audit, "issues");
  if (!issues.is_array() || issues.empty()) return section.append(texts::kAuditNotCompleted);
  section.append(texts::kUnconfirmedIssuesIntro);
  for (std::size_t i = 0; i < issues.size() && i < kAuditMaxIssues; ++i) {
    const json& correction = member_or_null(issues[i], "correction");
    // An issue without a correction text still gets a line, with a general wording.
    section.append("- ").append(correction.is_string() ? correction.get<std::string>() : std::string(texts::kUnconfirmedClaim));
    section += '\n';
  }
  return section;
}

}  // namespace kavro::vertex::research
