/*
 * Looks for an entry whose name starts with renderD and, finding none, turns on CPU painting
 * through the environment; a folder that cannot be read counts as having no GPU.
 */
#include "shell/painting_mode.hpp"

#include <glib.h>

#include <system_error>

namespace kavro::shell {

bool has_gpu_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(dri, error), end; !error && entry != end; entry.increment(error)) {
    if (entry->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

bool choose_painting_mode(const std::filesystem::path& dri) {
  const bool gpu = has_gpu_render_node(dri);
  if (!gpu) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  return gpu;
}

}  // namespace kavro::shell
