/*
 * Rewrites fenced flow and chart blocks as Markdown by going through the text twice, once for each
 * kind. A pass copies ordinary lines, gathers a block's lines up to its closing fence, parses them
 * as JSON and hands the result to write_flow or write_chart. The second pass reads the output of
 * the first, so chart blocks outside a flow block cross the flow pass as ordinary lines.
 */
#include "response_delivery/document_blocks.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json_members.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::response_delivery {
namespace {

using nlohmann::json;
using records::member;
using records::text_or_empty;

enum class BlockKind { flow, chart };

// The lines are views into the text, which must outlive them. A final line break adds no empty
// line, and a "\r" at the end of an unterminated last line stays.
std::vector<std::string_view> document_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trimmed(std::string_view line) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const std::size_t first = line.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(kSpace) - first + 1);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The trimmed line must be exactly the fence and the word, ignoring ASCII case: "```Flow" opens a
// block, "``` flow" does not. Checking the size first keeps std::equal inside the line.
bool opens(std::string_view line, BlockKind kind) {
  const std::string_view fence = trimmed(line);
  const std::string_view word = kind == BlockKind::flow ? "flow" : "chart";
  return fence.size() == 3 + word.size() && fence.starts_with("```") &&
         std::equal(word.begin(), word.end(), fence.begin() + 3, [](char a, char b) { return a == ascii_lower(b); });
}

void write_title(std::string& out, const json& block) {
  if (const json& title = member(block, "title"); title.is_string()) out += "**" + title.get<std::string>() + "**\n\n";
}

void write_flow(std::string& out, const json& block) {
  write_title(out, block);
  const json& steps = member(block, "steps");
  std::size_t n = 0;
  if (steps.is_array()) {
    for (const json& step : steps) {
      const json& detail = member(step, "detail");
      // The number comes from the step's place in the array, so a step without a label still takes
      // one.
      out.append(std::to_string(++n)).append(". **").append(text_or_empty(member(step, "label"))).append("**");
      if (detail.is_string() && !detail.get_ref<const std::string&>().empty()) out += ": " + detail.get<std::string>();
      out += "\n";
    }
  }
  // The blank line ends the list, so the text that follows is not read as part of the last step.
  out += "\n";
}

void write_chart(std::string& out, const json& block) {
  write_title(out, block);
  const json& unit = member(block, "unit");
  const bool has_unit = unit.is_string() && !unit.get_ref<const std::string&>().empty();
  out += "| Concepto | " + (has_unit ? unit.get<std::string>() : std::string("Valor")) + " |\n|---|---|\n";
  const json& labels = member(block, "labels");
  const json& values = member(block, "values");
  if (labels.is_array() && values.is_array()) {
    // Stops at the shorter array: three labels and two values give two rows.
    for (std::size_t i = 0; i < labels.size() && i < values.size(); ++i) {
      out.append("| ").append(text_or_empty(labels[i])).append(" | ");
      // Values are written as JSON, so a text keeps its quotes. The replace handler substitutes
      // invalid UTF-8, on which dump would otherwise throw.
      out.append(values[i].dump(-1, ' ', false, json::error_handler_t::replace)).append(" |\n");
    }
  }
  out += "\n";
}

std::string render_pass(std::string_view text, BlockKind kind) {
  std::string out;
  out.reserve(text.size() + 64);
  std::string_view opening;
  std::string collected;
  bool inside = false;
  for (const std::string_view line : document_lines(text)) {
    if (!inside) {
      if (opens(line, kind)) {
        inside = true;
        // Kept so that a block left open can be given back with its first line.
        opening = line;
        collected.clear();
      } else {
        out.append(line).push_back('\n');
      }
      continue;
    }
    // Only a bare fence closes the block; another opening line inside it is collected as content.
    if (trimmed(line) != "```") {
      collected.append(line).push_back('\n');
      continue;
    }
    inside = false;
    const json block = records::read_json_text_or_discarded(collected);
    if (block.is_discarded()) out += collected;
    else if (kind == BlockKind::flow) write_flow(out, block);
    else write_chart(out, block);
  }
  // A block the text never closes is kept as written rather than dropped.
  if (inside) out.append(opening).append("\n").append(collected);
  return out;
}

}  // namespace

std::string render_document_blocks(std::string_view text) {
  return render_pass(render_pass(text, BlockKind::flow), BlockKind::chart);
}

}  // namespace kavro::response_delivery
