/*
 * Tabulates how three folders are derived from environment values handed over in a struct, so the
 * variables of the test process play no part. The local and roaming folders look at the Windows
 * variable, then the XDG one, then a default below the profile folder, passing over values that
 * are empty or relative.
 */
#include "common/profile_folders.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace kavro::common {
namespace {

using Path = std::optional<std::filesystem::path>;

TEST(ProfileFolders, FollowTheVariablesInOrder) {
  const struct {
    const char* name;
    ProfileEnvironment env;
    // An empty path and nullopt are different answers: an empty userprofile still wins over home
    // and gives the profile "". The defaults below it, like those below "ana", would be relative,
    // so both data folders are nullopt.
    Path profile, local, roaming;
  } cases[] = {
      {"nothing set", {}, std::nullopt, std::nullopt, std::nullopt},
      {"home only", {.home = "/home/ana"}, "/home/ana", "/home/ana/.local/share", "/home/ana/.config"},
      {"userprofile wins",
       {.userprofile = "/profiles/ana", .home = "/home/ana"},
       "/profiles/ana", "/profiles/ana/.local/share", "/profiles/ana/.config"},
      {"empty userprofile is passed on",
       {.userprofile = "", .home = "/home/ana"},
       "", std::nullopt, std::nullopt},
      {"xdg folders",
       {.home = "/home/ana", .xdg_data_home = "/data", .xdg_config_home = "/conf"},
       "/home/ana", "/data", "/conf"},
      {"windows names win over xdg",
       {.home = "/home/ana", .localappdata = "/local", .xdg_data_home = "/data",
        .appdata = "/roam", .xdg_config_home = "/conf"},
       "/home/ana", "/local", "/roam"},
      {"empty and relative values are ignored",
       {.home = "/home/ana", .localappdata = "", .xdg_data_home = "rel/data", .appdata = "roam",
        .xdg_config_home = ""},
       "/home/ana", "/home/ana/.local/share", "/home/ana/.config"},
      {"xdg without a profile", {.xdg_data_home = "/data"}, std::nullopt, "/data", std::nullopt},
      {"relative home has no data folder", {.home = "ana"}, "ana", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(profile_folder(c.env), c.profile) << c.name;
    EXPECT_EQ(local_app_data_folder(c.env), c.local) << c.name;
    EXPECT_EQ(roaming_app_data_folder(c.env), c.roaming) << c.name;
  }
}

}  // namespace
}  // namespace kavro::common
