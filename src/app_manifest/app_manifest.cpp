/*
 * Turns the compiled-in manifest text into an AppManifest and writes a policy out as header text.
 * Loading parses the JSON once, then the two readers in the unnamed namespace copy windows and
 * policies out of it. They report nothing themselves: a missing key or wrong type throws, and
 * load_app_manifest turns that into its error text.
 */
#include "app_manifest/app_manifest.hpp"

#include "app_manifest/manifest_texts.hpp"
#include "records/json_text_reader.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kavro::app_manifest {
namespace {

// Expects an array of [name, [sources]] pairs rather than an object, which keeps the directives in
// their written order.
Csp read_csp(const nlohmann::json& value) {
  Csp csp;
  for (const auto& directive : value) {
    csp.emplace_back(directive.at(0).get<std::string>(), directive.at(1).get<std::vector<std::string>>());
  }
  return csp;
}

// Every key is required, because at() throws on a missing one; the defaults in WindowEntry never
// stand in for it.
WindowEntry read_window(const nlohmann::json& value) {
  WindowEntry window;
  window.label = value.at("label").get<std::string>();
  window.url = value.at("url").get<std::string>();
  window.title = value.at("title").get<std::string>();
  window.width = value.at("width").get<int>();
  window.height = value.at("height").get<int>();
  window.min_width = value.at("min_width").get<int>();
  window.min_height = value.at("min_height").get<int>();
  window.resizable = value.at("resizable").get<bool>();
  window.visible = value.at("visible").get<bool>();
  window.focus = value.at("focus").get<bool>();
  window.decorations = value.at("decorations").get<bool>();
  window.file_drop = value.at("file_drop").get<bool>();
  window.zoom_hotkeys = value.at("zoom_hotkeys").get<bool>();
  return window;
}

}  // namespace

std::expected<AppManifest, std::string> load_app_manifest() {
  try {
    const auto read = records::read_json_text(app_manifest_text());
    if (!read) return std::unexpected(fmt::format("application manifest: {}", read.error()));
    const nlohmann::json& value = *read;
    AppManifest manifest;
    manifest.product_name = value.at("product_name").get<std::string>();
    manifest.version = value.at("version").get<std::string>();
    manifest.identifier = value.at("identifier").get<std::string>();
    for (const auto& window : value.at("windows")) manifest.windows.push_back(read_window(window));
    const auto& security = value.at("security");
    manifest.csp = read_csp(security.at("csp"));
    manifest.dev_csp = read_csp(security.at("dev_csp"));
    manifest.extend_csp_with_script_hashes = security.at("extend_csp_with_script_hashes").get<bool>();
    manifest.capabilities = security.at("capabilities").get<std::vector<std::string>>();
    // A manifest that loads has at least one window, so callers may take the first without a
    // check.
    if (manifest.windows.empty()) return std::unexpected(std::string("application manifest: no window entry"));
    return manifest;
  } catch (const std::exception& error) {
    return std::unexpected(fmt::format("application manifest: {}", error.what()));
  }
}

std::string csp_text(const Csp& csp) {
  std::string out;
  for (const auto& [directive, sources] : csp) {
    // The separator goes before each directive but the first, so none trails: default-src with
    // 'self' and img-src with data: give "default-src 'self'; img-src data:".
    if (!out.empty()) out += "; ";
    out += directive;
    for (const auto& source : sources) {
      out += ' ';
      out += source;
    }
  }
  return out;
}

}  // namespace kavro::app_manifest
