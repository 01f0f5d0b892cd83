/*
 * Draws a bar chart as SVG text from a JSON series. Input passes through size, text, parsing,
 * title, count and value checks before any geometry is computed, because the scale relies on a
 * non-empty series of finite numbers. Labels are checked later, while their bars are being
 * appended, and a bad one discards the partial text. The finished document must still pass a size
 * limit and an XML check before it is returned.
 */
#include "artifacts/svg_chart.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "artifacts/artifact_checks.hpp"
#include "artifacts/ooxml_parts.hpp"
#include "records/record_table.hpp"

namespace kavro::artifacts {

// The table is a function-local static: it is built on the first call, and later calls return the
// same object.
const records::RecordTable& record_table(std::type_identity<Chart>) {
  using namespace records;
  static const RecordTable table("Chart", refuse_undeclared,
                                 {
                                     optional<&Chart::title>("title"),
                                     required<&Chart::labels>("labels"),
                                     required<&Chart::values>("values"),
                                 });
  return table;
}

namespace {

using Failure = std::unexpected<std::string>;

Failure fail(std::string_view code) { return Failure(std::string(code)); }

constexpr std::size_t kTitleMaxChars = 120;
constexpr std::size_t kLabelMaxChars = 28;
constexpr std::size_t kMaxBars = 24;
constexpr double kValueMagnitudeLimit = 1e12;
constexpr std::size_t kOutputMaxBytes = 262'144;
constexpr std::string_view kFont = "Segoe UI,Arial,sans-serif";

// The shortest decimal text that reads back as `value`, never with an exponent, and without a
// fraction for whole values.
std::string value_text(double value) {
  // Fixed notation is longest for tiny values: 5e-324 takes 326 characters, and a sign adds one.
  // The buffer therefore holds any finite double, which is why the conversion's error code is not
  // consulted.
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, written.ptr);
}

}  // namespace

std::expected<std::string, std::string> write_chart_part(std::string_view json) {
  if (json.empty() || json.size() > kArtifactInputMaxBytes) return fail(artifact_code::kInputSizeLimit);
  if (auto checked = check_artifact_input_text(json); !checked) return Failure(std::move(checked.error()));
  auto chart = records::from_json_text<Chart>(json);
  if (!chart) return fail(chart_code::kDataJsonInvalid);
  // The markup receives the text returned by the check, not the raw title. The default title goes
  // through the same check as a supplied one.
  auto title = check_artifact_text_field(chart->title.value_or(default_chart_title()), kTitleMaxChars);
  if (!title) return Failure(std::move(title.error()));
  const std::size_t bars = chart->labels.size();
  // Refusing zero bars also keeps the min_element and max_element dereferences below valid, and
  // equal counts let one index serve both labels and values.
  if (bars == 0 || bars > kMaxBars || chart->values.size() != bars) return fail(chart_code::kSizeMismatchOrLimit);
  for (double value : chart->values) {
    if (!std::isfinite(value) || std::fabs(value) > kValueMagnitudeLimit) return fail(chart_code::kValueLimit);
  }

  // Zero is forced into the range so that the axis falls inside the plot. For values -5 and 15, lo
  // is -5, hi is 15 and span is 20. The axis then sits at 220 + 560 * 5 / 20 = 360, the bar for 15
  // runs from 360 to 780, and the bar for -5 from 220 to 360.
  const double lo = std::min(0.0, *std::min_element(chart->values.begin(), chart->values.end()));
  const double hi = std::max(0.0, *std::max_element(chart->values.begin(), chart->values.end()));
  // When all the values are zero, hi equals lo; a span of 1 avoids dividing by zero and gives bars
  // of zero width at x = 220.
  const double span = hi == lo ? 1.0 : hi - lo;
  const double zx = 220 - 560 * lo / span;
  // Each bar takes a 36-unit row. With three bars the height is 208, the last bar covers y 130 to
  // 152, and the axis ends at 186.
  const std::size_t height = 36 * bars + 100;

  std::string out(kXmlDeclaration);
  out += fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="{0}" viewBox="0 0 1000 {0}" role="img" aria-labelledby="chart-title chart-description"><title id="chart-title">{1}</title><desc id="chart-description">Gráfico de {2} valores proporcionados; el eje incluye cero.</desc><rect width="1000" height="{0}" fill="#081321"/><text x="24" y="34" fill="#E6EDF5" font-family="{3}" font-size="22">{1}</text><line x1="{4:.2f}" x2="{4:.2f}" y1="53" y2="{5}" stroke="#96A8BB" stroke-width="1"/>)",
      height, *title, bars, kFont, zx, 36 * bars + 78);
  for (std::size_t i = 0; i < bars; ++i) {
    auto label = check_artifact_text_field(chart->labels[i], kLabelMaxChars);
    if (!label) return Failure(std::move(label.error()));
    const double v = chart->values[i];
    // Must use the same origin and scale as zx, or bars would no longer start at the axis.
    const double x = 220 + 560 * (v - lo) / span;
    const std::string value = value_text(v);
    // An SVG width cannot be negative, so the rectangle starts at the smaller of the two positions
    // and takes their absolute distance. The printed number and data-value share one string and
    // cannot disagree.
    out += fmt::format(
        R"(<g><text x="24" y="{0}" fill="#E6EDF5" font-family="{1}" font-size="13">{2}</text><rect x="{3:.2f}" y="{4}" width="{5:.2f}" height="22" rx="3" fill="{6}" data-value="{7}"/><text x="810" y="{0}" fill="#E6EDF5" font-family="{1}" font-size="13">{7}</text></g>)",
        36 * i + 74, kFont, *label, std::min(zx, x), 36 * i + 58, std::fabs(x - zx), v < 0 ? "#78B1FF" : "#63DBE7",
        value);
  }
  out += "</svg>";
  if (out.size() > kOutputMaxBytes) return fail(chart_code::kOutputSizeLimit);
  if (auto xml = check_artifact_xml(out); !xml) return Failure(std::move(xml.error()));
  return out;
}

}  // namespace kavro::artifacts
