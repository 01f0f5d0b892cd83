#pragma once
// The stored texts of the two built-in procedures: each manifest (JSON) and procedure text
// (Markdown). They are never run or read as instructions; their digests pin the version.
#include <string>
#include <string_view>

namespace kavro::skills {

extern const std::string_view kReviewManifest;
extern const std::string_view kReviewProcedureText;
extern const std::string_view kVerifyManifestLf;
extern const std::string_view kVerifyProcedureTextLf;

// `text` with every LF preceded by a CR.
std::string crlf_text(std::string_view text);

}  // namespace kavro::skills
