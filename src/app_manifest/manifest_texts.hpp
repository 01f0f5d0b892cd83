#pragma once
// The manifest files as compiled into the program (generated from the manifest folder).
#include <string_view>

namespace kavro::app_manifest {

std::string_view app_manifest_text();       // manifest/kavro.json
std::string_view capability_text();         // manifest/capabilities/default.json
std::string_view permission_commands_text();  // manifest/permissions/commands.json

}  // namespace kavro::app_manifest
