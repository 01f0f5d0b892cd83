#pragma once
// The panel area: a rectangle in logical pixels of a window's client area, and its check against
// the window it is laid over.
#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <optional>
#include <string>

namespace kavro::browser {

struct Bounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// An area argument in either of its forms (an object with "x", "y", "width" and "height", or an
// array of four numbers), as the argument reader has already checked it.
std::optional<Bounds> bounds_from_json(const nlohmann::json& value);

// What the shell tells of a window: its scale factor and its inner size in physical pixels;
// none when it cannot say.
struct WindowMetrics {
  std::optional<double> scale;
  std::optional<std::pair<double, double>> inner_physical;
};

// The area unchanged, or "Escala no disponible", "Tamaño no disponible", "Área del navegador
// fuera de la ventana" (not finite, x or y below 0, narrower than 80, lower than 50, or more
// than 2 logical pixels past the window's inner width or height).
std::expected<Bounds, std::string> browser_area_check(const WindowMetrics& window, const Bounds& area);

}  // namespace kavro::browser
