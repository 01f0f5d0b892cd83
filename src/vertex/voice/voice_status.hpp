#pragma once
// The `status` texts of the voice: of a spoken segment as vertex_speak answers it and the stages
// of its channel, of the speech and dictation records of the usage journal.
#include <string_view>

#include "records/enum.hpp"

namespace kavro::vertex::voice {

// GENERATED_STREAMED_AUDIO  audio was streamed
// NO_MORE_TEXT              the offset is at the message's end
// NOTHING_TO_READ           the segment holds no speakable text
KAVRO_ENUM(SegmentStatus, GENERATED_STREAMED_AUDIO, NO_MORE_TEXT, NOTHING_TO_READ);

// The `stage` of a message on vertex_speak's channel: the segment's call starts, then each piece
// of its audio.
namespace speak_stage {
inline constexpr std::string_view kSegmentReady = "segment_ready";
inline constexpr std::string_view kAudio = "audio";
}  // namespace speak_stage

// A journal record's outcome: "STREAMED" for a spoken segment, "TRANSCRIBED" for a dictation,
// "NOT_COMPLETED" for either when it failed.
namespace record_status {
inline constexpr std::string_view kStreamed = "STREAMED";
inline constexpr std::string_view kTranscribed = "TRANSCRIBED";
inline constexpr std::string_view kNotCompleted = "NOT_COMPLETED";
}  // namespace record_status

}  // namespace kavro::vertex::voice
