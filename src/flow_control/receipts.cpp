/*
 * Records observations in state shared through the runtime: report receipts, the event journal and
 * steering notes, each behind its own lock. The functions that write to the journal take its lock,
 * check that it is usable, append one event and save, holding the lock throughout. Details are
 * built field by field, with null for what the input lacks, so an event of one kind keeps the same
 * keys. A source excerpt is cut from a page already stored in the journal and is returned only
 * after its own event is saved. Steering notes wait per chat from a push until a take removes
 * them.
 */
#include "flow_control/receipts.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "flow_control/runtime_helpers.hpp"
#include "managed_reports/managed_report.hpp"
#include "records/capability.hpp"
#include "records/json_value.hpp"

namespace kavro::flow_control {
namespace {

// Accepts 1 to 100 bytes of ASCII letters, digits, ".", "_" and "-". The ranges are spelled out,
// so the locale has no effect and a byte of a multi-byte character is refused.
bool chat_id_valid(std::string_view id) {
  if (id.empty() || id.size() > 100) return false;
  for (char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-';
    if (!ok) return false;
  }
  return true;
}

// A missing key and a value that is not an object both give JSON null, so lookups can be nested
// without checks: when "analysis" is absent, the inner call gives null and asking that for
// "coverage" gives null again.
nlohmann::json value_or_null(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nlohmann::json() : *found;
}

}  // namespace

nlohmann::json screened(const nlohmann::json& value) {
  auto written = records::json_value_to_string(value);
  // The test covers the whole written text, so one secret-like string deep inside replaces the
  // entire value and not just the member that holds it.
  if (!written || contains_any_secret_like_text(*written)) return std::string(kRedacted);
  return value;
}

std::expected<void, std::string> agent_record_report_receipt(AgentRuntime& runtime, std::string_view conversation,
                                                             std::string_view reference,
                                                             const std::filesystem::path& storage_root,
                                                             std::string_view report_text) {
  // Called for its checks: the result is not kept, and a failure returns before any receipt is
  // stored. It runs ahead of the lock, so the receipts are not held during that work.
  KAVRO_TRY(managed_reports::managed_report_read(storage_root, conversation, report_text));
  auto receipts = runtime.receipts.lock();
  // The entry below is keyed by chat and by the reference with ":document" added, so "r1" is
  // stored as "r1:document". A second receipt under the same key replaces the storage root of the
  // first.
  if (receipts.poisoned()) return common::fail("Recibos ocupados");
  (*receipts)[{std::string(conversation), fmt::format("{}:document", reference)}] = storage_root;
  return {};
}

std::expected<void, std::string> agent_record_attachment_receipt(AgentRuntime& runtime, std::string_view conversation,
                                                                 const nlohmann::json& receipt) {
  auto owner = value_or_null(receipt, "conversation_id");
  // The receipt must name the caller's chat as a string; a missing or numeric "conversation_id" is
  // refused, not converted. The type test has to come first because get throws on another type.
  if (!owner.is_string() || owner.get<std::string>() != conversation || !chat_id_valid(conversation)) {
    return common::fail("Recibo de adjunto fuera del chat");
  }
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  nlohmann::json details = nlohmann::json::object();
  // Besides the coverage and status read below, only these keys are copied, so other fields of the
  // receipt do not enter the event.
  for (const char* key :
       {"attachment_id", "name", "source_sha256", "source_bytes", "processor", "result_sha256", "duration_ms"}) {
    details[key] = value_or_null(receipt, key);
  }
  details["coverage"] = value_or_null(value_or_null(receipt, "analysis"), "coverage");
  // These two are fixed here and not read from the receipt, so nothing the receipt holds can
  // change them.
  details["original_transferred"] = false;
  details["directory_access_granted"] = false;
  auto written = records::json_value_to_string(details);
  // The limit counts bytes of the written JSON, and exactly 8000 still passes. It is tested before
  // the append, so an oversized receipt adds no event.
  if (!written || written->size() > 8000) return common::fail("Recibo de adjunto fuera de límites");
  auto status = value_or_null(receipt, "status");
  agent_append_event(*state, conversation, "attachment_processing",
                     status.is_string() ? status.get<std::string>() : std::string("UNKNOWN"), details);
  return agent_journal_save(*state);
}

std::expected<void, std::string> agent_record_web_search(AgentRuntime& runtime, std::string_view conversation,
                                                         std::string_view query, const nlohmann::json& grounding,
                                                         const nlohmann::json& usage) {
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  nlohmann::json details = nlohmann::json::object();
  // The query, grounding and usage are judged separately: a secret-like query is replaced while
  // harmless grounding is kept.
  details["query"] = contains_any_secret_like_text(query) ? std::string(kRedacted) : std::string(query);
  details["grounding"] = screened(grounding);
  details["usage"] = screened(usage);
  details["interpretation"] = "SEARCH_RESULTS_NOT_SOURCE_READING";
  agent_append_event(*state, conversation, "web_search", "OBSERVED", details);
  return agent_journal_save(*state);
}

std::expected<nlohmann::json, std::string> agent_read_source_excerpt(AgentRuntime& runtime,
                                                                     std::string_view conversation,
                                                                     std::string_view operation_id,
                                                                     std::uint64_t start, std::uint64_t length) {
  // Besides refusing an empty or oversized request, these bounds keep the sum and the casts below
  // small: the end can be at most 262144 + 16000 = 278144.
  if (length < 1 || length > kExcerptLengthLimit || start > kExcerptStartLimit) {
    return common::fail("Rango de fuente inválido");
  }
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  // Points into the journal's own list, so it may be used only under the lock; the answer holds
  // copies.
  const agent::Operation* source = nullptr;
  for (const auto& operation : state->journal.operations) {
    // All four conditions must hold. An id from another chat, an unfinished read or another
    // capability ends in the same refusal as an unknown id.
    if (operation.id == operation_id && operation.conversation == conversation &&
        operation.status == records::OperationStatus::COMPLETED &&
        operation.proposal.capability == records::capability::kWebRead) {
      source = &operation;
      break;
    }
  }
  if (!source) return common::fail("Fuente no recuperada en este chat");
  const nlohmann::json& result = source->result.get();
  auto page = value_or_null(result, "text");
  if (!page.is_string()) return common::fail("Fuente sin texto");
  const auto& whole = page.get_ref<const std::string&>();
  const std::uint64_t available = common::scalar_count(whole);
  // Positions count characters from 0, so a page of 10 accepts starts 0 to 9, and an empty page is
  // refused for every start.
  if (start >= available) return common::fail("Rango fuera de la fuente");
  std::string_view rest = whole;
  // The prefix is measured in characters but removed in bytes: for "éa" in UTF-8 with start 1, the
  // first character is 2 bytes long, so 2 bytes are dropped.
  rest.remove_prefix(common::first_scalars(rest, static_cast<std::size_t>(start)).size());
  std::string_view excerpt = common::first_scalars(rest, static_cast<std::size_t>(length));
  // The end is exclusive and uses what was really cut: with 10 characters, start 8 and length 5,
  // the excerpt has 2 and the end is 10. A caller can go on from the end until it equals
  // "available_characters".
  const std::uint64_t end = start + common::scalar_count(excerpt);
  nlohmann::json answer = nlohmann::json::object();
  answer["operation_id"] = source->id;
  answer["url"] = value_or_null(result, "url");
  answer["sha256"] = value_or_null(result, "sha256");
  answer["text"] = std::string(excerpt);
  answer["start"] = start;
  answer["end"] = end;
  answer["available_characters"] = available;
  answer["coverage"] = "CACHED_OBSERVED_SOURCE_EXCERPT_NO_NEW_NETWORK";
  // The event keeps the range and the page's hash, not the excerpt itself.
  nlohmann::json details = {{"operation_id", source->id}, {"start", start}, {"end", end}, {"source_sha256", answer["sha256"]}};
  agent_append_event(*state, conversation, "source_excerpt", "OBSERVED", details);
  KAVRO_TRY(agent_journal_save(*state));
  return answer;
}

std::expected<void, std::string> agent_push_steering_note(AgentRuntime& runtime, std::string_view conversation,
                                                          std::string_view note) {
  auto notes = runtime.steering_notes.lock();
  if (notes.poisoned()) return common::fail(kStateBusy);
  (*notes)[std::string(conversation)].emplace_back(note);
  return {};
}

std::vector<std::string> agent_take_steering_notes(AgentRuntime& runtime, std::string_view conversation) {
  auto notes = runtime.steering_notes.lock();
  // Push reports a poisoned lock as an error; here it gives an empty list, the same as a chat with
  // no notes.
  if (notes.poisoned()) return {};
  auto found = notes->find(conversation);
  if (found == notes->end()) return {};
  // Moving the list out and erasing its entry under one lock hands out each note once, in push
  // order. A later push starts a new list.
  auto taken = std::move(found->second);
  notes->erase(found);
  return taken;
}

}  // namespace kavro::flow_control
