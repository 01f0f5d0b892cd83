#pragma once
// Reading a chat message aloud, one segment per call: `vertex_speak` selects the segment at the
// offset (from the stored message, or from the live reply of a dictated message while it
// streams), cleans it for speech, takes the process's one narration slot, speaks it on the
// call's channel ({"stage": "segment_ready"}, then the audio events) and records the attempt in
// the store's activity list. The interface calls again with `next_offset` until `done`.
// `vertex_speech_cancel` stops the narration of one message.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vertex/events/event_channel.hpp"
#include "vertex/voice/speech_request.hpp"
#include "vertex/voice/voice_services.hpp"
#include "vertex/voice/voice_state.hpp"

namespace kavro::vertex::voice {

inline constexpr std::string_view kVoiceNeedsConsent = "Conecta Google antes de usar la voz natural";
inline constexpr std::string_view kNoSuchMessage = "Mensaje inexistente o sin dictado autorizado";
inline constexpr std::string_view kReadingInterrupted = "Respuesta o lectura interrumpida; no se reintentó";
inline constexpr std::string_view kNoMoreLiveText = "No llegó más texto para narrar; no se reintentó";
inline constexpr std::string_view kVoiceInUse = "Espera a que termine o se detenga la voz anterior";

inline constexpr std::chrono::milliseconds kLiveRecheck{80};
inline constexpr std::chrono::seconds kLongestLiveWait{1'800};

// The segment spoken, the short reply (status "NO_MORE_TEXT" or "NOTHING_TO_READ"), or one
// failure sentence. A live reply that is complete
// and has nothing left at the offset answers at once (the selection's refusal) rather than
// waiting for text that can no longer come.
std::expected<SpokenSegment, std::string> vertex_speak(const VoiceServices& services, VoiceState& voice,
                                                       const std::string& id, std::uint64_t index,
                                                       std::uint64_t offset, const EventChannel& on_event);

// Marks the chat's live reply at `index` cancelled and stops the segment of "{id}:{index}"
// being synthesized; nothing else changes. Fails only with "Voz ocupada".
std::expected<void, std::string> vertex_speech_cancel(VoiceState& voice, const std::string& id, std::uint64_t index);

}  // namespace kavro::vertex::voice
