#pragma once
// The `status` texts of the voice: of a spoken segment as vertex_speak answers it and the stages
// of its channel, of the speech and dictation records of the usage journal.
#include <string_view>

namespace kavro::vertex::voice {

namespace segment_status {
inline constexpr std::string_view kGeneratedStreamedAudio = "GENERATED_STREAMED_AUDIO";  // audio was streamed
inline constexpr std::string_view kNoMoreText = "NO_MORE_TEXT";        // the offset is at the message's end
inline constexpr std::string_view kNothingToRead = "NOTHING_TO_READ";  // the segment holds no speakable text
}  // namespace segment_status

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
