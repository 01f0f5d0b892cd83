#pragma once

#include <filesystem>

namespace kavro::shell {

// Whether the machine offers a GPU to draw with: a render node under `dri` (/dev/dri/renderD*).
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

// The web views paint with the CPU when there is no GPU: without one, the GPU path runs on a
// software rasteriser and costs several times the CPU's own painting (a virtual machine, a
// remote session). A choice the person made in the environment is kept. Call before any other
// thread starts: it sets an environment variable that the web processes inherit. Returns whether
// a GPU render node was found, for the shell's compositing (`GtkShell::Options::gpu`).
bool choose_painting_mode(const std::filesystem::path& dri = "/dev/dri");

}  // namespace kavro::shell
