/*
 * Converts a JSON table into a single-sheet XLSX package. The input is checked for size and text,
 * parsed, and measured against the table limits before any XML is built. The worksheet comes next,
 * since its header and cell checks can still refuse the table; the fixed workbook, style and
 * property parts are then gathered around it and packed. Strings are stored inside their cells, so
 * the package has no shared string part. Part names, relationship ids and style positions are
 * repeated across several pieces of XML and must be changed together.
 */
#include "artifacts/xlsx_table.hpp"

#include <cmath>
#include <cstdint>

#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include "artifacts/artifact_checks.hpp"
#include "artifacts/ooxml_parts.hpp"
#include "artifacts/package_parts.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "records/float_text.hpp"
#include "records/record_table.hpp"

namespace kavro::artifacts {

const records::RecordTable& record_table(std::type_identity<Table>) {
  using namespace records;
  static const RecordTable table("Table", refuse_undeclared,
                                 {
                                     required<&Table::columns>("columns"),
                                     required<&Table::rows>("rows"),
                                 });
  return table;
}

namespace {

using Failure = std::unexpected<std::string>;

using common::fail;

constexpr std::size_t kMaxColumns = 64;
constexpr std::size_t kMaxRows = 2'000;
// Counts the header row too, and is often the tighter limit: 64 columns leave room for 511 data
// rows (64 * 512 = 32,768), and the full 2,000 rows fit with at most 16 columns.
constexpr std::size_t kMaxCells = 32'768;
constexpr std::size_t kHeaderMaxChars = 80;
constexpr std::size_t kCellTextMaxBytes = 4'096;
constexpr double kNumberMagnitudeLimit = 1e15;
constexpr std::string_view kSheetNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Cells refer to the cellXfs entries by position: 0 is the plain default and 1 is the bold font
// used by the header's s="1". Reordering them would change how existing cells look.
constexpr std::string_view kStyles =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><name val="Calibri"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/></cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>)";
// The sheet's r:id must match the rId1 relationship written in write_xlsx_table, which points to
// the worksheet part.
constexpr std::string_view kWorkbook =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><bookViews><workbookView/></bookViews><sheets><sheet name="KAVRO" sheetId="1" r:id="rId1"/></sheets></workbook>)";

// The number's text: integers in plain decimal, other numbers in the shortest round-trip form.
std::expected<std::string, std::string> number_text(const nlohmann::json& number) {
  // The limit is tested on the double for all numeric kinds. Integers near 1e15 are below 2^53 and
  // convert exactly, so 1,000,000,000,000,000 passes and the next integer is refused.
  const double value = number.get<double>();
  if (!std::isfinite(value) || std::fabs(value) > kNumberMagnitudeLimit) return fail(xlsx_code::kNumberLimit);
  // Unsigned is asked first because the JSON library also reports unsigned values as integers.
  // Printing from the stored integer avoids a floating-point form.
  if (number.is_number_unsigned()) return std::to_string(number.get<std::uint64_t>());
  if (number.is_number_integer()) return std::to_string(number.get<std::int64_t>());
  return records::float_text(value);
}

// Appends one cell at ref, choosing its XML by JSON type; on failure the caller abandons the whole
// sheet.
std::expected<void, std::string> append_cell(std::string& sheet, const nlohmann::json& cell, const std::string& ref) {
  // A null writes no cell at all. The neighbours stay in place because each written cell carries
  // its own reference.
  if (cell.is_null()) return {};
  if (cell.is_boolean()) {
    sheet += R"(<c r=")" + ref + R"(" t="b"><v>)" + (cell.get<bool>() ? "1" : "0") + "</v></c>";
    return {};
  }
  if (cell.is_number()) {
    auto text = KAVRO_TRY(number_text(cell));
    sheet += R"(<c r=")" + ref + R"("><v>)" + text + "</v></c>";
    return {};
  }
  if (cell.is_string()) {
    // The returned text is the escaped form, so it can go straight into the markup. A string such
    // as "-5" is refused here, while the JSON number -5 takes the numeric branch above.
    auto text = KAVRO_TRY(check_xlsx_cell_text(cell.get_ref<const std::string&>()));
    sheet += R"(<c r=")" + ref + R"(" t="inlineStr"><is><t xml:space="preserve">)" + text + "</t></is></c>";
    return {};
  }
  // Arrays and objects end up here; they are refused rather than turned into text.
  return fail(xlsx_code::kCellTypeDenied);
}

// Builds the sheet as one string, header first and then the data rows. A table with no rows is
// valid and gives a sheet with only the header.
std::expected<std::string, std::string> worksheet(const Table& table) {
  std::string sheet(kXmlDeclaration);
  sheet += R"(<worksheet xmlns=")" + std::string(kSheetNamespace) +
           R"("><sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="15"/><cols><col min="1" max=")" +
           std::to_string(table.columns.size()) + R"(" width="22" customWidth="1"/></cols><sheetData><row r="1">)";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const std::string& name = table.columns[i];
    // The header passes two checks: this one applies the 80-character limit and its returned text
    // is dropped, while the cell check below refuses formula-like names and supplies the escaped
    // text.
    if (auto field = check_artifact_text_field(name, kHeaderMaxChars); !field) return Failure(std::move(field.error()));
    auto text = check_xlsx_cell_text(name);
    if (!text) return Failure(std::move(text.error()));
    sheet += R"(<c r=")" + column_letters(i) + R"(1" s="1" t="inlineStr"><is><t xml:space="preserve">)" + *text +
             "</t></is></c>";
  }
  sheet += "</row>";
  for (std::size_t k = 0; k < table.rows.size(); ++k) {
    const auto& row = table.rows[k];
    // Short rows are not padded: a blank has to be given as null so that each value stays under
    // its own header.
    if (row.size() != table.columns.size()) return fail(xlsx_code::kRowWidthMismatch);
    // Sheet rows count from 1 and the header holds row 1, so data row 0 becomes row 2 and its
    // second cell gets the reference B2.
    const std::string number = std::to_string(k + 2);
    sheet += R"(<row r=")" + number + R"(">)";
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (auto added = append_cell(sheet, row[j].get(), column_letters(j) + number); !added) {
        return Failure(std::move(added.error()));
      }
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  return sheet;
}

}  // namespace

// Spreadsheet columns have no zero digit, so after taking the last letter the rest is index / 26 -
// 1. Index 25 gives Z. Index 26 gives A, then 26 / 26 - 1 = 0 gives another A, hence AA. Index 63,
// the last one a table may use, gives BL.
std::string column_letters(std::size_t index) {
  std::string letters;
  while (true) {
    letters.insert(letters.begin(), static_cast<char>('A' + index % 26));
    if (index < 26) return letters;
    index = index / 26 - 1;
  }
}

// Refuses text whose first significant character could start a formula, then escapes the rest for
// XML. "  =A1" is refused, while "a=1" passes because the scan stops at the letter. Empty text
// skips both tests.
std::expected<std::string, std::string> check_xlsx_cell_text(std::string_view text) {
  if (!text.empty()) {
    // Leading white space and byte order marks (U+FEFF) do not hide a formula.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    UChar32 c = 0;
    while (at < length) {
      U8_NEXT(bytes, at, length, c);
      if (c != 0xFEFF && !common::is_unicode_white_space(c)) break;
      // Marks that no significant character has been found yet, so text made only of white space
      // leaves the loop with a value that matches none of the formula signs.
      c = -1;
    }
    if (c == '=' || c == '+' || c == '-' || c == '@') return fail(xlsx_code::kFormulaInputDenied);
    // Measured in UTF-8 bytes before escaping, so an accented letter counts as two or more. Since
    // the formula test runs first, a long text that begins with "=" reports the formula code.
    if (text.size() > kCellTextMaxBytes) return fail(xlsx_code::kCellTextLimit);
  }
  return escape_artifact_xml_text(text);
}

std::expected<std::string, std::string> write_xlsx_table(std::string_view json) {
  if (json.empty() || json.size() > kArtifactInputMaxBytes) return fail(artifact_code::kInputSizeLimit);
  if (auto checked = check_artifact_input_text(json); !checked) return Failure(std::move(checked.error()));
  auto table = records::from_json_text<Table>(json);
  if (!table) return fail(xlsx_code::kTableJsonInvalid);
  const std::size_t columns = table->columns.size();
  // Both dimensions are bounded before they are multiplied, so the product cannot overflow. The
  // added 1 is the header row.
  if (columns == 0 || columns > kMaxColumns || table->rows.size() > kMaxRows ||
      columns * (table->rows.size() + 1) > kMaxCells) {
    return fail(xlsx_code::kTableSizeLimit);
  }
  auto sheet = worksheet(*table);
  if (!sheet) return Failure(std::move(sheet.error()));

  const std::string documents(kDocumentRelationshipsNamespace);
  auto core = core_properties_xml("KAVRO data table");
  if (!core) return Failure(std::move(core.error()));
  std::vector<PackagePart> parts;
  // These names must equal those of the parts pushed below; a renamed part needs the same change
  // here and in the relationship that targets it.
  parts.push_back({"[Content_Types].xml",
                   content_types_xml({
                       {"xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
                       {"xl/worksheets/sheet1.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"},
                       {"xl/styles.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"},
                       {"docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
                       {"docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml"},
                   })});
  parts.push_back({"_rels/.rels", package_relationships_xml("xl/workbook.xml")});
  parts.push_back({"xl/workbook.xml", std::string(kXmlDeclaration) + std::string(kWorkbook)});
  // Targets are relative to the xl folder, so "worksheets/sheet1.xml" means
  // xl/worksheets/sheet1.xml.
  parts.push_back({"xl/_rels/workbook.xml.rels", relationships_xml({
                                                     {"rId1", documents + "/worksheet", "worksheets/sheet1.xml"},
                                                     {"rId2", documents + "/styles", "styles.xml"},
                                                 })});
  parts.push_back({"xl/styles.xml", std::string(kXmlDeclaration) + std::string(kStyles)});
  // The sheet text is moved into the package to avoid copying a large string, so it must not be
  // read after this.
  parts.push_back({"xl/worksheets/sheet1.xml", std::move(*sheet)});
  parts.push_back({"docProps/core.xml", std::move(*core)});
  parts.push_back({"docProps/app.xml",
                   std::string(kXmlDeclaration) +
                       R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Application>)" +
                       std::string(kCreatorText) + "</Application></Properties>"});
  return write_package_parts(std::move(parts));
}

}  // namespace kavro::artifacts
