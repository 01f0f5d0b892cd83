#pragma once
// VoiceState: the managed state of voice, one per process, created empty at start-up and never
// written to disk. It holds the narration slot (the one segment being synthesized in the
// process), the narration sessions of the chats' dictated messages, and the dictation fields.
//
// Locks, each held briefly and never across a wait, a token lookup or a cloud call:
//   `active_speech`       guards the slot; taken alone.
//   `narrations`          guards the map of sessions; a session's own lock may be taken inside
//                         it (the only nesting: narrations, then one session).
//   `dictation_receipts`  guards the receipts; a dictation takes it while it holds the
//                         conversation store's lock (the store's lock is always the outer one).
// A poisoned lock answers "Voz ocupada" (the receipts: "Dictado ocupado").
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/cancel_flag.hpp"
#include "common/guarded.hpp"
#include "vertex/voice/narration_session.hpp"

namespace kavro::vertex::voice {

inline constexpr std::string_view kVoiceBusy = "Voz ocupada";
inline constexpr std::string_view kDictationBusy = "Dictado ocupado";

// The segment being synthesized: "{chat}:{index}" and its stop flag, shared with the synthesis.
struct ActiveSpeech {
  std::string key;
  common::CancelFlag cancel;
};

// A transcript handed to the interface and not yet sent as a message.
struct DictationReceipt {
  std::string chat;
  std::string transcript;
};

struct VoiceState {
  // Stop request of the running dictation: cleared when a dictation starts, set by vertex_cancel.
  common::CancelFlag dictation_cancel = common::make_cancel_flag();
  common::Guarded<std::optional<ActiveSpeech>> active_speech;
  // Receipt id → its chat and transcript.
  common::Guarded<std::map<std::string, DictationReceipt>> dictation_receipts;
  // Chat id → the live reply of the chat's latest dictated message.
  common::Guarded<std::map<std::string, std::shared_ptr<SharedNarrationSession>>> narrations;
  // A dictation is running; one at a time in the process.
  std::atomic<bool> dictation_running{false};
};

}  // namespace kavro::vertex::voice
