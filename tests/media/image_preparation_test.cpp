// Images made ready for the model from real PNG, JPEG and WebP files.
#include "media/image_preparation.hpp"

#include <atomic>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/digest.hpp"
#include "media/jpeg_frames.hpp"
#include "media_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace kavro::media {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Real images are drawn by ffmpeg into a temporary folder and passed to normalize_image_for_model
// with the digest the caller expects. One test takes the prepared JPEG out of the returned record
// and hashes, sizes and measures it again, so the record is checked against the picture itself.
// The other feeds files that must be turned away and compares the refusal codes. Both go through
// the fixture, whose digest() hashes the file as it stands on disk, so it must be called after the
// file is made.
class ImagePreparationTest : public ::testing::Test {
 protected:
  ImagePreparationTest() : root_(fs::canonical(folder_.path())) {}
  void image(const std::string& name, const std::string& size, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=s=" + size + ":d=1", "-frames:v", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    testing::make_media(root_ / name, args);
  }
  std::string digest(const std::string& name) const {
    return common::sha256_hex(::kavro::testing::read_file(root_ / name));
  }
  ::kavro::testing::TempDir folder_;
  // Declared after folder_, because members are built in declaration order and the constructor
  // reads folder_.path() for it.
  fs::path root_;
  std::atomic<bool> cancel_{false};
};

TEST_F(ImagePreparationTest, ImagesAreFittedIntoA2048Box) {
  image("photo.png", "1000x800");
  image("scan.jpg", "4000x3000");
  // Only the name changes, so this case covers a capital extension over ordinary JPEG bytes.
  fs::rename(root_ / "scan.jpg", root_ / "scan.JPG");
  image("tile.webp", "300x300", {"-c:v", "libwebp"});
  struct Case {
    std::string name;
    int width, height, source_width, source_height;
  };
  // The longer edge becomes 2048, even for small images: 1000x800 is scaled by 2.048, and 800 *
  // 2.048 = 1638.4 gives 1638.
  const Case cases[] = {
      {"photo.png", 2048, 1638, 1000, 800},
      {"scan.JPG", 2048, 1536, 4000, 3000},
      {"tile.webp", 2048, 2048, 300, 300},
  };
  for (const Case& c : cases) {
    auto prepared = normalize_image_for_model(root_.string(), c.name, cancel_, digest(c.name));
    ASSERT_TRUE(prepared.has_value()) << c.name << ": " << prepared.error();
    EXPECT_EQ((*prepared)["width"], c.width) << c.name;
    EXPECT_EQ((*prepared)["height"], c.height) << c.name;
    EXPECT_EQ((*prepared)["source_width"], c.source_width);
    EXPECT_EQ((*prepared)["source_height"], c.source_height);
    EXPECT_EQ((*prepared)["source_sha256"], digest(c.name));
    EXPECT_EQ((*prepared)["original_transferred"], false);
    // The record's sha256 and bytes describe the decoded JPEG, not its base64 text.
    const auto jpeg = common::base64_decode_strict((*prepared)["data"].get<std::string>());
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ((*prepared)["sha256"], common::sha256_hex(*jpeg));
    EXPECT_EQ((*prepared)["bytes"], jpeg->size());
    const auto size = check_jpeg_dimensions(*jpeg, 2048);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, c.width);
  }
}

TEST_F(ImagePreparationTest, RefusalsComeBeforeAnyDecoding) {
  image("real.png", "64x48");
  fs::copy_file(root_ / "real.png", root_ / "png-named.jpg");
  image("anim.gif", "64x48");
  fs::copy_file(root_ / "anim.gif", root_ / "gif-named.png");
  // One pixel over the 16384 edge, but only about 1.6 megapixels, so the edge limit alone is met
  // here.
  image("too-wide.png", "16385x100");
  // 8000 * 6001 = 48,008,000 pixels, just over 48 million with both edges allowed.
  image("too-large.png", "8000x6001");
  fs::copy_file(root_ / "real.png", root_ / "twice.png");
  // The second name gives twice.png a link count of 2; linking a copy leaves real.png with one
  // name for its own case.
  fs::create_hard_link(root_ / "twice.png", root_ / "twice-again.png");
  fs::create_directory(root_ / "folder.png");
  struct Case {
    std::string name;
    std::string digest;
    std::string expected;
  };
  // Digests are correct except for real.png, whose wrong one is the point, and the folder, which
  // has no bytes to hash.
  const Case cases[] = {
      {"png-named.jpg", digest("png-named.jpg"), "IMAGE_SIGNATURE_DENIED"},
      {"anim.gif", digest("anim.gif"), "IMAGE_SIGNATURE_DENIED"},
      {"gif-named.png", digest("gif-named.png"), "IMAGE_SIGNATURE_DENIED"},
      {"real.png", std::string(64, 'f'), "IMAGE_SOURCE_CHANGED"},
      {"too-wide.png", digest("too-wide.png"), "IMAGE_DECODE_LIMIT_48MP_16384PX"},
      {"too-large.png", digest("too-large.png"), "IMAGE_DECODE_LIMIT_48MP_16384PX"},
      {"twice.png", digest("twice.png"), "Archivo con enlaces múltiples bloqueado"},
      {"folder.png", "", "IMAGE_SOURCE_SIZE_DENIED"},
  };
  for (const Case& c : cases) {
    auto prepared = normalize_image_for_model(root_.string(), c.name, cancel_, c.digest);
    EXPECT_EQ(prepared ? "prepared" : prepared.error(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kavro::media
