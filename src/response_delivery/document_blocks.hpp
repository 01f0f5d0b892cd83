#pragma once
// Long documents ask the model for two kinds of fenced JSON block: "```flow" (a process, as a
// title and numbered steps) and "```chart" (a graph, as labels and values). An exported document
// has no renderer for them, so they are rewritten as plain Markdown: the steps as a numbered
// list, the chart as a two-column table.
#include <string>
#include <string_view>

namespace kavro::response_delivery {

// `text` with its flow blocks and then its chart blocks rewritten; every line ends in "\n" and
// a "\r" before a line break is dropped. A block whose JSON cannot be read keeps its lines
// without the fence lines; a block still open at the end keeps its opening line and its lines.
std::string render_document_blocks(std::string_view text);

}  // namespace kavro::response_delivery
