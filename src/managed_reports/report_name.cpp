#include "managed_reports/report_name.hpp"

#include "common/digest.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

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

const std::uint8_t* bytes_of(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// `text` without Unicode white space at its start and end.
std::string_view trim_white_space(std::string_view text) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  while (start < length) {
    std::int32_t next = start;
    UChar32 c = 0;
    U8_NEXT(bytes_of(text), next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  std::int32_t end = length;
  while (end > start) {
    std::int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes_of(text), start, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string_view first_characters(std::string_view text, std::size_t count) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  for (std::size_t taken = 0; taken < count && at < length; ++taken) {
    U8_FWD_1(bytes_of(text), at, length);
  }
  return text.substr(0, static_cast<std::size_t>(at));
}

}  // namespace

std::expected<std::string, std::string> report_file_name(std::string_view identity,
                                                         std::string_view content) {
  // "." and ".." are refused as every identifier that becomes part of a path.
  const bool identity_ok = !identity.empty() && identity.size() <= kReportIdentityMaxBytes &&
                           std::all_of(identity.begin(), identity.end(), identity_byte) &&
                           identity != "." && identity != "..";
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
  std::size_t at = 0;
  while (at <= content.size()) {
    std::size_t end = content.find('\n', at);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(at, end - at);
    if (!line.empty() && line.front() == '#') {
      line.remove_prefix(std::min(line.find_first_not_of('#'), line.size()));
      return std::string(first_characters(trim_white_space(line), kTitleMaxCharacters));
    }
    at = end + 1;
  }
  return std::string(kDefaultTitle);
}

}  // namespace kavro::managed_reports
