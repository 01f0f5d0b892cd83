#pragma once
// A web page's HTML made into plain running text in one left-to-right scan, without a document
// tree: scripts, styles, fallback content and inline drawings dropped whole, every other tag a
// word break, struck-through text kept between visible markers.
#include <optional>
#include <string>
#include <string_view>

namespace kavro::web_read {

inline constexpr std::string_view kStruckOpen = " [SOURCE_STRUCK_OUT_TEXT] ";
inline constexpr std::string_view kStruckClose = " [END_SOURCE_STRUCK_OUT_TEXT] ";
inline constexpr std::size_t kTitleMaxCharacters = 200;

// The page's visible text, words separated by single spaces, none at either end.
std::string html_to_text(std::string_view html);

// The first title element's content cleaned, at most 200 characters; none when there is no
// complete title element or it is empty once cleaned.
std::optional<std::string> html_page_title(std::string_view html);

// Numeric character references and the six named references &nbsp; &quot; &apos; &lt; &gt;
// &amp; decoded (the named ones one whole pass each, in that order).
std::string decode_html_entities(std::string_view text);

// The pieces of `text` between runs of Unicode white space, joined by single spaces.
std::string collapse_white_space(std::string_view text);

}  // namespace kavro::web_read
