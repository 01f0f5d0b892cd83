#pragma once
// Which part of a message narration reads next: the next segment of at most 640 characters,
// cut at the best break found, and how much of a reply still being written may be read now.
// Offsets and lengths count characters (Unicode scalar values), never bytes. Pure functions.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::vertex::voice {

inline constexpr std::uint64_t kSegmentWindow = 640;     // the longest segment
inline constexpr std::uint64_t kShortestSegment = 214;   // a sentence or clause break from here on
inline constexpr std::uint64_t kLargestText = 262'144;   // longer texts are refused
inline constexpr std::uint64_t kLiveMargin = 639;        // beyond it a live reply is cut by selection alone

inline constexpr std::string_view kFragmentOutOfBounds = "Fragmento de voz fuera de límites";
inline constexpr std::string_view kSensitiveSegment = "Texto sensible no enviado a voz";

struct VoiceFragment {
  std::string text;               // the selected characters
  std::uint64_t next_offset = 0;  // just after the selection: where the next segment starts
  bool done = false;              // the next offset is the end of the text
};

// Sentence marks: line feed, ".", "!", "?", "…"; clause marks: ",", ":", ";".
bool is_sentence_mark(char32_t c);
bool is_clause_mark(char32_t c);

// The next segment of `text` from `offset`: the rest when it fits the window; otherwise the
// last sentence break, else the last clause break, at 214 characters or more (the white space
// after the mark opens the next segment), else the last word break (the white space ends this
// one), else exactly 640 characters. Refused: a text over 262,144 characters or an offset at
// or past its end ("Fragmento de voz fuera de límites"), and a selection that looks like a
// secret ("Texto sensible no enviado a voz").
std::expected<VoiceFragment, std::string> voice_fragment_select(std::string_view text, std::uint64_t offset);

// How far a live reply may be read now: all of it once complete or when more than 639
// characters lie beyond the offset; otherwise up to and including the white space after its
// last sentence mark. None (wait for more text) when that end is not beyond the offset.
std::optional<std::uint64_t> live_text_cut(std::string_view text, std::uint64_t offset, bool complete);

}  // namespace kavro::vertex::voice
