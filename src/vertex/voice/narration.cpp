/*
 * Speaks one segment of a chat message per call, taken either from the stored message or from the
 * session that mirrors a reply still streaming. vertex_speak copies what it needs under short
 * locks, chooses the source, cleans the segment, claims the one speech slot, has the segment
 * synthesized and then frees the slot and records the attempt. vertex_speech_cancel works from
 * another thread through two shared marks, the session's `cancelled` and the slot's stop flag.
 * Offsets count Unicode characters, not bytes, and each answer gives the offset for the next call.
 */
#include "vertex/voice/narration.hpp"

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "records/json_members.hpp"
#include "records/message_role.hpp"
#include "vertex/store/store_file.hpp"
#include "vertex/voice/segment_selection.hpp"
#include "vertex/voice/speech_request.hpp"
#include "vertex/voice/speech_text.hpp"
#include "vertex/voice/voice_status.hpp"

namespace kavro::vertex::voice {
namespace {

using nlohmann::json;

SpokenSegment short_reply(bool done, std::uint64_t next_offset, SegmentStatus status) {
  return SpokenSegment{.done = done, .next_offset = next_offset, .status = status};
}

// The text of message `index` of chat `id` when it is a user or assistant message with text.
std::optional<std::string> stored_message_text(Data& data, const std::string& id, std::uint64_t index) {
  // The pointer leads into the store's data, so the caller must hold the store lock; the text is
  // returned as a copy that outlives it.
  const records::Conversation* chat = find_conversation(data, id);
  if (chat == nullptr || index >= chat->messages.size()) return std::nullopt;
  const json& message = chat->messages[index].get();
  const json& role = records::member(message, "role");
  if (!records::text_is(role, records::message_role::kUser) && !records::text_is(role, records::message_role::kAssistant)) {
    return std::nullopt;
  }
  const json& content = records::member(message, "content");
  if (!content.is_string()) return std::nullopt;
  return content.get<std::string>();
}

// What the chosen source gives: an answer at once (a short reply), or a segment to speak.
struct Choice {
  // When set, it is the whole reply of the call and `fragment` is left empty.
  std::optional<SpokenSegment> answer;
  VoiceFragment fragment;
  bool done = false;
};

std::expected<Choice, std::string> stored_segment(const std::string& text, std::uint64_t offset) {
  // For a text of 120 characters, offset 120 answers NO_MORE_TEXT with done set. Offset 0 is left
  // out, so an empty text goes to voice_fragment_select instead of being reported as read to the
  // end.
  if (offset != 0 && offset == common::scalar_count(text)) {
    return Choice{short_reply(true, offset, SegmentStatus::NO_MORE_TEXT), {}, true};
  }
  VoiceFragment fragment = KAVRO_TRY(voice_fragment_select(text, offset));
  const bool done = fragment.done;
  return Choice{std::nullopt, std::move(fragment), done};
}

// The next segment of the live reply, waiting (without holding its lock) until the reply holds
// a sentence to read, is complete, or the longest wait has passed.
std::expected<Choice, std::string> live_segment(const VoiceServices& services, SharedNarrationSession& session,
                                                std::uint64_t offset) {
  common::WaitClock& clock = *services.wait_clock;
  const auto wait_start = clock.now();
  for (;;) {
    {
      // Locked afresh in each round and released before the sleep, so that the sink can add text
      // in between.
      auto held = session.lock();
      if (held.poisoned()) return common::fail(kVoiceBusy);
      // Tested in each round, so a cancel or a failed turn ends the wait at the next recheck.
      if (held->interrupted || held->cancelled) return common::fail(kReadingInterrupted);
      const std::uint64_t length = common::scalar_count(held->text);
      if (held->text_complete && offset != 0 && offset == length) {
        return Choice{short_reply(true, offset, SegmentStatus::NO_MORE_TEXT), {}, true};
      }
      if (auto end = live_text_cut(held->text, offset, held->text_complete)) {
        // The text is cut at *end before selecting, so the fragment cannot reach into words that
        // may still change.
        VoiceFragment fragment = KAVRO_TRY(voice_fragment_select(common::first_scalars(held->text, *end), offset));
        // Moved forward under the same lock that read the text: from here on stream_reset and
        // stream_replace keep this prefix, so words already chosen for speech are not rewritten.
        held->narrated_offset = fragment.next_offset;
        // Done needs all three: the fragment reaches the cut, the cut is the end of the text, and
        // the text is final. Without the last, the interface would stop asking while the reply is
        // still growing.
        const bool finished = fragment.done && *end == length && held->text_complete;
        held->reading_open = !finished;
        return Choice{std::nullopt, std::move(fragment), finished};
      }
      // A complete reply cannot grow: nothing lies at this offset, now or later.
      if (held->text_complete) return common::fail(kFragmentOutOfBounds);
    }
    // The elapsed time is truncated to whole seconds before comparing: 1,800.9 seconds count as
    // 1,800 and still wait, 1,801 end it.
    if (std::chrono::duration_cast<std::chrono::seconds>(clock.now() - wait_start) > kLongestLiveWait) {
      return common::fail(kNoMoreLiveText);
    }
    clock.sleep_for(kLiveRecheck);
  }
}

// Whether the session is reading message `index` and has more to read; a poisoned lock is not.
bool open_for(SharedNarrationSession& session, std::uint64_t index) {
  auto held = session.lock();
  return !held.poisoned() && held->message_index == index && held->reading_open && !held->cancelled;
}

// Unlike open_for, it does not ask for an open reading, so it also fits the first segment of a
// reply nobody has begun to read.
bool reads_message(SharedNarrationSession& session, std::uint64_t index) {
  auto held = session.lock();
  return !held.poisoned() && held->message_index == index;
}

// `metadata` is null when the outcome is an error, while the observed values come from the context
// in both cases.
json speech_record(const std::string& id, std::uint64_t index, std::uint64_t offset, const SpeechRequestContext& context,
                   const std::expected<SpokenSegment, std::string>& outcome, std::uint64_t now_ms) {
  return json{{"audio_persisted", false},
              {"conversation", id},
              {"event", "speech"},
              {"message_index", index},
              {"metadata", outcome ? records::to_json_value(*outcome).value_or(json()) : json()},
              {"model", kSpeechModel},
              {"observed_audio_bytes", context.audio_bytes},
              {"observed_finish", context.finish},
              {"observed_usage", context.usage.get()},
              {"offset", offset},
              {"source_sha256", context.source_sha256},
              {"status", outcome ? record_status::kStreamed : record_status::kNotCompleted},
              {"time", now_ms},
              {"voice", kSpeechVoice}};
}

}  // namespace

std::expected<SpokenSegment, std::string> vertex_speak(const VoiceServices& services, VoiceState& voice,
                                                       const std::string& id, std::uint64_t index,
                                                       std::uint64_t offset, const EventChannel& on_event) {
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::string> stored;
  {
    // Released before any waiting starts; `stored` is a copy and stays empty when the message is
    // not in the store.
    auto store = services.vertex->lock();
    if (store.poisoned()) return common::fail(kStateBusyText);
    if (auto notice = history_unreadable_notice(*store)) return std::unexpected(std::move(*notice));
    if (!store->data.consent) return common::fail(kVoiceNeedsConsent);
    stored = stored_message_text(store->data, id, index);
  }
  std::shared_ptr<SharedNarrationSession> session;
  {
    auto sessions = voice.narrations.lock();
    if (sessions.poisoned()) return common::fail(kVoiceBusy);
    // The copied shared_ptr keeps the session alive after the map is unlocked, even if its entry
    // is then removed.
    if (auto found = sessions->find(id); found != sessions->end()) session = found->second;
  }

  std::expected<Choice, std::string> choice;
  bool live = false;
  // A reading begun on the live reply stays on it even once the message is stored, because its
  // offsets were counted in the session's text. Otherwise the stored text is preferred, and the
  // session serves a message with no stored text.
  if (offset != 0 && session && open_for(*session, index)) {
    live = true;
  } else if (stored) {
    choice = stored_segment(*stored, offset);
  } else if (session && reads_message(*session, index)) {
    live = true;
  } else {
    return common::fail(kNoSuchMessage);
  }
  if (live) choice = live_segment(services, *session, offset);
  Choice chosen = KAVRO_TRY(std::move(choice));
  // Returns before the slot is claimed, so a short reply sends no event and leaves no activity
  // record.
  if (chosen.answer) return std::move(*chosen.answer);
  const VoiceFragment& fragment = chosen.fragment;

  const std::string speech = voice_segments_split(fragment.text);
  // Cleaning can leave nothing to say. The answer still moves next_offset past the fragment, so
  // the interface can go on to the next one.
  if (common::trim_unicode_whitespace(speech).empty()) {
    return short_reply(chosen.done, fragment.next_offset, SegmentStatus::NOTHING_TO_READ);
  }

  const common::CancelFlag stop = common::make_cancel_flag();
  const std::string key = id + ":" + std::to_string(index);
  {
    auto slot = voice.active_speech.lock();
    if (slot.poisoned()) return common::fail(kVoiceBusy);
    // A second narration is refused at once, not queued.
    if (slot->has_value()) return common::fail(kVoiceInUse);
    *slot = ActiveSpeech{key, stop};
  }
  (void)on_event_channel_send(on_event, json{{"stage", speak_stage::kSegmentReady}});
  // Catches a cancel that came before the slot was filled and so found no stop flag to set.
  // vertex_speech_cancel marks the session first and looks at the slot second, while this code
  // fills the slot first and checks the session second; in that order one side always sees the
  // other.
  if (live) {
    auto held = session->lock();
    if (!held.poisoned() && held->message_index == index && held->cancelled) stop->store(true);
  }

  SpeechRequestContext context;
  context.stop = stop;
  context.speech_text = speech;
  context.start = start;
  // Hashes the fragment as selected, not the cleaned speech text.
  context.source_sha256 = common::sha256_hex(fragment.text);
  context.next_offset = fragment.next_offset;
  context.done = chosen.done;
  context.channel = on_event;
  std::expected<SpokenSegment, std::string> outcome = synthesize_speech_segment(services, context);

  {
    auto slot = voice.active_speech.lock();
    if (slot.poisoned()) return common::fail(kVoiceBusy);
    // Frees the slot only if it still holds this call's key and flag, so that another narration's
    // entry is left alone.
    if (slot->has_value() && (*slot)->key == key && (*slot)->cancel == stop) slot->reset();
  }
  auto store = services.vertex->lock();
  if (store.poisoned()) return common::fail(kStateBusyText);
  // Reached after success and failure alike, so a failed synthesis is recorded too.
  append_activity(store->data, speech_record(id, index, offset, context, outcome, services.now_ms()));
  KAVRO_TRY(vertex_history_save(*store, StoreChange::only_activity()));
  return outcome;
}

std::expected<void, std::string> vertex_speech_cancel(VoiceState& voice, const std::string& id, std::uint64_t index) {
  const std::string key = id + ":" + std::to_string(index);
  {
    auto sessions = voice.narrations.lock();
    if (sessions.poisoned()) return common::fail(kVoiceBusy);
    if (auto found = sessions->find(id); found != sessions->end() && found->second) {
      auto held = found->second->lock();
      // The index test keeps a cancel for an older message from stopping the live reply of the
      // same chat.
      if (!held.poisoned() && held->message_index == index) held->cancelled = true;
    }
  }
  auto slot = voice.active_speech.lock();
  if (slot.poisoned()) return common::fail(kVoiceBusy);
  // Only raises the flag; vertex_speak empties the slot itself when synthesis returns.
  if (slot->has_value() && (*slot)->key == key && (*slot)->cancel) (*slot)->cancel->store(true);
  return {};
}

}  // namespace kavro::vertex::voice
