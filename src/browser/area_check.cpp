/*
 * Turns an area argument into a Bounds and decides whether that rectangle fits its window.
 * bounds_from_json settles only the shape and that the members are numbers; sign, size and fit are
 * left to browser_area_check, which compares in logical pixels.
 */
#include "browser/area_check.hpp"

#include "browser/browser_texts.hpp"
#include "common/fail.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

namespace kavro::browser {

std::optional<Bounds> bounds_from_json(const nlohmann::json& value) {
  const auto number = [](const nlohmann::json& item) -> std::optional<double> {
    if (!item.is_number()) return std::nullopt;
    return item.get<double>();
  };
  std::optional<double> x, y, width, height;
  if (value.is_array() && value.size() == 4) {
    x = number(value[0]), y = number(value[1]), width = number(value[2]), height = number(value[3]);
  } else if (value.is_object() && value.contains("x") && value.contains("y") && value.contains("width") &&
             value.contains("height")) {
    x = number(value["x"]), y = number(value["y"]), width = number(value["width"]), height = number(value["height"]);
  }
  if (!x || !y || !width || !height) return std::nullopt;
  return Bounds{*x, *y, *width, *height};
}

std::expected<Bounds, std::string> browser_area_check(const WindowMetrics& window, const Bounds& area) {
  // Checked before the divisions below: a zero scale would give no usable size.
  if (!window.scale || !std::isfinite(*window.scale) || *window.scale <= 0) return common::fail(kNoScale);
  if (!window.inner_physical) return common::fail(kNoSize);
  // Physical to logical pixels: 2400 physical at scale 1.5 is 1600 logical, so x 1000 with width
  // 602 still passes and width 603 is refused.
  const double inner_width = window.inner_physical->first / *window.scale;
  const double inner_height = window.inner_physical->second / *window.scale;
  // Every comparison with NaN is false, so without this test a NaN would pass the range checks
  // below.
  const bool finite = std::isfinite(area.x) && std::isfinite(area.y) && std::isfinite(area.width) &&
                      std::isfinite(area.height);
  if (!finite || area.x < 0 || area.y < 0 || area.width < 80 || area.height < 50 ||
      area.x + area.width > inner_width + 2 || area.y + area.height > inner_height + 2) {
    return common::fail(kAreaOutside);
  }
  return area;
}

}  // namespace kavro::browser
