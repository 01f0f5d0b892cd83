/*
 * Builds the browser error text that carries the shell's own message.
 */
#include "app/runtime/blocking_jobs.hpp"

#include <fmt/format.h>

namespace kavro::app {

std::string browser_view_error(std::string_view shell_error) {
  return fmt::format("No se pudo abrir el navegador: {}", shell_error);
}

}  // namespace kavro::app
