#pragma once
// The default icon of every window the program opens: the product mark at 16 x 16 pixels.
#include "app_manifest/app_manifest.hpp"

namespace kavro::shell {

// Renders the embedded "/favicon.svg" at 16 x 16 RGBA and makes it the default window icon.
// Does nothing when the mark is missing or cannot be rendered: a window without an icon still
// works. Main thread only.
void set_default_window_icon(const app_manifest::AppManifest& manifest);

}  // namespace kavro::shell
