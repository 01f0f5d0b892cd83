/*
 * Runs one review as a fixed sequence over a single state: run() selects the sources, builds the
 * request message, gets the first answer, and then lets audits, patches and a repair rewrite the
 * answer and the fact review in turn. The source records and texts are built once and must exist
 * before the first audit. A failed first answer, citation repair or final check ends the review
 * with its reason, while a failed patch is recorded or skipped and the report goes on. Tokens
 * reach the caller's counter as answers arrive, so they stay counted when the review fails later.
 */
#include "vertex/research/research_review.hpp"

#include <optional>

#include "common/digest.hpp"
#include "common/saturating_add.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "records/capability.hpp"
#include "vertex/evidence/source_records.hpp"
#include "vertex/evidence/text_budgets.hpp"
#include "vertex/research/citation_review.hpp"
#include "vertex/research/fact_audit.hpp"
#include "vertex/research/research_sources.hpp"
#include "vertex/research/research_texts.hpp"
#include "vertex/generation/finish_reason.hpp"
#include "vertex/research/review_status.hpp"

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

constexpr std::string_view kSourceBudgetPolicy = "SMALL_SOURCES_COMPLETE_THEN_FAIR_BOUNDED_RANGES_OFFICIAL_TOKEN_ADMISSION";

// Gives a reference into the object, or to one shared null when the object or the member is
// missing, so callers can test the type directly. The object must outlive the reference; do not
// pass a temporary.
const json& review_member(const json& object, const char* key) {
  static const json null_value;
  if (!object.is_object()) return null_value;
  const auto found = object.find(key);
  return found == object.end() ? null_value : *found;
}

// The view points into the answer's own string and is lost when content is assigned or the answer
// replaced. The patch steps copy it into a std::string first for that reason.
std::optional<std::string_view> text_of(const json& answer) {
  const json& content = review_member(answer, "content");
  if (!content.is_string()) return std::nullopt;
  return std::string_view(content.get_ref<const std::string&>());
}

bool calls_a_tool(const json& answer) {
  const json& calls = review_member(answer, "calls");
  return calls.is_array() && !calls.empty();
}

// Gives the reason to refuse the answer, or nothing when it ended with STOP. A finish_reason of
// "MAX_TOKENS" becomes "RESEARCH_REVIEW_INCOMPLETE_FINISH:MAX_TOKENS"; one that is not a text ends
// in UNKNOWN.
std::optional<std::string> unfinished(const json& answer) {
  const json& finish = review_member(answer, "finish_reason");
  if (finish_reason_of(finish) == FinishReason::STOP) return std::nullopt;
  return "RESEARCH_REVIEW_INCOMPLETE_FINISH:" + (finish.is_string() ? finish.get<std::string>() : std::string("UNKNOWN"));
}

// True only for an audit that finished and found something. An audit that could not run gives
// false although nothing was confirmed, so finish() also tests the status by itself.
bool completed_with_issues(const json& review) {
  const json& issues = review_member(review, "issues");
  return review_member(review, "status") == review_status::kCompleted && issues.is_array() && !issues.empty();
}

// Keeps the parts in step with the content when a patch changes the report.
void set_report(json& answer, const std::string& text) {
  answer["content"] = text;
  answer["parts"] = json::array({{{"text", text}}});
}

// The review's running state, from the first audit on.
struct ReviewState {
  json answer;
  // The latest audit, or the record a patch step puts in its place; finish() reads from it whether
  // claims are still open.
  json factual_review;
  // The first audit as it came, kept for the metadata because later steps overwrite
  // factual_review.
  json initial_factual_review;
  // The record of the applied patch; after a second patch, an object holding both as first and
  // second.
  json factual_report_repair;
  // The claims changed by the latest patch; when not empty they bound the second audit.
  std::vector<std::string> patched_claim_ids;
  // Set by an applied first patch or by the start of a citation repair; it alone triggers the
  // second audit.
  bool correction_attempted = false;
};

// Serves a single review: finish() moves the answer out of the state, so an object is not run
// twice. It keeps a reference to the caller's input, which must outlive it.
class Review {
 public:
  explicit Review(const ReviewInput& input) : in_(input) {}

  std::expected<json, std::string> run();

 private:
  std::expected<void, std::string> admit(const json& contents, std::uint64_t already_used);
  std::expected<json, std::string> ask(const json& contents);
  std::expected<json, std::string> first_answer();
  void take_longer_answer(json& answer);
  json audit(const std::optional<std::vector<std::string>>& scope);
  void first_patch();
  std::expected<void, std::string> citation_repair();
  void further_patch();
  std::expected<json, std::string> finish();

  void add(const json& answer) { *in_.token_total = common::saturating_add(*in_.token_total, answer_usage_tokens(answer)); }

  const ReviewInput& in_;
  std::vector<const agent::Operation*> sources_;
  std::vector<std::uint64_t> allowances_;
  json records_;
  json texts_;
  // The opening user message with the instruction, the draft and the sources. The requests built
  // in this class start with it, so a follow-up carries the whole material again.
  json message_;
  ReviewState state_;
};

// Counts a request before it is sent and refuses it when the count plus the tokens already used
// passes the limit; a sum equal to the limit is admitted. The addition saturates, so a huge count
// cannot wrap round to a small one and get through.
std::expected<void, std::string> Review::admit(const json& contents, std::uint64_t already_used) {
  const std::uint64_t counted = KAVRO_TRY(count_review_tokens_within_budget(in_.access, in_.deadline, contents));
  if (common::saturating_add(counted, already_used) > kAuditTokenAdmission) {
    return std::unexpected(std::string("RESEARCH_REVIEW_RESOURCE_BUDGET"));
  }
  return {};
}

std::expected<json, std::string> Review::ask(const json& contents) {
  return generate_review_within_budget(in_.access, in_.deadline, contents, *in_.fallback_answer);
}

std::expected<json, std::string> Review::first_answer() {
  const json contents = json::array({message_});
  KAVRO_TRY(admit(contents, in_.tokens_used));
  json answer = KAVRO_TRY(ask(contents));
  // Added before the checks, so that an answer refused below is still counted.
  add(answer);
  if (auto reason = unfinished(answer)) return std::unexpected(*reason);
  if (calls_a_tool(answer)) return std::unexpected(std::string("RESEARCH_REVIEW_TOOLS_NOT_ALLOWED"));
  const auto content = text_of(answer);
  // The instruction asks for this code alone, but it is looked for anywhere in the text, so a
  // report that merely quotes it is refused too. An answer without text passes here and meets a
  // length test later.
  if (content && content->find(kRelevanceFailed) != std::string_view::npos) {
    return std::unexpected(std::string(kRelevanceFailed));
  }
  return answer;
}

// A first answer that cut the draft short is asked once for the whole report; the longer,
// finished answer is taken, else the first stays.
void Review::take_longer_answer(json& answer) {
  const auto content = text_of(answer);
  if (!content || !text_shorter_than_three_quarters(*content, in_.draft)) return;
  const json contents = json::array({message_, content_record("model", *content),
                                     content_record("user", texts::kShortenedDraftRequest)});
  auto second = ask(contents);
  if (second) {
    add(*second);
    if (finish_reason_of(review_member(*second, "finish_reason")) == FinishReason::STOP && !calls_a_tool(*second) &&
        text_shorter_than(text_of(*second), *content)) {
      answer = std::move(*second);
      return;
    }
  }
  *in_.fallback_answer = answer;
}

// Checks the report as it stands now. Without a scope the audit is not limited to certain claims;
// with one it is given the ids it may raise.
json Review::audit(const std::optional<std::vector<std::string>>& scope) {
  FactAuditInput audit_input;
  audit_input.deadline = in_.deadline;
  audit_input.access = in_.access;
  audit_input.objective = in_.objective;
  audit_input.report = std::string(text_of(state_.answer).value_or(""));
  audit_input.sources = records_;
  audit_input.texts = texts_;
  // Worked out anew at each call because the counter grows in between: 40,000 tokens used before
  // the review and 12,000 counted in it give 52,000.
  audit_input.tokens_used = common::saturating_add(in_.tokens_used, *in_.token_total);
  audit_input.token_total = in_.token_total;
  audit_input.allowed_claim_ids = scope;
  return audit_research_facts(audit_input);
}

// Patches only a report whose citations already pass. Otherwise the text is left for
// citation_repair(), which hands the same findings to the model.
void Review::first_patch() {
  const std::string content(text_of(state_.answer).value_or(""));
  if (!check_review_citations(content, records_) || !completed_with_issues(state_.factual_review)) return;
  auto patched = apply_factual_patches(content, state_.factual_review);
  if (!patched) {
    // The findings could not be applied. The unavailable status keeps the review pending, so
    // finish() adds the section of unconfirmed claims, and the empty issues list keeps
    // further_patch() from acting.
    state_.factual_review = json{{"bound_findings_preserved", state_.initial_factual_review},
                                 {"error", patched.error()},
                                 {"issues", json::array()},
                                 {"status", review_status::kUnavailable}};
    return;
  }
  set_report(state_.answer, patched->report);
  *in_.fallback_answer = state_.answer;
  state_.factual_report_repair = std::move(patched->record);
  state_.patched_claim_ids = std::move(patched->patched_ids);
  state_.correction_attempted = true;
}

std::expected<void, std::string> Review::citation_repair() {
  supersede_factual_repair(state_.factual_report_repair, state_.patched_claim_ids);
  state_.correction_attempted = true;
  const auto content = text_of(state_.answer);
  // Tested before a request is spent: the report must have 80 to 100,000 bytes, both ends
  // included.
  if (!content || content->size() < kReviewReportMinBytes || content->size() > kReviewDraftMaxBytes) {
    return std::unexpected(std::string("RESEARCH_REVIEW_TEXT_MISSING"));
  }
  std::string request(texts::kCitationRepairOpening);
  // Invalid UTF-8 is replaced here because dump() throws on it by default.
  request.append(state_.factual_review.dump(-1, ' ', false, json::error_handler_t::replace));
  request.append(texts::kCitationRepairMiddle);
  request.append(review_source_urls(records_).dump(-1, ' ', false, json::error_handler_t::replace));
  request.append(texts::kCitationRepairClosing);
  const json contents = json::array({message_, content_record("model", *content), content_record("user", request)});
  // The whole conversation is sent again, so the tokens counted during this review are added to
  // those used before it.
  KAVRO_TRY(admit(contents, common::saturating_add(in_.tokens_used, *in_.token_total)));
  json repaired = KAVRO_TRY(ask(contents));
  add(repaired);
  if (auto reason = unfinished(repaired)) return std::unexpected(*reason);
  if (calls_a_tool(repaired)) return std::unexpected(std::string("RESEARCH_REVIEW_TOOLS_NOT_ALLOWED"));
  // content points into the answer replaced here and must not be read after this line.
  state_.answer = std::move(repaired);
  return {};
}

// Applies what the second audit found. When the patch fails, the issues stay in factual_review and
// finish() treats them as unconfirmed.
void Review::further_patch() {
  if (!completed_with_issues(state_.factual_review)) return;
  const std::string content(text_of(state_.answer).value_or(""));
  auto patched = apply_factual_patches(content, state_.factual_review);
  if (!patched) return;
  set_report(state_.answer, patched->report);
  state_.factual_report_repair = json{{"first", state_.factual_report_repair}, {"second", std::move(patched->record)}};
  state_.patched_claim_ids = patched->patched_ids;
  // No audit follows this patch, so the record names the claims that were patched without being
  // audited again. Its completed status and empty issues mean that finish() no longer sees the
  // review as pending.
  state_.factual_review = json{{"issues", json::array()},
                               {"report_sha256", common::sha256_hex(patched->report)},
                               {"second_repair_applied_not_reaudited", patched->patched_ids},
                               {"status", review_status::kCompleted}};
}

std::expected<json, std::string> Review::finish() {
  // Pending unless an audit completed and left no issues, so an unavailable audit is pending even
  // though its list is empty.
  const bool pending = !(review_member(state_.factual_review, "status") == review_status::kCompleted &&
                         !completed_with_issues(state_.factual_review));
  bool partial = false;
  const json& content_value = review_member(state_.answer, "content");
  if (content_value.is_string()) {
    std::string content = content_value.get<std::string>();
    // Only a marker at the very start counts. It is cut from the report and survives as the
    // partial coverage value in the metadata.
    if (std::string_view(content).starts_with(kCoveragePartialMarker)) {
      content = std::string(common::trim_unicode_whitespace(std::string_view(content).substr(kCoveragePartialMarker.size())));
      partial = true;
    }
    if (pending) {
      const std::string_view trimmed = common::trim_unicode_whitespace(content);
      // The offset of the trimmed view is added because substr counts from the start of content: 2
      // leading spaces and 500 trimmed bytes keep the first 502.
      const std::size_t kept = trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - content.data()) + trimmed.size();
      content = content.substr(0, kept) + unconfirmed_claims_section(state_.factual_review);
    }
    state_.answer["content"] = content;
  }
  const auto final_text = text_of(state_.answer);
  // Measured after the marker is cut and any closing section is added.
  if (!final_text || final_text->size() < kReviewReportMinBytes) {
    return std::unexpected(std::string("RESEARCH_REVIEW_TEXT_MISSING"));
  }
  // Checked once more on the final text, since the further patch and the closing section came
  // after the earlier check.
  const std::uint64_t cited = KAVRO_TRY(check_review_citations(*final_text, records_));
  std::uint64_t provided = 0;
  for (std::uint64_t allowance : allowances_) provided = common::saturating_add(provided, allowance);
  // Built while final_text still points into the answer. For coverage the marker outranks open
  // claims, so a report with both is partial.
  json metadata{
      {"citation_correction_attempted", state_.correction_attempted},
      {"citation_or_coverage_correction_attempted", state_.correction_attempted},
      {"coverage", partial   ? review_coverage::kPartial
                   : pending ? review_coverage::kDeclaredLimits
                             : review_coverage::kObjectiveCoverage},
      {"factual_report_repair", state_.factual_report_repair},
      {"factual_review", state_.factual_review},
      {"factual_review_pending", pending},
      {"initial_factual_review", state_.initial_factual_review},
      {"native_citations_checked", cited},
      {"native_reading_claims_checked", true},
      {"reviewed_sha256", common::sha256_hex(*final_text)},
      {"semantic_certification", "NOT_CLAIMED"},
      {"source_budget_characters", kReviewSourceBudget},
      {"source_budget_policy", kSourceBudgetPolicy},
      {"source_characters_provided_total", provided},
      {"source_count", sources_.size()},
      {"source_coverage", review_coverage_records_json(records_)},
      {"status", "MODEL_QUALITY_REVIEW_COMPLETED"},
      {"thinking", "HIGH"},
      {"total_observed_tokens", *in_.token_total},
      {"usage", review_member(state_.answer, "usage")},
  };
  state_.answer["review_total_tokens"] = *in_.token_total;
  state_.answer["review_metadata"] = std::move(metadata);
  // A plain return would copy the member; the state is spent after this.
  return std::move(state_.answer);
}

std::expected<json, std::string> Review::run() {
  sources_ = select_read_sources(in_.operations);
  // Refused before the first request: the turn must have read 2 to 32 pages, and the draft may
  // have at most 100,000 bytes.
  if (sources_.size() < kReviewMinSources || sources_.size() > kReviewMaxSources ||
      in_.draft.size() > kReviewDraftMaxBytes) {
    return std::unexpected(std::string("RESEARCH_REVIEW_INPUT_BOUNDARY"));
  }
  allowances_ = fair_source_budget(web_read_text_lengths(sources_), kReviewSourceBudget);
  records_ = research_review_source_records(sources_, allowances_);
  texts_ = research_review_url_text_pairs(sources_);
  const json request{{"actually_read_sources", records_},
                     {"draft", in_.draft},
                     {"objective", in_.objective},
                     {"other_native_evidence", review_evidence_records(in_.operations)}};
  message_ = content_record("user", std::string(texts::kReviewInstruction) +
                                        request.dump(-1, ' ', false, json::error_handler_t::replace));

  json answer = KAVRO_TRY(first_answer());
  take_longer_answer(answer);
  state_.answer = std::move(answer);

  state_.factual_review = audit(std::nullopt);
  state_.initial_factual_review = state_.factual_review;
  first_patch();
  // Catches both a report that failed the check before the patch and one whose links the patch
  // changed.
  if (!check_review_citations(std::string(text_of(state_.answer).value_or("")), records_)) {
    KAVRO_TRY(citation_repair());
  }
  // An unchanged report keeps its first audit. In that case further_patch() has nothing to do,
  // because first_patch() left either no issues or an unavailable review.
  if (state_.correction_attempted) {
    std::optional<std::vector<std::string>> scope;
    // With no patched claims the scope stays absent, so the whole report is audited, which differs
    // from passing an empty list of allowed claims.
    if (!state_.patched_claim_ids.empty()) scope = state_.patched_claim_ids;
    state_.factual_review = audit(scope);
  }
  further_patch();
  return finish();
}

}  // namespace

json review_evidence_records(std::span<const agent::Operation> operations) {
  json records = json::array();
  for (const agent::Operation& operation : operations) {
    // Web reads are skipped because the request already carries the pages as
    // actually_read_sources.
    if (operation.proposal.capability == records::capability::kWebRead) continue;
    const json& result = operation.result.get();
    records.push_back({{"capability", operation.proposal.capability},
                       {"exit_code", review_member(result, "exit_code")},
                       {"id", operation.id},
                       {"path", operation.proposal.path},
                       {"profile", operation.proposal.query},
                       {"sha256", review_member(result, "sha256")},
                       {"status", operation.status.text()},
                       {"test_count_observed", review_member(result, "test_count_observed")}});
  }
  return records;
}

std::expected<json, std::string> review_research(const ReviewInput& input) {
  return Review(input).run();
}

}  // namespace kavro::vertex::research
