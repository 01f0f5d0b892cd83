// Showing a file in the file manager: the D-Bus request through a `gdbus` stand-in that records
// its arguments, the folder opened through the `xdg-open` stand-in when the file manager does not
// answer, and the file address that carries any name as one quoted item.
#include "platform/desktop_open/desktop_open.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/desktop_open_stand_in.hpp"
#include "support/temp_dir.hpp"

namespace kavro::platform {
namespace {

namespace fs = std::filesystem;

TEST(DesktopReveal, FileAddressesEncodeEveryByteOutsideTheUnreservedSet) {
  struct Case {
    std::string path;
    std::string address;
  };
  const std::vector<Case> cases{
      {"/home/ana/informe-1_v2.~md", "file:///home/ana/informe-1_v2.~md"},
      {"/tmp/a b/it's [x].md", "file:///tmp/a%20b/it%27s%20%5Bx%5D.md"},
      {"/tmp/año/\"q\",\\", "file:///tmp/a%C3%B1o/%22q%22%2C%5C"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_address(c.path), c.address) << c.path;
}

TEST(DesktopReveal, TheFileManagerShowsTheFileElseTheFolderOpens) {
  testing::DesktopOpenStandIn desktop;
  testing::TempDir bus;
  const fs::path calls = bus.path() / "calls";
  const auto file_manager_answers = [&](int status) {
    std::ofstream(bus.path() / "gdbus") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << calls.string()
                                        << "'\nexit " << status << "\n";
    fs::permissions(bus.path() / "gdbus", fs::perms::owner_all);
  };
  const std::vector<std::string> environment{"PATH=" + bus.path().string() + ":" + desktop.path_variable()};
  const std::string file = "/srv/informes/it's.md";

  file_manager_answers(0);
  EXPECT_TRUE(reveal_with_desktop(file, environment));
  std::vector<std::string> asked;
  std::ifstream in(calls);
  for (std::string line; std::getline(in, line);) asked.push_back(line);
  EXPECT_EQ(asked, (std::vector<std::string>{"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                                             "/org/freedesktop/FileManager1", "--method",
                                             "org.freedesktop.FileManager1.ShowItems",
                                             "['file:///srv/informes/it%27s.md']", ""}));
  EXPECT_TRUE(desktop.calls().empty());

  file_manager_answers(1);
  EXPECT_TRUE(reveal_with_desktop(file, environment));
  EXPECT_EQ(desktop.calls(), std::vector<std::string>{"1|/srv/informes"});
  desktop.exit_with(2);
  EXPECT_FALSE(reveal_with_desktop(file, environment));
  // Only an absolute path is shown.
  EXPECT_FALSE(reveal_with_desktop("informes/a.md", environment));
  EXPECT_EQ(desktop.calls().size(), 2u);
}

}  // namespace
}  // namespace kavro::platform
