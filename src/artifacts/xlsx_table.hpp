#pragma once
// A table as a one-sheet spreadsheet, built in memory: a bold header row, inline strings, typed
// numbers and booleans, no formulas, no dates, every column the same width.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_value.hpp"
#include "records/record.hpp"

namespace kavro::artifacts {

namespace xlsx_code {
inline constexpr std::string_view kTableJsonInvalid = "XLSX_TABLE_JSON_INVALID";
inline constexpr std::string_view kTableSizeLimit = "XLSX_TABLE_SIZE_LIMIT";
inline constexpr std::string_view kRowWidthMismatch = "XLSX_ROW_WIDTH_MISMATCH";
inline constexpr std::string_view kCellTypeDenied = "XLSX_CELL_TYPE_DENIED";
inline constexpr std::string_view kNumberLimit = "XLSX_NUMBER_LIMIT";
inline constexpr std::string_view kFormulaInputDenied = "XLSX_FORMULA_INPUT_DENIED";
inline constexpr std::string_view kCellTextLimit = "XLSX_CELL_TEXT_LIMIT";
}  // namespace xlsx_code

// The input: header names and rows of JSON cells (null, boolean, number or text).
struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<records::JsonValue>> rows;
};
const records::RecordTable& record_table(std::type_identity<Table>);

// "A" for column 0, "Z" for 25, "AA" for 26, "BL" for 63.
std::string column_letters(std::size_t index);

// A header name or text cell escaped for the sheet, or its refusal: formula-like text (first
// non-blank character "=", "+", "-" or "@"), over 4,096 bytes, or the escape's codes.
std::expected<std::string, std::string> check_xlsx_cell_text(std::string_view text);

// The XLSX package of the `Table` JSON text, or the first code met.
std::expected<std::string, std::string> write_xlsx_table(std::string_view json);

}  // namespace kavro::artifacts
