/*
 * Builds the lines a message is searched by from its canonical JSON text, slicing out the raw text
 * of nine members in one pass and parsing further only those that are needed. The time is settled
 * first, then the role decides the rest: a user message gives content and attachment names, an
 * assistant message gives summary or content, report title and written files. Any other role gives
 * an empty result.
 */
#include "vertex/store/message_search_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/capability.hpp"
#include "records/json_text_members.hpp"
#include "records/json_text_reader.hpp"
#include "records/message_role.hpp"

namespace kavro::vertex {
namespace {

using records::canonical_object_member_texts;
using records::string_of_text;

// The capabilities whose completed operations leave a file the person can open.
constexpr std::array<std::string_view, 8> kFileCapabilities = {
    records::capability::kWriteFile,  records::capability::kReport,     records::capability::kExportDocx,
    records::capability::kExportPdf,  records::capability::kExportXlsx, records::capability::kExportPptx,
    records::capability::kExportChart, records::capability::kAudioMaster};
constexpr std::string_view kCompleted = "COMPLETED";

// Puts the line break between lines only, and an empty line adds nothing: "Report", "" and
// "a.docx" give two lines.
void add_line(std::string& text, std::string_view line) {
  if (line.empty()) return;
  if (!text.empty()) text.push_back('\n');
  text += line;
}

// The string member `key` of the canonical object text `object`, or empty.
std::string string_member(std::string_view object, std::string_view key) {
  const std::array<std::string_view, 1> keys{key};
  std::array<std::string_view, 1> values;
  if (!canonical_object_member_texts(object, keys, values)) return {};
  std::string buffer;
  const auto text = string_of_text(values[0], buffer);
  return text ? std::string(*text) : std::string();
}

std::optional<std::uint64_t> time_of(std::string_view raw) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  // The whole text must be digits that fit in 64 bits: 1700 is read, while 17.5 stops at the
  // point, and a quoted, negative or absent value fails.
  if (raw.empty() || error != std::errc() || end != raw.data() + raw.size()) return std::nullopt;
  return value;
}

// A JSON array's elements, when `raw` reads as one that holds anything.
nlohmann::json array_of(std::string_view raw) {
  // An array holding anything takes at least three characters, as in [1], so an absent member or
  // [] is answered without parsing.
  if (raw.size() < 3 || raw.front() != '[') return nlohmann::json::array();
  auto parsed = records::read_json_text(raw);
  return parsed && parsed->is_array() ? std::move(*parsed) : nlohmann::json::array();
}

std::string_view file_name(std::string_view path) {
  const auto slash = path.find_last_of('/');
  // "out/report.docx" gives "report.docx"; a path ending in a slash gives an empty name, which
  // add_line skips.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void add_attachment_names(std::string& text, std::string_view raw) {
  for (const auto& attachment : array_of(raw)) {
    if (!attachment.is_object()) continue;
    const auto name = attachment.find("name");
    if (name != attachment.end() && name->is_string()) add_line(text, name->get_ref<const std::string&>());
  }
}

void add_written_file_names(std::string& text, std::string_view raw) {
  for (const auto& operation : array_of(raw)) {
    // A name is added only for an operation that passes three tests: completed, with an object as
    // its proposal, and with a listed capability. A completed operation of another capability adds
    // no line.
    if (!operation.is_object() || operation.value("status", "") != kCompleted) continue;
    const auto proposal = operation.find("proposal");
    if (proposal == operation.end() || !proposal->is_object()) continue;
    const std::string capability = proposal->value("capability", "");
    if (std::find(kFileCapabilities.begin(), kFileCapabilities.end(), capability) == kFileCapabilities.end()) continue;
    add_line(text, file_name(proposal->value("path", "")));
  }
}

}  // namespace

MessageSearchText message_search_text(const records::JsonTextValue& message) {
  // A message changed in place has no current text; its tree is written afresh.
  std::optional<records::JsonTextValue> rewritten;
  auto canonical = message.text();
  if (!canonical) {
    // `canonical` is read long after this block, so the value it is taken from is held outside it.
    rewritten.emplace(message.get());
    canonical = rewritten->text();
    if (!canonical) return {};
  }
  constexpr std::array<std::string_view, 9> kKeys = {"attachments", "content",          "generated_artifact",
                                                     "operations",  "presentation",     "process_finished",
                                                     "process_started", "role",          "time"};
  std::array<std::string_view, kKeys.size()> raw;
  if (!canonical_object_member_texts(*canonical, kKeys, raw)) return {};
  // The names take the slots in the order of `kKeys`, so a key added or moved there needs the same
  // change here; otherwise members would be read under the wrong name.
  const auto& [attachments, content, artifact, operations, presentation, finished, started, role_raw, time_raw] = raw;

  MessageSearchText found;
  found.time = time_of(time_raw);
  // The process times stand in when `time` is absent or unreadable, the finish before the start:
  // finished 500 and started 400 give 500.
  if (!found.time) found.time = time_of(finished);
  if (!found.time) found.time = time_of(started);

  std::string buffer;
  const auto role = string_of_text(role_raw, buffer).value_or("");
  const bool user = role == records::message_role::kUser;
  // This also discards the time found above.
  if (!user && role != records::message_role::kAssistant) return {};
  std::string summary = user ? std::string() : string_member(presentation, "chat_summary");
  std::string content_buffer;
  // `shown` may view `summary` or `content_buffer`, so both must stay alive and unchanged until
  // the line is added.
  const auto shown = summary.empty() ? string_of_text(content, content_buffer).value_or("") : std::string_view(summary);
  add_line(found.text, shown);
  if (user) {
    add_attachment_names(found.text, attachments);
  } else {
    add_line(found.text, string_member(artifact, "title"));
    add_written_file_names(found.text, operations);
  }
  return found;
}

}  // namespace kavro::vertex
