#pragma once
// What binds a managed report to its identity and content: its file name, and the title that
// its receipt shows.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace kavro::managed_reports {

inline constexpr std::size_t kReportIdentityMaxBytes = 100;
inline constexpr std::size_t kReportContentMaxBytes = 262'144;

// "research-" + identity + "-" + the SHA-256 of the content in lower-case hex + ".md".
// Fails with "REPORT_IDENTITY_OR_SIZE_DENIED" unless the identity has 1 to 100 bytes, each an
// ASCII letter, digit, '.', '-' or '_' (and neither "." nor ".."), and the content 1 to
// 262,144 bytes.
std::expected<std::string, std::string> report_file_name(std::string_view identity,
                                                         std::string_view content);

// The title of a report: the first line (lines end at a line feed) that is not empty and
// starts with '#', without its leading '#' characters, trimmed of Unicode white space at both
// ends (a carriage return included) and cut to its first 160 characters; may be empty. With no
// such line, "Informe de investigación". `content` is UTF-8.
std::string report_title(std::string_view content);

}  // namespace kavro::managed_reports
