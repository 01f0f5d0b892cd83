/*
 * Turns Markdown-like text into WordprocessingML by walking it line by line. Lines that start with
 * a bar are collected as table rows; the first other line, or the end of the text, writes them out
 * as one table before anything else is added. Other lines become one paragraph each, styled by
 * their leading marker. Both paths send their text through the inline splitter, which rewrites
 * links, cuts out code and bold spans and has each piece escaped as a run. A character XML does
 * not allow ends the whole conversion with an error.
 */
#include "artifacts/docx_body.hpp"

#include <algorithm>

#include "artifacts/artifact_checks.hpp"
#include "artifacts/markdown_links.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"

namespace kavro::artifacts {
namespace {

using Failure = std::unexpected<std::string>;

constexpr std::string_view kHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
// Measures are twentieths of a point: 12240 by 15840 is 8.5 by 11 inches, and margins of 1440 on
// both sides leave 12240 - 2880 = 9360, the table width used below. The closing tags match those
// opened in kHead.
constexpr std::string_view kTail =
    R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440"/></w:sectPr></w:body></w:document>)";

constexpr std::string_view kBaseRun = R"(<w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/><w:sz w:val="22"/>)";
constexpr std::string_view kHeading1Run =
    R"(<w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/><w:b/><w:sz w:val="36"/><w:color w:val="0B3D91"/>)";
constexpr std::string_view kHeading2Run =
    R"(<w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/><w:b/><w:sz w:val="28"/><w:color w:val="0B5394"/>)";
constexpr std::string_view kHeading3Run = R"(<w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/><w:b/><w:sz w:val="24"/>)";
constexpr std::string_view kHeaderCellRun =
    R"(<w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/><w:sz w:val="22"/><w:b/>)";
constexpr std::string_view kCodeAdded = R"(<w:rFonts w:ascii="Consolas" w:hAnsi="Consolas"/><w:color w:val="1F4E79"/>)";
constexpr std::string_view kBoldAdded = "<w:b/>";

constexpr std::string_view kParagraph = R"(<w:pPr><w:spacing w:after="120"/></w:pPr>)";
constexpr std::string_view kBulletItem = R"(<w:pPr><w:spacing w:after="60"/><w:ind w:left="360" w:hanging="240"/></w:pPr>)";
constexpr std::string_view kHeading1 = R"(<w:pPr><w:spacing w:before="240" w:after="160"/></w:pPr>)";
constexpr std::string_view kHeading2 = R"(<w:pPr><w:spacing w:before="200" w:after="100"/></w:pPr>)";
constexpr std::string_view kHeading3 = R"(<w:pPr><w:spacing w:before="160" w:after="80"/></w:pPr>)";
constexpr std::string_view kTableCell = R"(<w:pPr><w:spacing w:before="40" w:after="40"/></w:pPr>)";

constexpr std::size_t kBodyBytesPerMarkdownByte = 8;

constexpr std::string_view kBulletMark = "\xE2\x80\xA2 ";  // "• "

constexpr std::string_view kTableHead =
    R"(<w:tbl><w:tblPr><w:tblW w:w="9360" w:type="dxa"/><w:tblBorders><w:top w:val="single" w:sz="4" w:color="BFC7D5"/><w:left w:val="single" w:sz="4" w:color="BFC7D5"/><w:bottom w:val="single" w:sz="4" w:color="BFC7D5"/><w:right w:val="single" w:sz="4" w:color="BFC7D5"/><w:insideH w:val="single" w:sz="4" w:color="BFC7D5"/><w:insideV w:val="single" w:sz="4" w:color="BFC7D5"/></w:tblBorders></w:tblPr><w:tblGrid>)";
constexpr std::string_view kHeaderShading = R"(<w:shd w:val="clear" w:color="auto" w:fill="E8EEF7"/>)";
constexpr std::string_view kTableTail = R"(</w:tbl><w:p><w:pPr><w:spacing w:after="120"/></w:pPr></w:p>)";

std::string_view trim(std::string_view text) { return common::trim_unicode_whitespace(text); }

// `text` without leading Unicode white space.
std::string_view strip_leading(std::string_view text) {
  // The offset is a pointer difference, which holds only because the trimmed view lies inside
  // `text`; trailing white space is kept.
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return trimmed;
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// Outer bars go first, so they make no cells, while an empty cell between inner bars is kept: "| a
// || b |" gives "a", "" and "b".
std::vector<std::string> table_row(std::string_view stripped) {
  std::string_view row = trim(stripped);
  while (!row.empty() && row.front() == '|') row.remove_prefix(1);
  while (!row.empty() && row.back() == '|') row.remove_suffix(1);
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = row.find('|', start);
    cells.emplace_back(trim(row.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
    if (bar == std::string_view::npos) return cells;
    start = bar + 1;
  }
}

std::expected<std::string, std::string> paragraph(std::string_view properties, std::string_view text,
                                                  std::string_view run_properties, bool bullet) {
  std::string out = "<w:p>" + std::string(properties);
  if (bullet) {
    // The bullet is ordinary text in its own run, so the package needs no numbering part.
    auto mark = KAVRO_TRY(docx_run(kBulletMark, run_properties, {}));
    out += mark;
  }
  auto runs = KAVRO_TRY(docx_inline_runs(text, run_properties));
  out += runs;
  out += "</w:p>";
  return out;
}

// The paragraph of one line that is no table line.
std::expected<std::string, std::string> line_paragraph(std::string_view line) {
  const std::string_view stripped = strip_leading(line);
  if (stripped.size() < 2) return paragraph(kParagraph, line, kBaseRun, false);
  // A marker counts only with its space: "#tag" and "#### x" fall through to plain paragraphs with
  // their hashes kept.
  if (stripped.starts_with("# ")) return paragraph(kHeading1, stripped.substr(2), kHeading1Run, false);
  if (stripped.size() != 2) {
    if (stripped.starts_with("## ")) return paragraph(kHeading2, stripped.substr(3), kHeading2Run, false);
    if (stripped.size() >= 4 && stripped.starts_with("### ")) {
      return paragraph(kHeading3, stripped.substr(4), kHeading3Run, false);
    }
  }
  if (stripped.starts_with("- ") || stripped.starts_with("* ")) {
    return paragraph(kBulletItem, stripped.substr(2), kBaseRun, true);
  }
  // The unstripped line is passed on, so its indentation survives.
  return paragraph(kParagraph, line, kBaseRun, false);
}

}  // namespace

std::expected<std::string, std::string> docx_run(std::string_view text, std::string_view props,
                                                 std::string_view added) {
  // The splitter hands over empty pieces, for example before a text that opens with "**"; they
  // must leave no empty run.
  if (text.empty()) return std::string();
  std::string out = "<w:r><w:rPr>";
  out += props;
  out += added;
  // Without xml:space the blanks at a run's edge could be dropped, joining words where a span
  // begins or ends.
  out += R"(</w:rPr><w:t xml:space="preserve">)";
  if (!append_xml_escaped(out, text)) return Failure(std::string(kDocxInvalidXmlCharacter));
  out += "</w:t></w:r>";
  return out;
}

std::expected<std::string, std::string> docx_inline_runs(std::string_view written, std::string_view props) {
  // A text without "[" holds no link and is read where it stands.
  std::string plain;
  std::string_view text = written;
  if (written.find('[') != std::string_view::npos) {
    plain = markdown_links_as_text(written);
    // From here the views point into `plain`, so it must stay unchanged until the loop ends.
    text = plain;
  }
  std::string out;
  const auto emit = [&](std::string_view piece, std::string_view added) {
    auto run = docx_run(piece, props, added);
    if (run) out += *run;
    return run.has_value();
  };
  const Failure invalid{std::string(kDocxInvalidXmlCharacter)};
  while (!text.empty()) {
    const std::size_t bold = text.find("**");
    const std::size_t tick = text.find('`');
    // The marker that comes first wins. In "a `b**c` **d**" the backtick at 2 precedes the stars
    // at 4, so "b**c" is a code span with literal stars, and "d" is found bold on the next pass.
    // Text with neither marker also takes this branch and goes out whole.
    if (bold == std::string_view::npos || (tick != std::string_view::npos && tick < bold)) {
      const std::size_t closing = tick == std::string_view::npos ? tick : text.find('`', tick + 1);
      if (closing == std::string_view::npos) {
        if (!emit(text, {})) return invalid;
        break;
      }
      if (!emit(text.substr(0, tick), {}) || !emit(text.substr(tick + 1, closing - tick - 1), kCodeAdded)) {
        return invalid;
      }
      text.remove_prefix(closing + 1);
      continue;
    }
    const std::size_t closing = text.find("**", bold + 2);
    if (closing == std::string_view::npos) {
      if (!emit(text, {})) return invalid;
      break;
    }
    // Text inside a bold span is not searched again, so backticks there show as written.
    if (!emit(text.substr(0, bold), {}) || !emit(text.substr(bold + 2, closing - bold - 2), kBoldAdded)) {
      return invalid;
    }
    text.remove_prefix(closing + 2);
  }
  return out;
}

std::expected<std::string, std::string> docx_table_xml(const std::vector<std::vector<std::string>>& rows) {
  std::size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  // The widest row sets the column count, and the width is shared by integer division: 4 columns
  // get 2340 each, 7 get 1337. No columns would divide by zero, hence the 0.
  const std::string width = std::to_string(columns == 0 ? 0 : 9360 / columns);
  std::string out(kTableHead);
  for (std::size_t i = 0; i < columns; ++i) out += R"(<w:gridCol w:w=")" + width + R"("/>)";
  out += "</w:tblGrid>";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const bool header = r == 0;
    out += "<w:tr>";
    for (std::size_t i = 0; i < columns; ++i) {
      out += R"(<w:tc><w:tcPr><w:tcW w:w=")" + width + R"(" w:type="dxa"/>)";
      if (header) out += kHeaderShading;
      out += "</w:tcPr><w:p>";
      out += kTableCell;
      // Rows shorter than the widest are filled up with empty cells, so each row matches the grid;
      // such a cell still holds the paragraph the format requires.
      auto runs = KAVRO_TRY(docx_inline_runs(i < rows[r].size() ? std::string_view(rows[r][i]) : std::string_view(),
                                             header ? kHeaderCellRun : kBaseRun));
      out += runs;
      out += "</w:p></w:tc>";
    }
    out += "</w:tr>";
  }
  out += kTableTail;
  return out;
}

std::expected<std::string, std::string> docx_document_xml(std::string_view text) {
  std::string out;
  // A prose text's body is five to six times its Markdown. Taking that room at once spares the
  // doublings of a growing buffer, each of which asks the system for fresh pages; room never
  // written is never touched.
  out.reserve(kHead.size() + kTail.size() + kBodyBytesPerMarkdownByte * text.size());
  out += kHead;
  std::vector<std::vector<std::string>> pending;
  const auto flush = [&]() -> std::expected<void, std::string> {
    if (pending.empty()) return {};
    auto table = KAVRO_TRY(docx_table_xml(pending));
    out += table;
    pending.clear();
    return {};
  };
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view stripped = strip_leading(line);
    if (!stripped.empty() && stripped.front() == '|') {
      // A rule line such as "|---|:-:|" holds only these characters and is dropped without ending
      // the table; a row with only blank cells goes the same way.
      if (stripped.find_first_not_of("| -:") != std::string_view::npos) pending.push_back(table_row(stripped));
    } else {
      // Waiting rows must be written before this paragraph, or the table would land below text
      // that follows it.
      KAVRO_TRY(flush());
      auto paragraph = KAVRO_TRY(line_paragraph(line));
      out += paragraph;
    }
    // A text ending in a line feed gets one more pass with `start` equal to its size, which substr
    // accepts, and that adds an empty paragraph; empty text gives one empty paragraph too.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // A table on the last lines has no later line to trigger its flush.
  KAVRO_TRY(flush());
  out += kTail;
  return out;
}

}  // namespace kavro::artifacts
