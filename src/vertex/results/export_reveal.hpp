#pragma once
// "Show in its folder" for an exported file. The page names the file by the path the export
// answered with; only a path that this run's export wrote, byte for byte as it was answered, is
// handed to the file manager. Nothing is resolved or normalised: another spelling of the same
// file, a link to it or any other path is refused.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/desktop_open/desktop_open.hpp"
#include "vertex/store/vertex_state.hpp"
#include "vertex/results/export_file.hpp"

namespace kavro::vertex {

namespace export_text {
inline constexpr std::string_view kNotExported = "Solo se muestran en su carpeta los archivos exportados en esta sesión";
inline constexpr std::string_view kRevealInterrupted = "No se pudo mostrar la exportación en su carpeta";
}  // namespace export_text

// Remembers the file `done` names as written by this run. Errors: "Estado ocupado".
std::expected<void, std::string> export_remember(VertexState& state, const ExportDone& done);

// The export that wrote exactly `path` in this run. Errors: "Estado ocupado", "Solo se muestran
// en su carpeta los archivos exportados en esta sesión".
std::expected<ExportDone, std::string> exported_file(VertexState& state, std::string_view path);

// Hands the file of `exported` to `reveal` (the file manager, shown selected in its folder) and
// answers `exported` again. Errors: open_failure_text's, for a desktop that did not show it.
std::expected<ExportDone, std::string> export_reveal(
    const ExportDone& exported, const std::function<platform::DesktopOpen(const std::string& path)>& reveal);

}  // namespace kavro::vertex
