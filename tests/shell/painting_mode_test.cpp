// The painting mode: CPU painting where the machine has no GPU render node, unless the person
// chose otherwise in the environment.
#include "shell/painting_mode.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kavro::shell {
namespace {

constexpr const char* kVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

TEST(PaintingMode, CpuPaintingOnlyWithoutARenderNodeAndNeverOverAChoiceMade) {
  struct Row {
    std::vector<std::string> devices;  // files under the dri folder; none: the folder is missing
    bool gpu;
    std::optional<std::string> before;
    std::optional<std::string> after;
  };
  const std::vector<Row> rows = {
      {{}, false, std::nullopt, "1"},
      {{"card0"}, false, std::nullopt, "1"},
      {{"card0", "renderD128"}, true, std::nullopt, std::nullopt},
      {{}, false, "0", "0"},
  };
  for (const Row& row : rows) {
    testing::TempDir folder;
    const auto dri = folder / "dri";
    if (!row.devices.empty()) std::filesystem::create_directory(dri);
    for (const auto& device : row.devices) std::ofstream(dri / device) << "";
    if (row.before) ::setenv(kVariable, row.before->c_str(), 1); else ::unsetenv(kVariable);

    EXPECT_EQ(has_gpu_render_node(dri), row.gpu);
    choose_painting_mode(dri);
    const char* value = std::getenv(kVariable);
    EXPECT_EQ(value ? std::optional<std::string>(value) : std::nullopt, row.after) << row.devices.size();
  }
  ::unsetenv(kVariable);
}

}  // namespace
}  // namespace kavro::shell
