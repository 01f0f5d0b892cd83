/*
 * These functions work on the text and JSON around a written report, each from its arguments
 * alone. Link filtering reduces a target to its scheme and, for web targets, consults the allowed
 * list. The sources appendix goes the other way: it finds the items whose address the report lacks
 * and writes them as escaped links. The remaining functions pull single facts out of model answers
 * and tool results, and report absence with an empty result or a fallback.
 */
#include "vertex/connection/report_text.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "records/finish_reason.hpp"
#include "records/json_members.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

std::string_view without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

// Trailing slashes are ignored on both sides, so an entry ending in "/docs/" allows a target
// ending in "/docs". Everything else must match exactly, letter case included.
bool is_allowed_target(std::string_view target, const std::vector<std::string>& allowed) {
  return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& entry) {
    return entry == target || without_trailing_slashes(entry) == without_trailing_slashes(target);
  });
}

// The scheme of a link target ("http", "JavaScript"…), empty for a relative target or an
// anchor: letters, digits, "+", "-" and "." after a leading letter, up to the first ":".
std::string_view target_scheme(std::string_view target) {
  if (target.empty() || !std::isalpha(static_cast<unsigned char>(target[0]))) return {};
  for (std::size_t at = 1; at < target.size(); ++at) {
    const auto c = static_cast<unsigned char>(target[at]);
    if (c == ':') return target.substr(0, at);
    // Another character before the first colon means that there is no scheme: "notes/a:b" is a
    // relative target because "/" comes first.
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

// Whether a link keeps its target: relative targets and anchors do, web targets only when
// allowed, any other scheme never.
bool keeps_target(std::string_view target, const std::vector<std::string>& allowed) {
  // Lower-cased so that "HTTPS" and "https" are treated alike.
  const std::string scheme = common::lower_case_unicode(target_scheme(target));
  if (scheme.empty()) return true;
  if (scheme != "http" && scheme != "https") return false;
  return is_allowed_target(target, allowed);
}

// The pointer leads into the given value, so it is valid only while that value lives unchanged.
const std::string* report_text_member(const json& value, const char* key) {
  const json* member = records::find_member(value, key);
  return member != nullptr && member->is_string() ? member->get_ptr<const std::string*>() : nullptr;
}

// Accepts both integer forms of the JSON library; 12.0 is a floating-point number and gives
// nothing.
std::optional<std::uint64_t> non_negative_integer(const json* value) {
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  const auto signed_value = value->get<std::int64_t>();
  if (signed_value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(signed_value);
}

}  // namespace

std::string escaped_link_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The backslash is escaped too; otherwise one already in the text would pair with the added
    // one and leave the bracket active. "a]b" becomes "a\]b".
    if (c == '\\' || c == '[' || c == ']' || c == '<') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Encodes the characters that would end or split a Markdown target: "a (b)" becomes "a%20%28b%29".
// "%" is left alone, so a target that is already encoded is not encoded twice.
std::string escaped_link_target(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    switch (c) {
      case ' ': out += "%20"; break;
      case '(': out += "%28"; break;
      case ')': out += "%29"; break;
      case '<': out += "%3C"; break;
      case '>': out += "%3E"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Walks from one "](" to the next and copies what lies between. Each round removes at least those
// two characters from the rest, so the loop ends.
std::string markdown_links_filter(std::string_view text, const std::vector<std::string>& allowed) {
  std::string out;
  out.reserve(text.size());
  std::string_view rest = text;
  while (true) {
    const std::size_t middle = rest.find("](");
    if (middle == std::string_view::npos) break;
    // The nearest bracket before the middle opens the link: in "[a [b](x)" the link text is "b",
    // and "[a " is copied as plain text.
    const std::size_t open = rest.substr(0, middle).rfind('[');
    if (open == std::string_view::npos) {
      out.append(rest.substr(0, middle + 2));
      rest.remove_prefix(middle + 2);
      continue;
    }
    // The target ends at the first closing parenthesis; one written by escaped_link_target has
    // none inside.
    const std::size_t close = rest.find(')', middle + 2);
    // Without a closing parenthesis there is no link left to judge, and the rest is appended
    // unchanged after the loop.
    if (close == std::string_view::npos) break;
    out.append(rest.substr(0, open));
    const std::string_view target = common::trim_unicode_whitespace(rest.substr(middle + 2, close - middle - 2));
    // A kept link is copied as written, since the trimmed target serves only the decision. A
    // refused one leaves its text: "see [docs](ftp:x) now" becomes "see docs now".
    if (keeps_target(target, allowed)) {
      out.append(rest.substr(open, close + 1 - open));
    } else {
      out.append(rest.substr(open + 1, middle - open - 1));
    }
    rest.remove_prefix(close + 1);
  }
  out.append(rest);
  return out;
}

// The result points into the given items, which must outlive it and not be resized meanwhile.
// Items without a non-empty url are left out, because they could not be linked.
std::vector<const json*> json_items_filter_by_url(const std::vector<json>& items, std::string_view text) {
  std::vector<const json*> selected;
  for (const json& item : items) {
    const std::string* url = report_text_member(item, "url");
    if (url == nullptr || url->empty() || text.find(*url) != std::string_view::npos) continue;
    selected.push_back(&item);
  }
  return selected;
}

std::string research_sources_appendix(std::string_view report, const std::vector<json>& items) {
  const auto uncited = json_items_filter_by_url(items, report);
  if (uncited.empty()) return std::string(report);
  const std::string_view trimmed = common::trim_unicode_whitespace(report);
  // The trimmed view lies inside the report, so its offset plus its length drops trailing white
  // space but keeps the leading part: for two spaces, "ab" and a newline, 2 + 2 keeps the first
  // four bytes.
  std::string out(report.substr(0, static_cast<std::size_t>(trimmed.data() - report.data()) + trimmed.size()));
  if (trimmed.empty()) out.clear();
  out += kSourcesAppendixHeading;
  for (const json* item : uncited) {
    // Never null here, because the filter above kept only items with a text url.
    const std::string& url = *report_text_member(*item, "url");
    const std::string* title = report_text_member(*item, "title");
    const std::string& shown = title != nullptr && !title->empty() ? *title : url;
    out += fmt::format("- [{}]({})\n", escaped_link_text(shown), escaped_link_target(url));
  }
  return out;
}

std::string markdown_first_heading_or(std::string_view text, std::string_view fallback) {
  std::optional<std::string> heading;
  common::for_each_line(text, [&](std::size_t, std::string_view line) {
    // The space after "#" matters: "## Part" does not match, so only a top-level heading at the
    // very start of a line is taken.
    if (line.starts_with("# ")) heading = std::string(common::trim_unicode_whitespace(line.substr(2)));
    return !heading;
  });
  return heading ? std::move(*heading) : std::string(fallback);
}

std::optional<DocumentPlan> document_section_kind(std::string_view answer) {
  // Cutting from the first "{" to the last "}" drops prose or a code fence around the object.
  const std::size_t first = answer.find('{');
  const std::size_t last = answer.rfind('}');
  if (first == std::string_view::npos || last == std::string_view::npos || last < first) return std::nullopt;
  const json read = records::read_json_text_or_discarded(answer.substr(first, last + 1 - first));
  if (read.is_discarded()) return std::nullopt;
  const json* sections = records::find_member(read, "sections");
  if (sections == nullptr || !sections->is_array()) return std::nullopt;
  DocumentPlan plan;
  plan.sections = agent::outline_sections_from_answer(sections->get<std::vector<json>>(), agent::kExcludedOutlineHeadings,
                                                      agent::kOutlineSectionLimit);
  // Counted after the outline step has applied its exclusions and limit, so the minimum concerns
  // the sections that remain.
  if (plan.sections.size() < kDocumentPlanMinSections) return std::nullopt;
  if (const std::string* title = report_text_member(read, "title")) {
    plan.title = std::string(common::first_scalars(common::trim_unicode_whitespace(*title), kDocumentPlanTitleMaxCharacters));
  }
  return plan;
}

// Nothing means that the answer finished normally; a text means it did not. A missing reason
// counts as unfinished and is shown as "UNKNOWN".
std::optional<std::string> research_review_incomplete_finish(const json& answer) {
  const std::string* reason = report_text_member(answer, "finish_reason");
  if (reason != nullptr && *reason == records::enum_name(records::FinishReason::STOP)) return std::nullopt;
  return std::string(kReviewIncompleteFinishPrefix) + (reason != nullptr ? *reason : std::string("UNKNOWN"));
}

// Searches depth first and returns the first usable count. An object's own member is tried before
// nested values, so {"a": {"words": 5}, "words": 7} gives 7.
std::optional<std::uint64_t> result_words_count(const json& result) {
  if (result.is_object()) {
    if (const auto count = non_negative_integer(records::find_member(result, "words"))) return count;
    for (const auto& [key, value] : result.items()) {
      if (const auto count = result_words_count(value)) return count;
    }
    return std::nullopt;
  }
  if (result.is_array()) {
    for (const json& element : result) {
      if (const auto count = result_words_count(element)) return count;
    }
    return std::nullopt;
  }
  if (result.is_string()) {
    const auto& text = result.get_ref<const std::string&>();
    // A quick search that spares parsing text without the key. Text that passes is parsed and
    // searched in turn, since tool results may carry JSON inside a string.
    if (text.find("words") == std::string::npos) return std::nullopt;
    const json read = records::read_json_text_or_discarded(text);
    if (read.is_discarded()) return std::nullopt;
    return result_words_count(read);
  }
  return std::nullopt;
}

// Items without a numeric duration are skipped, so positions in the result need not match those in
// the input. 12.34 becomes "12.3 s".
std::vector<std::string> json_items_format_seconds(const std::vector<json>& items) {
  std::vector<std::string> texts;
  for (const json& item : items) {
    const json* seconds = records::find_member(item, "seconds");
    if (seconds == nullptr || !seconds->is_number()) continue;
    texts.push_back(fmt::format("{:.1f} s", seconds->get<double>()));
  }
  return texts;
}

}  // namespace kavro::vertex
