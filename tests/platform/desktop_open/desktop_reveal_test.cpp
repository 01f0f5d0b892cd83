// Showing a file in the file manager: the D-Bus request through a `gdbus` stand-in that records
// its arguments, the folder opened through the `xdg-open` stand-in when the file manager does not
// answer, and the file address that carries any name as one quoted item; and what an opening
// ended in, as the opener told it.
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

// What the desktop's opener answered, as the person is then told: by its exit status, by its
// absence, and by its silence past the time limit.
TEST(DesktopOpen, TheOutcomeFollowsWhatTheOpenerAnswered) {
  testing::DesktopOpenStandIn desktop;
  const std::vector<std::string> environment{"PATH=" + desktop.path_variable()};
  const std::pair<int, DesktopOpen> statuses[] = {
      {0, DesktopOpen::opened},          {1, DesktopOpen::failed}, {2, DesktopOpen::target_missing},
      {3, DesktopOpen::no_application}, {4, DesktopOpen::failed}, {9, DesktopOpen::failed},
  };
  for (const auto& [status, outcome] : statuses) {
    desktop.exit_with(status);
    EXPECT_EQ(desktop_open("/srv/informes/a.md", environment), outcome) << status;
    EXPECT_EQ(open_with_desktop("/srv/informes/a.md", environment), outcome == DesktopOpen::opened) << status;
  }
  EXPECT_EQ(desktop_open("-a.md", environment), DesktopOpen::not_started);
  EXPECT_EQ(desktop.calls().size(), 12u);

  testing::TempDir slow;
  std::ofstream(slow.path() / "xdg-open") << "#!/bin/sh\nexec sleep 30\n";
  fs::permissions(slow.path() / "xdg-open", fs::perms::owner_all);
  EXPECT_EQ(desktop_open("/srv/informes/a.md", {"PATH=" + slow.path().string() + ":/usr/bin:/bin"}, std::chrono::milliseconds(100)),
            DesktopOpen::timed_out);

  // No opener on the PATH; the file manager is not there either, so the folder is tried with it.
  EXPECT_EQ(desktop_open("/srv/informes/a.md", {"PATH=/nada"}), DesktopOpen::no_opener);
  EXPECT_EQ(desktop_reveal("/srv/informes/a.md", {"PATH=/nada"}), DesktopOpen::no_opener);
}

}  // namespace
}  // namespace kavro::platform
