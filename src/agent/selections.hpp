#pragma once
// Three selections over what the agent and its specialists return: the operation ids of a
// delegation result, the web sources a research actually read, and the sections of a
// document outline proposed by the model. Each walks its input once, in order, passes over
// elements that do not have the expected shape, and never fails.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/operation.hpp"

namespace kavro::agent {

// The texts found at result.agents[*].operations[*].id, in the order of the agents and of
// their operations, duplicates kept. Anything of another shape contributes nothing.
std::vector<std::string> delegation_operation_ids(const nlohmann::json& result);

// A web read counts as a source actually read when it completed and its result's "text" is a
// JSON string of at least this many characters (Unicode scalar values).
inline constexpr std::size_t kReadWebSourceMinCharacters = 400;

// The completed "web_read" operations whose result holds such a text, in list order, only the
// first for each result "url" (a missing or non-text url counting as the empty text). The
// pointers refer into `operations`.
std::vector<const Operation*> read_web_source_operations(std::span<const Operation> operations);

// One section of a planned document.
struct OutlineSection {
  std::string heading;  // trimmed, without leading "#" marks, 1 to 120 characters
  std::string goal;     // at most 500 characters
  std::string format;   // at most 40 characters

  bool operator==(const OutlineSection&) const = default;
};

inline constexpr std::size_t kOutlineHeadingMaxCharacters = 120;
inline constexpr std::size_t kOutlineGoalMaxCharacters = 500;
inline constexpr std::size_t kOutlineFormatMaxCharacters = 40;

// The headings a document outline leaves to the document's own frame, and the most sections
// it holds.
inline constexpr std::array<std::string_view, 8> kExcludedOutlineHeadings = {
    "resumen ejecutivo", "resumen",    "introducción", "introduccion",
    "conclusiones",      "conclusión", "conclusion",   "marco teórico",
};
inline constexpr std::size_t kOutlineSectionLimit = 12;

// The sections of the model's outline items (the elements of its answer's "sections"), in
// order, until `limit` are found. An item is passed over when its "heading" is not a text,
// is empty once trimmed of white space and leading "#" marks, matches an `excluded` heading
// (lower-case texts) once lower-cased and stripped of non-letters at both ends, or is longer
// than 120 characters. "goal" and "format" are cut to 500 and 40 characters, empty when not
// texts, and not trimmed.
std::vector<OutlineSection> outline_sections_from_answer(const std::vector<nlohmann::json>& items,
                                                         std::span<const std::string_view> excluded,
                                                         std::size_t limit);

}  // namespace kavro::agent
