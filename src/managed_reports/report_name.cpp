/*
 * Builds the file name that ties a report to its identity and content, and picks the title its
 * receipt shows. The content's digest is part of the name, so changed content leads to another
 * file, while the title plays no part in it.
 */
#include "managed_reports/report_name.hpp"
#include "common/utf8.hpp"

#include "common/digest.hpp"
#include "common/markdown_heading.hpp"


#include <algorithm>
#include <cstdint>

namespace kavro::managed_reports {
namespace {

constexpr std::size_t kTitleMaxCharacters = 160;
constexpr std::string_view kDefaultTitle = "Informe de investigación";

bool identity_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

}  // namespace

std::expected<std::string, std::string> report_file_name(std::string_view identity,
                                                         std::string_view content) {
  // "." and ".." are refused as every identifier that becomes part of a path.
  const bool identity_ok = !identity.empty() && identity.size() <= kReportIdentityMaxBytes &&
                           std::all_of(identity.begin(), identity.end(), identity_byte) &&
                           identity != "." && identity != "..";
  // The size limit is applied before the content is hashed.
  if (!identity_ok || content.empty() || content.size() > kReportContentMaxBytes) {
    return std::unexpected(std::string("REPORT_IDENTITY_OR_SIZE_DENIED"));
  }
  std::string name = "research-";
  name += identity;
  name += '-';
  name += common::sha256_hex(content);
  name += ".md";
  return name;
}

std::string report_title(std::string_view content) {
  auto line = common::markdown_first_heading_line(content);
  if (!line) return std::string(kDefaultTitle);
  // A line of nothing but '#' makes the search return npos; the clamp to the line's size then
  // leaves an empty title, not the default one.
  line->remove_prefix(std::min(line->find_first_not_of('#'), line->size()));
  return std::string(common::first_scalars(common::trim_unicode_whitespace(*line), kTitleMaxCharacters));
}

}  // namespace kavro::managed_reports
