#pragma once
// Blocking work of asynchronous commands: one-shot jobs on the blocking pool, each reported with
// its starter's own text when it fails, and the error conversions the command bodies apply to
// locks and to the shell's errors.
#include "app/runtime/task_runtime.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace kavro::app {

// The starters' texts for a job that failed (an exception left its body).
inline constexpr std::string_view kDecideJobFailed = "Executor interrumpido";   // agent_decide, agent_undo
inline constexpr std::string_view kMissionJobFailed = "Misión interrumpida";    // mission_run
inline constexpr std::string_view kPreviewJobFailed = "Lectura falló";          // agent_preview
inline constexpr std::string_view kSkillJobFailed = "Ejecución de skill interrumpida";  // agent_skill_run
inline constexpr std::string_view kSourceJobFailed = "Lectura interrumpida";    // a turn's source reading
inline constexpr std::string_view kPreparationJobFailed = "Procesamiento local interrumpido";  // turn preparation
// vertex_media_read and vertex_media_save report the media store's own texts ("Lectura
// interrumpida", "Guardado interrumpido").

// Runs `body` once on the blocking pool and waits for its output (a result or an error text);
// a failed job gives `failed_text`. The job owns what `body` captured.
template <typename T, typename F>
std::expected<T, std::string> run_job(TaskRuntime& runtime, std::string_view failed_text, F body) {
  auto output = runtime.run_blocking(std::move(body));
  if (!output) return std::unexpected(std::string(failed_text));
  return std::move(*output);
}

// The four conversions.
inline constexpr std::string_view kBrowserBusy = "Navegador ocupado";
inline constexpr std::string_view kGatewayBusy = "STATE_LOCK";
std::string browser_view_error(std::string_view shell_error);  // "No se pudo abrir el navegador: {}"
inline constexpr std::string_view kBrowserProfileError = "No se pudo preparar perfil privado";

}  // namespace kavro::app
