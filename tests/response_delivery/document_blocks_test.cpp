/*
 * Runs answer texts through render_document_blocks and compares the whole output, so blank lines
 * and line endings count as much as the words. Flow blocks come out as numbered lists and chart
 * blocks as two-column tables, while other fenced blocks pass through unchanged.
 */
#include "response_delivery/document_blocks.hpp"

#include <gtest/gtest.h>

namespace kavro::response_delivery {
namespace {

TEST(DocumentBlocks, FlowAndChartBlocksBecomeMarkdown) {
  // Several rows pin down odd input. Three labels with two values give two table rows, a step
  // without a text label still takes its number with an empty bold label, and a body that doesn't
  // parse stays as plain lines.
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"plain lines", "uno\r\ndos\ntres", "uno\ndos\ntres\n"},
      {"empty", "", ""},
      {"flow",
       "Antes\n```flow\n{\"title\":\"Proceso\",\"steps\":[{\"label\":\"A\"},{\"label\":\"B\",\"detail\":\"revisar\"}]}\n```\nDespués\n",
       "Antes\n**Proceso**\n\n1. **A**\n2. **B**: revisar\n\nDespués\n"},
      {"flow in capitals, odd steps",
       "  ```FLOW  \n{\"steps\":[{\"label\":3,\"detail\":\"\"},\"x\"]}\n```\n",
       "1. ****\n2. ****\n\n"},
      {"chart without unit, uneven lists",
       "```chart\n{\"title\":\"Ventas\",\"kind\":\"bar\",\"labels\":[\"Q1\",\"Q2\",\"Q3\"],\"values\":[12.5,3]}\n```\n",
       "**Ventas**\n\n| Concepto | Valor |\n|---|---|\n| Q1 | 12.5 |\n| Q2 | 3 |\n\n"},
      {"chart with unit and a text value",
       "```chart\n{\"unit\":\"€\",\"labels\":[\"a\"],\"values\":[\"7\"]}\n```",
       "| Concepto | € |\n|---|---|\n| a | \"7\" |\n\n"},
      {"other fences stay", "```json\n{\"a\":1}\n```\n", "```json\n{\"a\":1}\n```\n"},
      {"broken JSON loses only its fences", "```flow\n{\"title\": \n```\nfin", "{\"title\": \nfin\n"},
      {"a block never closed is kept", "texto\n```chart\n{\"labels\":[\"a\"]}\n", "texto\n```chart\n{\"labels\":[\"a\"]}\n"},
      {"a flow block inside a chart pass", "```flow\n[]\n```\n```chart\n{}\n```\n", "\n| Concepto | Valor |\n|---|---|\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_document_blocks(c.text), c.expected) << c.name;
}

}  // namespace
}  // namespace kavro::response_delivery
