// Save-as of a stored item: what the dialog is asked, the copy where the person chose (a file
// there replaced only by a whole copy), and the answers to a cancel, to a place whose rights
// refuse the user and to a place that fails.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "vertex/media_gen/media_save.hpp"
#include "support/as_user.hpp"
#include "support/temp_dir.hpp"

namespace kavro::vertex::media_gen {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class MediaSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder());
    write_file(folder() / "media-9-3.mp4", "the video");
    write_file(folder() / "media-9-4.webp", "the picture");
  }
  fs::path root() const { return dir_.path() / "private-r8"; }
  fs::path folder() const { return root() / "media" / "chat-1"; }

  // A dialog that records what it was asked and answers `answer`.
  common::SaveDialog dialog(std::optional<std::string> answer) {
    return [this, answer](const common::SaveDialogRequest& request) {
      asked_.push_back(request);
      return answer;
    };
  }

  TempDir dir_;
  std::vector<common::SaveDialogRequest> asked_;
};

TEST_F(MediaSaveTest, ProposesTheNameAndCopiesWhereChosen) {
  const fs::path video = dir_.path() / "clip.mp4";
  const fs::path picture = dir_.path() / "foto.webp";
  write_file(picture, "an older file the person replaces");

  auto saved = media_save_as_dialog(root(), "chat-1", "media-9-3", dialog(video.string()));
  auto replaced = media_save_as_dialog(root(), "chat-1", "media-9-4", dialog(picture.string()));
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_TRUE(replaced) << replaced.error();

  EXPECT_EQ(saved->path, video.string());
  EXPECT_EQ(records::enum_name(saved->status), "SAVED");
  EXPECT_EQ(read_file(video), "the video");
  EXPECT_EQ(read_file(picture), "the picture");
  EXPECT_EQ(testing::permission_bits(video), 0600u);
  ASSERT_EQ(asked_.size(), 2u);
  EXPECT_EQ(asked_[0].title, "KAVRO · Guardar archivo generado");
  EXPECT_EQ(asked_[0].proposed_name, "KAVRO-media-9-3.mp4");
  ASSERT_EQ(asked_[0].filters.size(), 1u);
  EXPECT_EQ(asked_[0].filters[0].name, "Video");
  EXPECT_EQ(asked_[0].filters[0].extension, "mp4");
  EXPECT_EQ(asked_[1].proposed_name, "KAVRO-media-9-4.webp");
  ASSERT_EQ(asked_[1].filters.size(), 1u);
  EXPECT_EQ(asked_[1].filters[0].name, "Imagen");
  // Only the two chosen files beside the store: no copy left half-made.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"clip.mp4", "foto.webp", "private-r8"}));
}

TEST_F(MediaSaveTest, CancelMissingItemsAndFailedPlacesAreTold) {
  const fs::path existing = dir_.path() / "keep.mp4";
  write_file(existing, "kept");
  struct Case {
    std::string media;
    std::optional<std::string> answer;
    std::string error;
  };
  const std::vector<Case> cases{
      {"media-9-3", std::nullopt, "Guardado cancelado"},
      {"media-9-3", (dir_.path() / "no-such-folder" / "x.mp4").string(), "No se pudo guardar en esa ubicación"},
      {"media-9-3", dir_.path().string(), "No se pudo guardar en esa ubicación"},
      {"media-9-5", existing.string(), "El archivo ya no está disponible"},
      {"Media-1", existing.string(), "Archivo inválido"},
  };
  for (const auto& c : cases) {
    auto saved = media_save_as_dialog(root(), "chat-1", c.media, dialog(c.answer));
    ASSERT_FALSE(saved) << c.media;
    EXPECT_EQ(saved.error(), c.error) << c.media;
  }
  EXPECT_EQ(read_file(existing), "kept");
  EXPECT_FALSE(fs::exists(dir_.path() / "no-such-folder"));
  // The dialog opens only for an item that exists.
  EXPECT_EQ(asked_.size(), 3u);
}

TEST_F(MediaSaveTest, AFolderWhoseRightsRefuseTheUserIsNamedAsTheReason) {
  if (!testing::can_act_as_another_user()) GTEST_SKIP() << "needs root to act as an ordinary user";
  constexpr uid_t kUser = testing::kOrdinaryUid;
  // The store and the folder around it belong to the user; two folders of root's do not let it in.
  ASSERT_EQ(::chown(dir_.path().c_str(), kUser, kUser), 0);
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kUser, kUser), 0);
  }
  const fs::path closed = dir_.path() / "cerrada";    // not even to enter
  const fs::path read_only = dir_.path() / "ajena";   // to read, not to write
  fs::create_directory(closed);
  fs::permissions(closed, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory(read_only);
  fs::permissions(read_only, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  struct Case {
    fs::path chosen;
    std::string error;
  };
  const std::vector<Case> cases{
      {closed / "x.mp4", "Sin permiso de escritura en la carpeta elegida"},
      {read_only / "x.mp4", "Sin permiso de escritura en la carpeta elegida"},
      {dir_.path() / "no-such-folder" / "x.mp4", "No se pudo guardar en esa ubicación"},
  };
  for (const auto& c : cases) {
    const std::string error = testing::run_as_user(kUser, [&] {
      auto saved = media_save_as_dialog(root(), "chat-1", "media-9-3", dialog(c.chosen.string()));
      return saved ? std::string("saved") : saved.error();
    });
    EXPECT_EQ(error, c.error) << c.chosen;
  }
  EXPECT_TRUE(fs::is_empty(closed));
  EXPECT_TRUE(fs::is_empty(read_only));
}

}  // namespace
}  // namespace kavro::vertex::media_gen
