#pragma once
// The text a segment is spoken from: its Markdown turned into plain speech lines. Pure functions.
#include <string>
#include <string_view>

namespace kavro::vertex::voice {

// Every Markdown link "[label](target)" becomes its label (a "!" just before it dropped); the
// words are joined again with single spaces, leaving out every web link ("http://", "https://"
// or "www." at the start of a word); "**" and "__" are removed; then every "<", ">", "*" and "`".
std::string markdown_to_speech_text(std::string_view text);

// One spoken line per line of `text`, each ending with a closing mark and a line feed: fenced
// code blocks, table separator rows and rules dropped; table rows read as their cells joined
// with ", " and a "."; quote and heading marks, list bullets and list numbers of 1 to 3 digits
// removed; every line through markdown_to_speech_text, a "." added when it ends without
// ".", ",", "!", "?", ":", ";" or "…". May be empty or white space only: nothing to read.
std::string voice_segments_split(std::string_view text);

}  // namespace kavro::vertex::voice
