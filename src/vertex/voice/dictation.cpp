/*
 * Turns one Base64 WAV recording into a transcript and a receipt bound to one chat. vertex_dictate
 * first refuses what it can under a short store lock and by local checks, then claims the running
 * flag, waits for an access token and calls the model with no store lock held. Afterwards it locks
 * the store again and repeats the consent and chat checks, since both may have changed meanwhile.
 * Once a transcription was attempted, its outcome goes into the activity list, success or failure,
 * unless the store's lock is poisoned.
 */
#include "vertex/voice/dictation.hpp"

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "records/gemini_model.hpp"
#include "records/record_table.hpp"
#include "records/thinking_level.hpp"
#include "vertex/store/store_file.hpp"
#include "vertex/generation/cancellation.hpp"
#include "vertex/generation/generate_request.hpp"
#include "vertex/voice/dictation_checks.hpp"

namespace kavro::vertex::voice {
namespace {

using nlohmann::json;

constexpr std::string_view kDictationNeedsChat = "Conecta Google y abre un chat antes de dictar";
constexpr std::string_view kDictationTurnRunning = "Espera a que termine la respuesta antes de enviar otro dictado";
constexpr std::string_view kDictationTooLong = "Dictado superior a 60 segundos";
constexpr std::string_view kDictationAudioInvalid = "Audio inválido";
constexpr std::string_view kDictationRunning = "Otro dictado está en curso";
constexpr std::string_view kDictationTokenInterrupted = "Autenticación interrumpida";
constexpr std::string_view kDictationMisunderstood = "No entendí bien el audio; intenta dictarlo de nuevo.";
// Covers a stop noticed once a usable reply is in; a stop during the wait for the token is
// reported as kStoppedWhileWaiting instead.
constexpr std::string_view kDictationCancelled = "Dictado cancelado; no se envió como mensaje";
constexpr std::string_view kDictationRevoked = "Se revocó Google o se cerró el chat durante el dictado";

// Clears the running flag on every way out of the command once it was set.
struct RunningDictation {
  std::atomic<bool>& running;
  ~RunningDictation() { running.store(false); }
};

// One transcription attempt: the model's GenerationResult, or its error text.
std::expected<json, std::string> transcribe(const VoiceServices& services, const std::string& audio,
                                            const std::string& token, std::string_view model, std::string_view level,
                                            const std::atomic<bool>* stop) {
  json contents = json::array({json{
      {"parts", json::array({json{{"text", kDictationPrompt}},
                             json{{"inlineData", {{"data", audio}, {"mimeType", "audio/wav"}}}}})},
      {"role", "user"}}});
  GenerateOptions options;
  options.access_token = token;
  options.model = model;
  options.thinking_level = level;
  // Only a pointer is handed over, so the flag must outlive the call; vertex_dictate keeps its
  // stop_flag in scope for that.
  options.stop_flag = stop;
  options.sink = [](const json&) {};  // nothing of the transcription reaches the interface
  options.system_text = kDictationSystemText;
  return with_failure_text(build_generate_request(*services.cloud, std::move(contents), options));
}

// A reply without a text "content" counts as implausible rather than as an error, so it too leads
// to the second attempt. The is_object test comes first because at() throws on other JSON types.
bool reply_plausible(const json& reply, std::size_t wav_bytes) {
  const json* content = reply.is_object() && reply.contains("content") ? &reply.at("content") : nullptr;
  return content != nullptr && content->is_string() && transcript_plausible(content->get_ref<const std::string&>(), wav_bytes);
}

// The store's refusals of a dictation in chat `id`, checked under its lock.
std::optional<std::string> store_refusal(VertexStore& store, const std::string& id) {
  if (auto notice = history_unreadable_notice(store)) return notice;
  if (!store.data.consent || find_conversation(store.data, id) == nullptr) return std::string(kDictationNeedsChat);
  // Only a turn running in this same chat blocks the dictation; turns in other chats do not.
  if (store.running.contains(id)) return std::string(kDictationTurnRunning);
  return std::nullopt;
}

// Keeps `transcript` under a new receipt: the chat's earlier receipts go, and so does every
// receipt when 16 or more would remain beside the new one.
std::expected<void, std::string> keep_receipt(VoiceState& voice, const std::string& receipt, const std::string& id,
                                              const std::string& transcript) {
  auto receipts = voice.dictation_receipts.lock();
  if (receipts.poisoned()) return common::fail(kDictationBusy);
  std::erase_if(*receipts, [&id](const auto& entry) { return entry.second.chat == id; });
  // With 15 receipts of other chats left, the new one makes 16; with 16 left, all go and the new
  // one stands alone. The map therefore holds at most 16 after an insertion here.
  if (receipts->size() >= 16) receipts->clear();
  receipts->insert_or_assign(receipt, DictationReceipt{id, transcript});
  return {};
}

}  // namespace

const records::RecordTable& record_table(std::type_identity<Dictation>) {
  using namespace records;
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const RecordTable table("Dictation", refuse_undeclared, {
      required<&Dictation::audio_persisted>("audio_persisted"),
      required<&Dictation::receipt>("receipt"),
      required<&Dictation::text>("text"),
      required<&Dictation::usage>("usage"),
  });
  return table;
}

std::expected<Dictation, std::string> vertex_dictate(const VoiceServices& services, VoiceState& voice,
                                                          const std::string& id, const std::string& audio) {
  {
    // This lock ends with the block: the token wait and the model calls below can be long and must
    // not hold up other users of the store.
    auto store = services.vertex->lock();
    if (store.poisoned()) return common::fail(kStateBusyText);
    if (auto refused = store_refusal(*store, id)) return std::unexpected(std::move(*refused));
  }
  // Checked before decoding to bound the work. The largest accepted WAV, 1,920,044 bytes, takes
  // 2,560,060 Base64 characters and so fits; the exact limit is applied by dictation_wav_validate.
  if (audio.size() > kDictationTextLimit) return common::fail(kDictationTooLong);
  const std::optional<std::string> wav = common::base64_decode_strict(audio);
  if (!wav) return common::fail(kDictationAudioInvalid);
  KAVRO_TRY(dictation_wav_validate(*wav));

  // exchange tests and claims the flag in one step, so of two simultaneous calls just one goes on.
  if (voice.dictation_running.exchange(true)) return common::fail(kDictationRunning);
  // Must come after the successful claim: built earlier, it would clear the flag of the other
  // dictation when this call is refused.
  const RunningDictation running{voice.dictation_running};
  const common::CancelFlag stop_flag = voice.dictation_cancel;
  // Clears a stop left from an earlier dictation. Doing it only after the claim keeps a refused
  // call from wiping out a stop meant for the running one.
  stop_flag->store(false);
  const std::atomic<bool>* stop = stop_flag.get();

  std::future<TokenOutcome> lookup = start_token_lookup(services);
  Awaited<TokenOutcome> token = cancellable_generation_await(lookup, stop);
  if (token.end == AwaitEnd::stopped) return common::fail(kStoppedWhileWaiting);
  if (token.end == AwaitEnd::failed) return common::fail(kDictationTokenInterrupted);
  // The wait can end normally and still carry a failed lookup; that error sentence is returned
  // here.
  const std::string access = KAVRO_TRY(std::move(*token.value));

  std::expected<json, std::string> outcome =
      transcribe(services, audio, access, records::gemini_model::kFlashLite, records::thinking_level::kMinimal, stop);
  // Only an implausible reply earns the stronger model. An error from the first attempt, a stop
  // included, is kept as it is, and a second implausible reply ends in a failure sentence. The
  // size passed is that of the decoded WAV, since the length limit is derived from its seconds.
  if (outcome && !reply_plausible(*outcome, wav->size())) {
    outcome = transcribe(services, audio, access, records::gemini_model::kFlash, records::thinking_level::kLow, stop);
    if (outcome && !reply_plausible(*outcome, wav->size())) outcome = common::fail(kDictationMisunderstood);
  }
  // Stays null when the outcome is an error or the reply has no "usage".
  const json usage = outcome && outcome->contains("usage") ? outcome->at("usage") : json();

  // Hashes the decoded bytes, not the Base64 text, and does so before the lock is taken to keep
  // the locked part short.
  const std::string digest = common::sha256_hex(*wav);
  auto store = services.vertex->lock();
  if (store.poisoned()) return common::fail(kStateBusyText);
  std::expected<Dictation, std::string> result;
  // The order picks the sentence shown: a transcription error first, then a stop, then lost
  // consent or a closed chat, and only then the content of the transcript. No receipt is kept
  // unless all four pass.
  if (!outcome) {
    result = std::unexpected(std::move(outcome.error()));
  } else if (stop->load()) {
    result = common::fail(kDictationCancelled);
  } else if (!store->data.consent || find_conversation(store->data, id) == nullptr) {
    result = common::fail(kDictationRevoked);
  } else if (auto transcript = dictation_transcript_clean(*outcome); !transcript) {
    result = std::unexpected(std::move(transcript.error()));
  } else {
    // At time 1700000000000 with a digest starting 0123456789abcdef, this gives
    // "dictation-1700000000000-0123456789abcdef".
    const std::string receipt = "dictation-" + std::to_string(services.now_ms()) + "-" + digest.substr(0, 16);
    // Takes the receipts lock while the store lock is held; code needing both must take them in
    // this order to avoid a deadlock.
    if (auto kept = keep_receipt(voice, receipt, id, *transcript); !kept) {
      result = std::unexpected(std::move(kept.error()));
    } else {
      result = Dictation{.receipt = receipt, .text = *transcript, .usage = records::JsonValue(usage)};
    }
  }
  append_activity(store->data,
                  dictation_result_record(id, digest, wav->size(), usage, result.has_value(), services.now_ms()));
  // A failed save is returned in place of the result, even when the transcription succeeded.
  KAVRO_TRY(vertex_history_save(*store, StoreChange::only_activity()));
  return result;
}

}  // namespace kavro::vertex::voice
