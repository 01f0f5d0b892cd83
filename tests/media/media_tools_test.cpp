// Locating the pinned tools: their folder and its ancestors without links, their digests.
#include "media/media_tools.hpp"

#include <atomic>

#include <gtest/gtest.h>

#include "common/digest.hpp"
#include "support/temp_dir.hpp"

namespace kavro::media {
namespace {

namespace fs = std::filesystem;

TEST(LocateMediaTools, TheInstalledToolsMatchTheBuildsDigests) {
  std::atomic<bool> cancel{false};
  auto tools = locate_media_tools(cancel);
  ASSERT_TRUE(tools.has_value()) << tools.error();
  EXPECT_EQ(tools->ffmpeg, "/usr/bin/ffmpeg");
  EXPECT_EQ(tools->ffprobe, "/usr/bin/ffprobe");
  EXPECT_TRUE(tools->ffmpeg_fd.valid());
  EXPECT_FALSE(compiled_tool_identity().version.empty());
  // The same lookup has just succeeded, so the flag alone accounts for the refusal.
  cancel = true;
  EXPECT_EQ(locate_media_tools(cancel).error(), "MEDIA_CANCELLED");
}

TEST(LocateMediaTools, LinksMissingToolsAndOtherDigestsAreRefused) {
  testing::TempDir temp;
  // Links among the ancestors are refused, so a temporary path that itself ran through a link
  // would spoil the good case.
  const fs::path base = fs::canonical(temp.path());
  const std::string ffmpeg = "ffmpeg bytes";
  const std::string ffprobe = "ffprobe bytes";
  const std::string ffmpeg_digest = common::sha256_hex(ffmpeg);
  const std::string ffprobe_digest = common::sha256_hex(ffprobe);
  // ffprobe gets the same bytes in each folder, so a mismatch can only come from ffmpeg.
  auto folder_with = [&](const std::string& name, const std::string& ffmpeg_bytes) {
    fs::create_directories(base / name);
    testing::write_file(base / name / "ffmpeg", ffmpeg_bytes);
    testing::write_file(base / name / "ffprobe", ffprobe);
    return (base / name).string();
  };
  const std::string good = folder_with("good", ffmpeg);
  const std::string changed = folder_with("changed", "ffmpeg bytes, upgraded");
  fs::create_directories(base / "real" / "bin");
  testing::write_file(base / "real" / "bin" / "ffmpeg", ffmpeg);
  testing::write_file(base / "real" / "bin" / "ffprobe", ffprobe);
  // The bin folder and its tools are genuine and match; only the path through linked is at fault.
  fs::create_directory_symlink(base / "real", base / "linked");
  const std::string folder_tool = folder_with("folder-tool", ffmpeg);
  fs::remove(fs::path(folder_tool) / "ffmpeg");
  // A directory in the tool's place is reported as a digest mismatch, not as a link.
  fs::create_directory(fs::path(folder_tool) / "ffmpeg");
  const std::string linked_tool = folder_with("linked-tool", ffmpeg);
  fs::remove(fs::path(linked_tool) / "ffmpeg");
  // The target holds the right bytes, so this is refused for being a link and not for its content.
  fs::create_symlink(fs::path(good) / "ffmpeg", fs::path(linked_tool) / "ffmpeg");

  struct Case {
    std::string folder;
    std::string expected;
  };
  const Case cases[] = {
      {good, ""},
      {changed, "BLOCKED_MEDIA_TOOL_HASH_MISMATCH"},
      {(base / "missing").string(), "BLOCKED_MEDIA_TOOL_LINK"},
      {(base / "linked" / "bin").string(), "BLOCKED_MEDIA_TOOL_LINK"},  // an ancestor is a link
      {folder_tool, "BLOCKED_MEDIA_TOOL_HASH_MISMATCH"},
      {linked_tool, "BLOCKED_MEDIA_TOOL_LINK"},
  };
  std::atomic<bool> cancel{false};
  for (const Case& c : cases) {
    const PinnedIdentity identity{c.folder, ffmpeg_digest, ffprobe_digest, "test"};
    auto tools = locate_media_tools_of(identity, cancel);
    // An empty string stands for success, which only the good folder expects.
    EXPECT_EQ(tools ? "" : tools.error(), c.expected) << c.folder;
  }
}

}  // namespace
}  // namespace kavro::media
