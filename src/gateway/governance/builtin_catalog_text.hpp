#pragma once
// The built-in provider and model catalogue's JSON text, compiled in from builtin_catalog.json
// (its `version`, `providers`, `models`, `quality_policy` and `price_expiry_unix`).
#include <string_view>

namespace kavro::gateway {

std::string_view builtin_catalog_text();

}  // namespace kavro::gateway
