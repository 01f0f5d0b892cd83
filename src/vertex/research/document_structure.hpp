#pragma once
// The structure contract of a designed long document: the model's design answer read into a
// title and 3 to 12 sections, generic headings (an introduction, a summary, conclusions) left
// out. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::vertex::research {

inline constexpr std::size_t kStructureTitleCharacters = 160;
inline constexpr std::size_t kSectionHeadingCharacters = 120;
inline constexpr std::size_t kSectionGoalCharacters = 500;
inline constexpr std::size_t kSectionFormatCharacters = 40;
inline constexpr std::size_t kMinSections = 3;
inline constexpr std::size_t kMaxSections = 12;

struct DocumentSection {
  std::string heading;  // trimmed, without leading "#", never empty
  std::string goal;
  std::string format;
  bool operator==(const DocumentSection&) const = default;
};

struct DocumentStructure {
  std::string title;  // trimmed, possibly empty
  std::vector<DocumentSection> sections;
};

// The JSON object from the first "{" to the last "}" of `answer`: its "sections" array walked in
// order, keeping at most 12 whose "heading" is a text that, trimmed and without leading "#", is
// not empty, not a generic heading once lower-cased and stripped of non-letters at both ends, and
// at most 120 characters (longer ones are skipped, not cut); "goal" and "format" cut to 500 and
// 40 characters. Nothing when the JSON does not read, "sections" is not an array or fewer than
// 3 sections are kept.
std::optional<DocumentStructure> parse_document_structure(std::string_view answer);

}  // namespace kavro::vertex::research
