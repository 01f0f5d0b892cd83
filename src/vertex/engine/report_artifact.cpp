/*
 * Shapes an answer into Markdown that opens with a heading, then saves it and attaches its receipt
 * to the message. The message is edited last, after both the write and the mission check succeed,
 * so an early return leaves it as it was.
 */
#include "vertex/engine/report_artifact.hpp"

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "flow_control/adaptive_missions.hpp"
#include "managed_reports/managed_report.hpp"
#include "response_delivery/fenced_document.hpp"

namespace kavro::vertex {

namespace {

constexpr std::size_t kHeadingWithin = 500;
constexpr std::string_view kResearchReportHeading = "# Informe de investigación\n\n";

}  // namespace

std::string report_text_from_content(std::string_view content) {
  const std::string text = response_delivery::markdown_fence_block_extract(content);
  // Any leading "#" is enough, so a text opening with "## " is also kept as it is.
  if (!text.empty() && text.front() == '#') return text;
  const std::size_t heading = text.find("\n# ");
  // The limit counts characters before the heading, not bytes, so accented text is not penalised;
  // 499 pass and 500 do not.
  if (heading != std::string::npos &&
      !common::has_at_least_scalars(std::string_view(text).substr(0, heading), kHeadingWithin)) {
    const std::string_view before = common::trim_unicode_whitespace(std::string_view(text).substr(0, heading));
    // Skips the newline, "#" and space. For "Intro\n# T\nBody" the heading is at 5, the title
    // starts at 8 and its line ends at 9, giving "# T\n\nIntro\n\nBody". A heading on the last
    // line has no line end, so the rest is empty.
    const std::size_t title_start = heading + 3;
    const std::size_t line_end = text.find('\n', title_start);
    const std::string_view title = std::string_view(text).substr(
        title_start, line_end == std::string::npos ? std::string::npos : line_end - title_start);
    const std::string_view rest =
        line_end == std::string::npos ? std::string_view() : std::string_view(text).substr(line_end + 1);
    std::string report = "# ";
    report.append(title).append("\n\n").append(before).append("\n\n").append(rest);
    return report;
  }
  return std::string(kResearchReportHeading) + text;
}

std::optional<std::string> report_artifact_from_content(nlohmann::json& message,
                                                        const std::optional<std::filesystem::path>& storage_root,
                                                        flow_control::AgentRuntime& runtime,
                                                        std::string_view conversation_id,
                                                        const std::optional<std::string>& mission_id) {
  // An empty result means either success or nothing to do; a value is always an error text. The
  // generated_artifact key tells the first two apart.
  if (!storage_root || !mission_id) return std::nullopt;
  const auto content = message.is_object() ? message.find("content") : message.end();
  if (!message.is_object() || content == message.end() || !content->is_string()) {
    return std::string("Informe sin texto");
  }
  std::string report = report_text_from_content(content->get_ref<const std::string&>());
  auto written = managed_reports::managed_report_write(*storage_root, conversation_id, report);
  if (!written) return written.error();
  // The check runs on the same text that was just written, before the message changes.
  if (auto checked = flow_control::adaptive_mission_check_requested_file(runtime, conversation_id, *mission_id,
                                                                         *storage_root, report);
      !checked) {
    return checked.error();
  }
  message["content"] = std::move(report);
  message["generated_artifact"] = managed_reports::report_receipt_to_json(*written);
  return std::nullopt;
}

}  // namespace kavro::vertex
