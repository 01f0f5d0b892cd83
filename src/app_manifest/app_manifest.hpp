#pragma once
// The application manifest: identity, the declared main window, the content-security policies
// and the active capability, read once at start from the compiled-in manifest.
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavro::app_manifest {

struct WindowEntry {
  std::string label;
  std::string url;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool file_drop = true;
  bool zoom_hotkeys = false;
};

// One directive of a content-security policy with its sources, in policy order.
using CspDirective = std::pair<std::string, std::vector<std::string>>;
using Csp = std::vector<CspDirective>;

struct AppManifest {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowEntry> windows;
  Csp csp;
  Csp dev_csp;
  bool extend_csp_with_script_hashes = true;
  std::vector<std::string> capabilities;
};

// Parses the compiled-in manifest; the error says which part does not parse.
std::expected<AppManifest, std::string> load_app_manifest();

// The policy as sent in a header: "directive source source; directive …".
std::string csp_text(const Csp& csp);

}  // namespace kavro::app_manifest
