// The saving of a file a program window's page offers: the names and addresses taken, and the
// file placed as the person's own private copy.
#include "shell/download_save.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kavro::shell {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(DownloadSave, TakesOnlyAPlainNameAndOnlyTheAppsObjectAddresses) {
  const struct {
    std::string suggested;
    std::optional<std::string> proposed;
  } names[] = {
      {"kavro-flow.json", "kavro-flow.json"},
      {"informe final ñ.json", "informe final ñ.json"},
      {"../../.bashrc", ".bashrc"},
      {"C:\\Users\\ana\\kavro-blueprint.json", "kavro-blueprint.json"},
      {"carpeta/", std::nullopt},
      {"..", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"a\nb.json", std::nullopt},
  };
  for (const auto& c : names) EXPECT_EQ(download_proposed_name(c.suggested), c.proposed) << c.suggested;

  const struct {
    std::string address;
    bool taken;
  } addresses[] = {
      {"blob:kavro://localhost/5f1c2a9e-0d3b-4b8e-9f55-2c1d7e0a1b2c", true},
      {"blob:kavro://localhost/", false},
      {"blob:https://example.com/5f1c2a9e", false},
      {"blob:kavro://localhost.example.com/5f1c", false},
      {"kavro://localhost/index.html", false},
      {"https://example.com/setup.sh", false},
      {"data:application/json,{}", false},
  };
  for (const auto& c : addresses) EXPECT_EQ(is_app_object_address(c.address), c.taken) << c.address;
}

TEST(DownloadSave, PlacesAPrivateCopyThatReplacesAFileOrALinkAndLeavesItWhenTheSourceIsGone) {
  testing::TempDir dir;
  const fs::path from = dir.path() / "arrived";
  testing::write_file(from, R"({"flow": 1})");

  // A new file, and a file that was there readable by everyone: both end private and whole.
  const fs::path fresh = dir.path() / "kavro-flow.json";
  ASSERT_TRUE(place_saved_download(from, fresh));
  EXPECT_EQ(testing::read_file(fresh), R"({"flow": 1})");
  EXPECT_EQ(mode_of(fresh), 0600u);
  const fs::path old = dir.path() / "viejo.json";
  testing::write_file(old, "un contenido anterior más largo");
  fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(place_saved_download(from, old));
  EXPECT_EQ(testing::read_file(old), R"({"flow": 1})");
  EXPECT_EQ(mode_of(old), 0600u);

  // A link at the chosen name is replaced by the file; what it pointed to stays as it was.
  const fs::path target = dir.path() / "destino.txt";
  testing::write_file(target, "intacto");
  const fs::path link = dir.path() / "enlace.json";
  fs::create_symlink(target, link);
  ASSERT_TRUE(place_saved_download(from, link));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(testing::read_file(link), R"({"flow": 1})");
  EXPECT_EQ(testing::read_file(target), "intacto");

  // Nothing to copy: the chosen file keeps its content and no stray file is left.
  EXPECT_FALSE(place_saved_download(dir.path() / "missing", old));
  EXPECT_EQ(testing::read_file(old), R"({"flow": 1})");
  EXPECT_FALSE(place_saved_download(from, dir.path() / "no-such-folder" / "x.json"));
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "a partial copy was left: " << entry.path();
  }
}

}  // namespace
}  // namespace kavro::shell
