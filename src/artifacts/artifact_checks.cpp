/*
 * Screens text before it enters a generated document and checks the structure of finished XML. A
 * short field is tested for valid UTF-8, length and blankness, then passed to the escaper, which
 * runs the secret and marker checks before it converts a single character. The append function
 * does the conversion alone, so a caller that uses it directly gets none of those checks. The XML
 * check stands apart and counts top-level elements from the reader's events. No state is kept
 * between calls.
 */
#include "artifacts/artifact_checks.hpp"

#include <array>
#include <cstdint>

#include "artifacts/xml_events.hpp"
#include "common/fail.hpp"
#include "common/secret_detector.hpp"
#include "common/try.hpp"
#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "private_storage/sensitive_text.hpp"

namespace kavro::artifacts {
namespace {

using Failure = std::unexpected<std::string>;

using common::fail;

// Entries must be lower case, as they are searched for in lower-cased text.
constexpr std::array<std::string_view, 8> kMarkers = {
    "<!doctype", "<!entity", "http://", "https://", "file://", "ftp://", "mailto:", "www.",
};

}  // namespace

std::expected<void, std::string> check_artifact_input_text(std::string_view text) {
  if (private_storage::contains_secret_like_text_extended(text) || common::contains_secret_like_text(text)) {
    return fail(artifact_code::kSensitiveContentBlocked);
  }
  const std::string lowered = common::lower_case_unicode(text);
  for (std::string_view marker : kMarkers) {
    if (lowered.find(marker) != std::string::npos) return fail(artifact_code::kDtdOrExternalUrlDenied);
  }
  return {};
}

bool append_xml_escaped(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\t': case '\n': case '\r': out.push_back(static_cast<char>(c)); break;
        default:
          // The three allowed controls were handled above, so what is left below 0x20 is refused;
          // 0x7F passes, as XML 1.0 permits it.
          if (c < 0x20) return false;
          out.push_back(static_cast<char>(c));
      }
      ++p;
      continue;
    }
    const std::size_t length = common::utf8_sequence_length(p, end);
    // Bytes that are no character cannot be written as one; U+FFFE and U+FFFF are no XML characters.
    if (length == 0) return false;
    if (length == 3 && p[0] == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return false;
    out.append(reinterpret_cast<const char*>(p), length);
    p += length;
  }
  return true;
}

std::expected<std::string, std::string> escape_artifact_xml_text(std::string_view text) {
  KAVRO_TRY(check_artifact_input_text(text));
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  if (!append_xml_escaped(out, text)) return fail(artifact_code::kInvalidXmlCharacter);
  return out;
}

std::expected<std::string, std::string> check_artifact_text_field(std::string_view text, std::size_t max_chars) {
  if (!common::is_valid_utf8(text)) return fail(artifact_code::kInvalidXmlCharacter);
  // With a limit of 80 the test asks for 81 characters, so exactly 80 still pass.
  if (common::has_at_least_scalars(text, max_chars + 1) || common::trim_unicode_whitespace(text).empty()) {
    return fail(artifact_code::kTextFieldLimit);
  }
  return escape_artifact_xml_text(text);
}

std::expected<void, std::string> check_artifact_xml(std::string_view data) {
  XmlEventReader reader(data);
  std::size_t roots = 0;
  while (true) {
    auto event = reader.next();
    if (!event) return fail(artifact_code::kXmlInvalid);
    switch (event->kind) {
      case XmlEventKind::StartTag:
        if (reader.depth() == 1) ++roots;  // the depth counts the element just opened
        break;
      case XmlEventKind::EmptyTag:
        // A self-closing element does not raise the depth, so at the top it is seen at 0, not 1.
        if (reader.depth() == 0) ++roots;
        break;
      case XmlEventKind::DocumentType: return fail(artifact_code::kXmlDtdDenied);
      case XmlEventKind::End:
        // No element at all is refused just as two are.
        if (roots != 1 || reader.depth() != 0) return fail(artifact_code::kXmlStructureInvalid);
        return {};
      default: break;
    }
  }
}

}  // namespace kavro::artifacts
