/*
 * Asks the model for a summary of a chat, checks it, and stores it on the conversation beside the
 * number and hash of the messages it covers. compact_history calls prepare, which copies what is
 * needed under the lock, then summarise, which works from those copies alone, and finally locks
 * again to install the result or record the failure. The chat's entry in `running` keeps it busy
 * between the two locks. The hash from prepare is compared with a fresh one at the end, since the
 * history could differ by then.
 */
#include "common/cancel_flag.hpp"
#include "common/fail.hpp"
#include "vertex/generation/history_compaction.hpp"

#include <algorithm>
#include <atomic>
#include <memory>

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/secret_detector.hpp"
#include "common/try.hpp"
#include "records/thinking_level.hpp"
#include "vertex/connection/history_contents.hpp"
#include "vertex/connection/model_catalogue.hpp"
#include "vertex/connection/official_token_count.hpp"
#include "vertex/store/store_backup.hpp"
#include "vertex/store/store_file.hpp"
#include "vertex/generation/generate_request.hpp"
#include "records/json_value.hpp"
#include "records/record_table.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

constexpr std::string_view kNoHistoryYet = "Aún no hay historial suficiente para compactar";
constexpr std::string_view kConnectAndWait = "Conecta Google y espera la operación actual";
constexpr std::string_view kNoConversation = "Conversación inexistente";
constexpr std::string_view kHistoryInvalid = "Historial inválido";
constexpr std::string_view kHistoryChanged = "Historial cambió; no se compactó";
constexpr std::string_view kAuthUnavailable = "Autenticación no disponible";

using common::fail;

// The usage's totalTokenCount when it is a non-negative integer; otherwise 0.
std::uint64_t total_token_count(const json& usage) {
  if (!usage.is_object()) return 0;
  const auto found = usage.find("totalTokenCount");
  if (found == usage.end()) return 0;
  // Unsigned values are taken first so that counts beyond the signed 64-bit range survive. The
  // signed branch then turns away negatives: -5 gives 0 instead of wrapping to a huge number in
  // the cast.
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(found->get<std::int64_t>());
  return 0;
}

// What the unlocked phase works from. `contents`, `covered` and `source_hash` are taken under one
// lock and describe the same messages, so they must be filled together.
struct Prepared {
  json contents;
  std::string model;
  std::uint64_t covered = 0;
  std::string source_hash;
  common::CancelFlag cancel;
};

// Runs the checks and takes the snapshot under a single lock. Registering the chat as running
// comes last, after each step that can fail, so an early return leaves no entry behind that would
// block the chat.
std::expected<Prepared, std::string> prepare(VertexState& state, std::string_view id) {
  auto store = state.lock();
  if (store.poisoned()) return fail(kStateBusyText);
  if (auto notice = history_unreadable_notice(*store)) return std::unexpected(std::move(*notice));
  if (!store->data.consent) return fail(kConnectAndWait);
  if (store->running.contains(std::string(id))) return fail(kConnectAndWait);
  Conversation* conversation = find_conversation(store->data, id);
  if (conversation == nullptr) return fail(kNoConversation);
  if (conversation->messages.size() < 2) return fail(kNoHistoryYet);
  auto model = KAVRO_TRY(gemini_model_catalogue(conversation->model, conversation->thinking));

  Prepared out;
  out.contents = history_to_contents(*conversation);
  out.model = std::move(model);
  out.covered = conversation->messages.size();
  out.source_hash = KAVRO_TRY(compaction_source_hash(*conversation));
  out.cancel = common::make_cancel_flag();
  // Set while the lock is still held, so a second compaction of the same chat is refused by the
  // contains check above. The flag is kept both here and in the result, which lets whoever finds
  // the entry stop the generation.
  store->running[std::string(id)] = out.cancel;
  return out;
}

// The outcome of the unlocked phase. `usage` is the cost of writing the summary, while
// `active_tokens` is the size of the context message built from it; they end up in different
// counters.
struct Summarised {
  std::string summary;
  json usage;
  std::uint64_t active_tokens = 0;
};

// Phase 2. On failure, `usage_slot` holds the summary answer's usage when one reached the check.
std::expected<Summarised, std::string> summarise(CloudConnection& cloud, Prepared& prepared,
                                                 const GenerationSink& on_event, const AccessTokenFetch& fetch_token,
                                                 json& usage_slot) {
  // Two layers of failure: an empty optional means the fetch gave no result and gets a fixed text,
  // while an error inside it is passed on with its own text by KAVRO_TRY below.
  auto token = fetch_token();
  if (!token) return fail(kAuthUnavailable);
  const std::string access_token = KAVRO_TRY(std::move(*token));

  if (on_event) {
    try {
      on_event(json{{"stage", kCompactionStage}});
    } catch (...) {
      // A progress message that cannot be delivered changes nothing.
    }
  }

  json contents = std::move(prepared.contents);
  // push_back throws on a JSON object or scalar, so anything but an array is replaced by an empty
  // one before the instruction is added.
  if (!contents.is_array()) contents = json::array();
  contents.push_back(json{{"parts", json::array({json{{"text", kCompactionPrompt}}})}, {"role", "user"}});

  GenerateOptions options;
  options.access_token = access_token;
  options.model = prepared.model;
  options.thinking_level = records::thinking_level::kLow;
  // A plain pointer is enough here: `prepared` belongs to compact_history and outlives this call,
  // and it holds the flag.
  options.stop_flag = prepared.cancel.get();
  options.sink = [](const json&) {};  // nothing streamed reaches the interface
  json answer = KAVRO_TRY(with_failure_text(build_generate_request(cloud, std::move(contents), options)));

  // The slot is filled even when the check fails, so compact_history can still charge the tokens
  // of a rejected summary.
  const json checked = KAVRO_TRY(compaction_summary_validate(std::move(answer), usage_slot));

  Summarised out;
  out.summary = checked["content"].get<std::string>();
  out.usage = usage_slot;
  // A failed count fails the whole compaction even though the summary passed its check.
  // `usage_slot` is already set by then, so the tokens spent are still recorded.
  out.active_tokens =
      KAVRO_TRY(count_official_tokens(cloud, access_token, prepared.model, history_summary_context_message(out.summary)));
  return out;
}

}  // namespace

std::expected<nlohmann::json, std::string> compaction_summary_validate(nlohmann::json answer,
                                                                       nlohmann::json& usage_slot) {
  const auto usage = answer.is_object() ? answer.find("usage") : answer.end();
  usage_slot = answer.is_object() && usage != answer.end() ? *usage : json(nullptr);
  const auto content = answer.is_object() ? answer.find("content") : answer.end();
  if (!answer.is_object() || content == answer.end() || !content->is_string()) return fail(kSummaryMissing);
  // The limits are inclusive and count bytes, not characters: in UTF-8 \"á\" takes two bytes, so
  // 40 of them reach the minimum of 80.
  const auto& text = content->get_ref<const std::string&>();
  if (text.size() < kSummaryMinBytes || text.size() > kSummaryMaxBytes || common::contains_secret_like_text(text)) {
    return fail(kSummaryInvalid);
  }
  return answer;
}

// Joins the messages into one JSON array by hand, using a message's stored text as it stands when
// there is one and writing it out otherwise. Messages {"a":1} and {"b":2} are hashed as
// [{"a":1},{"b":2}], and an empty conversation as []. Changing this form would make hashes already
// stored differ from newly computed ones.
std::expected<std::string, std::string> compaction_source_hash(const records::Conversation& conversation) {
  std::string text = "[";
  for (std::size_t i = 0; i < conversation.messages.size(); ++i) {
    if (i > 0) text += ',';
    const records::JsonTextValue& message = conversation.messages[i];
    if (const auto stored = message.text()) {
      text += *stored;
    } else if (!records::write_json_value(message.get(), text)) {
      return fail(kHistoryInvalid);
    }
  }
  text += ']';
  return common::sha256_hex(text);
}

// The argument only selects the overload for CompactionDone. The table is built on the first call
// and shared by later ones.
const records::RecordTable& record_table(std::type_identity<CompactionDone>) {
  using namespace records;
  static const RecordTable table("CompactionDone", refuse_undeclared, {
      required<&CompactionDone::covered>("covered"),
      required<&CompactionDone::originals_preserved>("originals_preserved"),
      required<&CompactionDone::source_hash>("source_hash"),
      required<&CompactionDone::status>("status"),
  });
  return table;
}

std::expected<CompactionDone, std::string> compact_history(VertexState& state, CloudConnection& cloud,
                                                           std::string_view id, const GenerationSink& on_event,
                                                           const AccessTokenFetch& fetch_token) {
  Prepared prepared = KAVRO_TRY(prepare(state, id));

  json usage_slot = nullptr;
  // Not unwrapped with KAVRO_TRY, because a failure must still reach the code below that frees the
  // chat's running entry and records what happened.
  auto summarised = summarise(cloud, prepared, on_event, fetch_token, usage_slot);

  auto store = state.lock();
  if (store.poisoned()) return fail(kStateBusyText);
  store->running.erase(std::string(id));
  // Taken before the first change to the data, so that a failed save can undo all of them. It is
  // restored into `data` only; the erased running entry stays erased.
  StoreBackup before(store->data, {std::string(id)});

  if (!summarised) {
    // The conversation may be gone by now; the activity entry is written either way. A rejected
    // summary whose usage says 1200 adds 1200 here, while a failure before any answer leaves the
    // slot null and adds 0.
    if (Conversation* conversation = find_conversation(store->data, id)) {
      conversation->compaction_tokens += total_token_count(usage_slot);
    }
    append_activity(store->data, json{{"conversation", id},
                                      {"error", summarised.error()},
                                      {"event", "compaction"},
                                      {"status", "FAILED"},
                                      {"time", cloud.now_ms()},
                                      {"usage", usage_slot}});
    // When the save fails too, its error is returned in place of the summary's.
    if (auto saved = vertex_history_save(*store, StoreChange::chat(id)); !saved) {
      std::move(before).restore(store->data);
      return std::unexpected(std::move(saved.error()));
    }
    return std::unexpected(std::move(summarised.error()));
  }

  Conversation* conversation = find_conversation(store->data, id);
  if (conversation == nullptr) return fail(kNoConversation);
  auto hash = compaction_source_hash(*conversation);
  // An added, removed or edited message gives another hash, and installing the summary then would
  // make it stand for messages it was not written from.
  if (!hash || *hash != prepared.source_hash) return fail(kHistoryChanged);

  // These fields belong together: with 12 messages covered, `compacted` becomes 12 and
  // `summary_hash` is the hash of those 12. `context_tokens` is replaced by the new size, whereas
  // `compaction_tokens` adds up over successive compactions.
  conversation->summary = summarised->summary;
  conversation->compacted = prepared.covered;
  conversation->summary_hash = prepared.source_hash;
  conversation->context_tokens = summarised->active_tokens;
  conversation->compaction_tokens += total_token_count(summarised->usage);
  append_activity(store->data, json{{"active_tokens", summarised->active_tokens},
                                    {"conversation", id},
                                    {"covered", prepared.covered},
                                    {"event", "compaction"},
                                    {"source_hash", prepared.source_hash},
                                    {"status", "COMPLETE"},
                                    {"time", cloud.now_ms()},
                                    {"usage", summarised->usage}});
  // Success is reported only once the change is saved; otherwise the earlier summary and counters
  // come back.
  if (auto saved = vertex_history_save(*store, StoreChange::chat(id)); !saved) {
    std::move(before).restore(store->data);
    return std::unexpected(std::move(saved.error()));
  }
  return CompactionDone{.covered = prepared.covered, .source_hash = prepared.source_hash};
}

}  // namespace kavro::vertex
