#pragma once
// A deck as a PowerPoint presentation built in memory: one master, one blank layout, a fixed dark
// theme, and per slide three text boxes (the title, up to five paragraphs, a numbered signature).
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.hpp"

namespace kavro::artifacts {

namespace pptx_code {
inline constexpr std::string_view kDeckJsonInvalid = "PPTX_DECK_JSON_INVALID";
inline constexpr std::string_view kSlideCountLimit = "PPTX_SLIDE_COUNT_LIMIT";
inline constexpr std::string_view kParagraphCountLimit = "PPTX_PARAGRAPH_COUNT_LIMIT";
}  // namespace pptx_code

struct Slide {
  std::string title;
  std::vector<std::string> paragraphs;
};
const records::RecordTable& record_table(std::type_identity<Slide>);

struct Deck {
  std::string title;  // written only into the core properties
  std::vector<Slide> slides;
};
const records::RecordTable& record_table(std::type_identity<Deck>);

// The PPTX package of the `Deck` JSON text, or the first code met.
std::expected<std::string, std::string> write_pptx_deck(std::string_view input);

}  // namespace kavro::artifacts
