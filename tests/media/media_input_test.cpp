// The one way the media operations open their input: a link, a folder, a pipe, a missing file or
// a path out of the authorised folder is refused before any tool runs, each operation answering
// with its own codes; and the folders above an input are pinned with the media codes.
#include <sys/stat.h>

#include <atomic>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "media/file_pins.hpp"
#include "media/frame_sampling.hpp"
#include "media/image_preparation.hpp"
#include "media/mastering.hpp"
#include "media/probe.hpp"
#include "support/temp_dir.hpp"

namespace kavro::media {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Four media operations are run against the same list of bad inputs, and each must answer with the
// expected code and leave no new file. The fixture builds a root with one real file and a sibling
// folder outside it, so that links and paths can lead out of the root to a file that does exist.
// The second test calls pin_directory_chain directly, first on paths it must refuse and then on a
// good one, whose held descriptor is compared with the folder on disk.
class MediaInputTest : public ::testing::Test {
 protected:
  // The root is a folder inside the temporary one, which leaves room beside it for outside,
  // reached by ../outside.
  MediaInputTest() : root_(fs::canonical(folder_.path()) / "root") {
    fs::create_directories(root_ / "audio");
    fs::create_directories(folder_.path() / "outside");
    ::kavro::testing::write_file(root_ / "audio" / "take.wav", "RIFF");
    ::kavro::testing::write_file(folder_.path() / "outside" / "take.wav", "RIFF");
  }
  ::kavro::testing::TempDir folder_;
  fs::path root_;
  std::atomic<bool> cancel_{false};
};

TEST_F(MediaInputTest, EachOperationRefusesWhatIsNoRegularFileInsideItsFolderWithItsOwnCodes) {
  fs::create_symlink(root_ / "audio" / "take.wav", root_ / "audio" / "link.wav");
  // This link leads out of the root while the one before stays inside; both must be refused alike.
  fs::create_symlink(folder_.path() / "outside" / "take.wav", root_ / "audio" / "away.wav");
  fs::create_directory_symlink(folder_.path() / "outside", root_ / "linked");
  fs::create_directory(root_ / "audio" / "folder.wav");
  ASSERT_EQ(::mkfifo((root_ / "audio" / "pipe.wav").c_str(), 0600), 0);

  using Operation = std::function<std::expected<json, std::string>(const std::string& relative)>;
  const std::string root = root_.string();
  // The cases here are refused before a digest matters, so any text of the right length will do.
  const std::string any_digest(64, '0');
  struct Named {
    const char* name;
    bool image;  // image preparation answers with its own codes
    Operation run;
  };
  // Wrapping the calls in one signature lets a single loop run them all. The lambdas hold
  // references to the test's locals, so they must not outlive it.
  const Named operations[] = {
      {"probe", false,
       [&](const std::string& relative) {
         return probe_media(root, relative, "audio_analysis", cancel_, std::nullopt);
       }},
      {"frames", false,
       [&](const std::string& relative) { return extract_video_frames(root, relative, cancel_, any_digest); }},
      {"master", false,
       [&](const std::string& relative) { return master_audio(root, relative, "audio/new.wav", "", cancel_); }},
      {"image", true,
       [&](const std::string& relative) { return normalize_image_for_model(root, relative, cancel_, any_digest); }},
  };
  struct Case {
    std::string relative;
    std::string media_code;
    std::string image_code;
  };
  // The two columns differ only for the folder and the pipe, where image preparation has its own
  // size code. A missing file gets the same code as a link. The last path is absolute and names an
  // existing file, but is still refused.
  const Case cases[] = {
      {"audio/link.wav", "LINK_DENIED", "LINK_DENIED"},
      {"audio/away.wav", "LINK_DENIED", "LINK_DENIED"},
      {"linked/take.wav", "LINK_DENIED", "LINK_DENIED"},
      {"audio/folder.wav", "MEDIA_REGULAR_FILE_SIZE_DENIED_MAX_500000000", "IMAGE_SOURCE_SIZE_DENIED"},
      // Refused at once, never waited on for a writer.
      {"audio/pipe.wav", "MEDIA_REGULAR_FILE_SIZE_DENIED_MAX_500000000", "IMAGE_SOURCE_SIZE_DENIED"},
      {"audio/missing.wav", "LINK_DENIED", "LINK_DENIED"},
      {"../outside/take.wav", "PATH_DENIED", "PATH_DENIED"},
      {(folder_.path() / "outside" / "take.wav").string(), "PATH_DENIED", "PATH_DENIED"},
  };
  for (const Named& operation : operations) {
    for (const Case& c : cases) {
      auto result = operation.run(c.relative);
      EXPECT_EQ(result ? "result" : result.error(), operation.image ? c.image_code : c.media_code)
          << operation.name << " " << c.relative;
    }
  }
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    // symlink_status looks at the link itself, so link.wav and away.wav are not counted, and the
    // iterator does not enter the linked folder by default. That leaves take.wav; a stray
    // audio/new.wav would make it 2.
    files += fs::is_regular_file(entry.symlink_status()) ? 1 : 0;
  }
  EXPECT_EQ(files, 1u) << "a refusal writes nothing";
}

TEST_F(MediaInputTest, TheFoldersAboveAnInputArePinnedOrRefusedWithTheMediaCodes) {
  fs::create_directory_symlink(root_ / "audio", root_ / "shortcut");
  struct Case {
    fs::path file;
    std::string code;
  };
  // The path with .. begins with the root's own text but leaves it, so comparing prefixes alone
  // would not be enough. A missing folder shares the code of a linked one, while a regular file in
  // a folder's place fails at the pin.
  const Case cases[] = {
      {"/", "MEDIA_PARENT_UNAVAILABLE"},
      {folder_.path() / "outside" / "take.wav", "MEDIA_SCOPE_DENIED"},
      {root_ / ".." / "outside" / "take.wav", "MEDIA_SCOPE_DENIED"},
      {root_ / "shortcut" / "take.wav", "MEDIA_DIRECTORY_LINK_DENIED"},
      {root_ / "gone" / "take.wav", "MEDIA_DIRECTORY_LINK_DENIED"},
      {root_ / "audio" / "take.wav" / "inner.wav", "MEDIA_DIRECTORY_PIN_FAILED"},
  };
  for (const Case& c : cases) {
    auto pins = pin_directory_chain(root_.string(), c.file.string());
    EXPECT_EQ(pins ? "pinned" : pins.error(), c.code) << c.file;
  }
  auto pins = pin_directory_chain(root_.string(), (root_ / "audio" / "take.wav").string());
  ASSERT_TRUE(pins.has_value()) << pins.error();
  // For root/audio/take.wav two folders are held, and the last is audio, the file's direct parent.
  ASSERT_EQ(pins->size(), 2u);
  struct stat held {};
  struct stat named {};
  // fstat asks the held descriptor and stat asks the path; equal inode numbers show that the pin
  // is on the folder the path names.
  ASSERT_EQ(::fstat(pins->back().get(), &held), 0);
  ASSERT_EQ(::stat((root_ / "audio").c_str(), &named), 0);
  EXPECT_EQ(held.st_ino, named.st_ino);
}

}  // namespace
}  // namespace kavro::media
