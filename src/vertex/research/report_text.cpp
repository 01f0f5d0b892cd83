/*
 * Shapes the Markdown text of a finished report around the pages that were read. The link filter
 * copies its input piece by piece into a new string, the appendix builds on the uncited-item
 * filter, and the heading lookup settles on its first hit. No state is shared between calls, but
 * the appendix writes links of its own, so a link filter run after it judges those links too.
 */
#include "vertex/research/report_text.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

// The result is a view into the argument and is valid only as long as that text. An address made
// only of slashes becomes empty.
std::string_view without_trailing_slashes(std::string_view address) {
  while (address.ends_with('/')) address.remove_suffix(1);
  return address;
}

bool link_allowed(std::string_view target, std::span<const std::string> allowed) {
  return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& entry) {
    return entry == target || without_trailing_slashes(entry) == without_trailing_slashes(target);
  });
}

std::string text_or_empty(const json& item, const char* key) {
  if (!item.is_object()) return {};
  const auto member = item.find(key);
  return member != item.end() && member->is_string() ? member->get<std::string>() : std::string();
}

}  // namespace

std::string markdown_links_filter(std::string_view text, std::span<const std::string> allowed) {
  std::string out;
  out.reserve(text.size());
  std::string_view rest = text;
  while (true) {
    const std::size_t middle = rest.find("](");
    if (middle == std::string_view::npos) break;
    // The nearest "[" to the left of "](" opens the link, so in "[a [b](u)" the link text is "b"
    // and "[a " is copied as plain text.
    const std::size_t open = rest.rfind('[', middle);
    if (open == std::string_view::npos) {
      out.append(rest.substr(0, middle + 2));
      rest.remove_prefix(middle + 2);
      continue;
    }
    const std::size_t close = rest.find(')', middle + 2);
    // Without a ")" there is no complete link, and the rest is copied as it stands after the loop.
    if (close == std::string_view::npos) break;
    out.append(rest.substr(0, open));
    const std::string_view target = common::trim_unicode_whitespace(rest.substr(middle + 2, close - middle - 2));
    if (target.size() >= 4 && target.starts_with("http") && !link_allowed(target, allowed)) {
      out.append(rest.substr(open + 1, middle - open - 1));
    } else {
      out.append(rest.substr(open, close - open + 1));
    }
    rest.remove_prefix(close + 1);
  }
  out.append(rest);
  return out;
}

std::vector<json> json_items_filter_by_url(std::span<const json> items, std::string_view text) {
  std::vector<json> selected;
  for (const json& item : items) {
    const std::string url = text_or_empty(item, "url");
    // An address counts as cited wherever it occurs as plain text, so one that is the beginning of
    // a longer cited address is left out too.
    if (url.empty() || text.find(url) != std::string_view::npos) continue;
    selected.push_back(item);
  }
  return selected;
}

std::string research_sources_appendix(std::string_view report, std::span<const json> items) {
  const std::vector<json> uncited = json_items_filter_by_url(items, report);
  if (uncited.empty()) return std::string(report);
  const std::string_view trimmed = common::trim_unicode_whitespace(report);
  // Cuts only the end: in "  Texto." plus a line break the trimmed view starts at 2 and has 6
  // bytes, so the first 8 bytes stay. The pointer difference is taken only for a non-empty view.
  std::string out(trimmed.empty() ? std::string_view() : report.substr(0, static_cast<std::size_t>(trimmed.data() - report.data()) + trimmed.size()));
  out.append(kConsultedPagesHeading);
  for (const json& item : uncited) {
    const std::string url = text_or_empty(item, "url");
    const std::string title = text_or_empty(item, "title");
    out.append("- [").append(title.empty() ? url : title).append("](").append(url).append(")\n");
  }
  return out;
}

std::string markdown_first_heading_or(std::string_view text, std::string_view fallback) {
  std::string heading(fallback);
  common::for_each_line(text, [&](std::size_t, std::string_view line) {
    if (!line.starts_with("# ")) return true;
    // A bare "# " gives an empty title, not the fallback.
    heading = std::string(common::trim_unicode_whitespace(line.substr(2)));
    return false;
  });
  return heading;
}

}  // namespace kavro::vertex::research
