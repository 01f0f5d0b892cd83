// The generated-media store on real folders: names, records, the read-back, the readers' order
// of formats, the refusals of bad ids and formats (nothing made), and links anywhere on the way.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "common/digest.hpp"
#include "vertex/media_gen/media_folder.hpp"
#include "vertex/media_gen/media_store.hpp"
#include "support/temp_dir.hpp"

namespace kavro::vertex::media_gen {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Fixed time put into the ids, so a test can spell out the whole name: the first item stored is
// media-1760000000123-0, the second ends in -1.
constexpr std::uint64_t kNow = 1'760'000'000'123;

// Answers the same instant on each call, which leaves the trailing number as the one thing that
// tells two ids apart.
class PinnedClock final : public common::WallClock {
 public:
  std::uint64_t unix_time_ms() const override { return kNow; }
};

// Every path below `root`, relative, sorted: what a refusal must leave as it was.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> paths;
  // The iterator does not descend into linked folders by default, so a link is listed under its
  // own name without the content behind it.
  for (const auto& entry : fs::recursive_directory_iterator(root)) paths.push_back(fs::relative(entry.path(), root).string());
  // Directory iteration has no fixed order; sorting lets the result be compared with a literal
  // list.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Gives each test a fresh folder, a fresh store state and the fixed clock. The state lives as long
// as the test, so the item number runs on from one store() call to the next.
class MediaStoreTest : public ::testing::Test {
 protected:
  std::expected<json, std::string> store(std::string_view chat, std::string_view bytes, std::string_view mime,
                                         std::string_view prompt = "un faro") {
    // The prompt and the small meta object are filler for most tests; the meta must come back
    // unchanged inside the record.
    return store_generated_media(state_, clock_, root(), chat, prompt, bytes, mime, json{{"model", "m"}});
  }
  // One level below the temporary folder, which leaves room beside it for the folders and links
  // that the link test needs outside the root.
  fs::path root() const { return dir_.path() / "private-r8"; }
  // The root exists before the store is called; the "media" folder and the chat folders below it
  // are left for the store to make.
  void SetUp() override { fs::create_directory(root()); }

  TempDir dir_;
  GeneratedMediaState state_;
  PinnedClock clock_;
};

TEST_F(MediaStoreTest, StoresNamedItemsAndReturnsTheirRecords) {
  // The cut is at 600 characters, not bytes: 599 letters and the two-byte ñ make 600 characters in
  // 601 bytes, so the ñ must stay whole and the b must go.
  const std::string prompt = std::string(599, 'a') + "ñb";  // 601 characters
  auto first = store("chat-1", "\x89PNG-bytes", "image/png", prompt);
  auto second = store("chat-1", "video-bytes", "video/mp4");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();

  const std::string first_id = "media-" + std::to_string(kNow) + "-0";
  // Comparing the dumped text pins the exact members as well as their values, and since json
  // objects keep their keys sorted the order written here does not matter. The 10 bytes are the
  // single byte 0x89 and the nine of "PNG-bytes".
  EXPECT_EQ(first->dump(), json({{"bytes", 10},
                                 {"id", first_id},
                                 {"kind", "image"},
                                 {"meta", {{"model", "m"}}},
                                 {"mime", "image/png"},
                                 {"prompt", std::string(599, 'a') + "ñ"},
                                 {"sha256", common::sha256_hex("\x89PNG-bytes")}})
                               .dump());
  EXPECT_EQ((*second)["id"], "media-" + std::to_string(kNow) + "-1");
  EXPECT_EQ((*second)["kind"], "video");

  const fs::path folder = root() / "media" / "chat-1";
  EXPECT_EQ(read_file(folder / (first_id + ".png")), "\x89PNG-bytes");
  EXPECT_EQ(read_file(folder / ("media-" + std::to_string(kNow) + "-1.mp4")), "video-bytes");
  // The item is readable and writable by its owner alone, and both folders made on the way are
  // open to the owner alone.
  EXPECT_EQ(testing::permission_bits(folder / (first_id + ".png")), 0600u);
  EXPECT_EQ(testing::permission_bits(root() / "media"), 0700u);
  EXPECT_EQ(testing::permission_bits(folder), 0700u);

  // The reader is given the id without an extension; it finds the .png by itself and derives the
  // mime from it.
  auto read = read_generated_media_file(root(), "chat-1", first_id);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->mime, "image/png");
  // The reader hands the bytes over as base64, so they are decoded before the comparison; 0x89 on
  // its own is not valid UTF-8 and could not travel as plain text.
  EXPECT_EQ(common::base64_decode_strict(read->data), "\x89PNG-bytes");
}

TEST_F(MediaStoreTest, RefusesBadInputAndWritesNothing) {
  struct Case {
    std::string chat;
    std::string bytes;
    std::string mime;
    std::string error;
  };
  // Each row is wrong in one respect and otherwise valid, so the message shows which check refused
  // it. The 101-character chat stands one past the longest name accepted, which is stored at the
  // end of the test.
  const std::vector<Case> cases{
      {"chat-1", "x", "image/jpg", "Formato generado no admitido"},
      {"chat-1", "", "image/png", "Archivo generado fuera de límites"},
      {"a/b", "x", "image/png", "Chat inválido"},
      {".", "x", "image/png", "Chat inválido"},
      {"..", "x", "image/png", "Chat inválido"},
      {"", "x", "image/png", "Chat inválido"},
      {std::string(101, 'c'), "x", "image/png", "Chat inválido"},
      {"chat 1", "x", "image/png", "Chat inválido"},
  };
  for (const auto& c : cases) {
    auto stored = store(c.chat, c.bytes, c.mime);
    ASSERT_FALSE(stored) << c.chat << " " << c.mime;
    EXPECT_EQ(stored.error(), c.error) << c.chat << " " << c.mime;
  }
  // Not even the "media" folder may exist here: the checks on chat, format and size come before
  // anything is made on disk.
  EXPECT_TRUE(tree(root()).empty());
  // Only attempts that reach naming take a number.
  EXPECT_EQ((*store(std::string(100, 'c'), "x", "image/webp"))["id"], "media-" + std::to_string(kNow) + "-0");
}

TEST_F(MediaStoreTest, ReadersCheckIdsAndTryTheFormatsInOrder) {
  // The chat name mixes an underscore and a dot, both allowed inside a name, although "." and ".."
  // alone are refused.
  const fs::path folder = root() / "media" / "chat_1.a";
  fs::create_directories(folder);
  write_file(folder / "media-5-0.jpg", "jpeg");
  write_file(folder / "media-5-0.png", "png");
  write_file(folder / "media-6-0.webp", "webp");
  // The .png name is taken by a folder, so the reader must pass over it and go on to the .mp4
  // instead of failing.
  fs::create_directory(folder / "media-7-0.png");  // a folder is no item
  write_file(folder / "media-7-0.mp4", "mp4");
  struct Case {
    std::string chat;
    std::string media;
    std::string mime_or_error;
    std::string data;
  };
  // An empty data field marks a row that must fail, and the third field then holds the message.
  // "media-" alone has a valid form and is merely not found, while "media-" with 35 digits, 41
  // characters in all, is refused as an id before any lookup.
  const std::vector<Case> cases{
      {"chat_1.a", "media-5-0", "image/png", "png"},
      {"chat_1.a", "media-6-0", "image/webp", "webp"},
      {"chat_1.a", "media-7-0", "video/mp4", "mp4"},
      {"chat_1.a", "media-", "El archivo ya no está disponible", ""},
      {"chat_1.a", "media-8-0", "El archivo ya no está disponible", ""},
      {"chat_1.a", "Media-1", "Archivo inválido", ""},
      {"chat_1.a", "media_1", "Archivo inválido", ""},
      {"chat_1.a", "media-5-0.png", "Archivo inválido", ""},
      {"chat_1.a", "media-" + std::string(35, '1'), "Archivo inválido", ""},
      {"a/b", "media-5-0", "Chat inválido", ""},
      {"..", "media-5-0", "Chat inválido", ""},
  };
  for (const auto& c : cases) {
    auto read = read_generated_media_file(root(), c.chat, c.media);
    if (c.data.empty()) {
      ASSERT_FALSE(read) << c.media;
      EXPECT_EQ(read.error(), c.mime_or_error) << c.media;
    } else {
      ASSERT_TRUE(read) << c.media << ": " << read.error();
      EXPECT_EQ(read->mime, c.mime_or_error);
      EXPECT_EQ(common::base64_decode_strict(read->data), c.data);
    }
  }
}

TEST_F(MediaStoreTest, FoldersAndFilesThatCannotBeUsedAreTold) {
  // A file where the media folder belongs.
  write_file(root() / "media", "not a folder");
  EXPECT_EQ(store("chat-1", "x", "image/png").error(), "No se pudo preparar la carpeta de medios");
  EXPECT_EQ(read_generated_media_file(root(), "chat-1", "media-1-0").error(), "No se pudo preparar la carpeta de medios");
  fs::remove(root() / "media");

  // A folder standing at the name the next item gets.
  fs::create_directories(root() / "media" / "chat-1" / ("media-" + std::to_string(kNow) + "-0.png"));
  // This relies on the failed store above having taken no number: the name tried is still the one
  // ending in -0, where the folder stands.
  EXPECT_EQ(store("chat-1", "x", "image/png").error(), "No se pudo guardar el archivo generado");

  // An item over the bound the interface reads (a sparse file; reading stops past the bound).
  const fs::path large = root() / "media" / "chat-1" / "media-2-0.mp4";
  write_file(large, "");
  // Resizing needs a file that already exists, hence the empty write before it. One byte past the
  // bound is enough to be refused.
  fs::resize_file(large, kMaxMediaBytes + 1);
  EXPECT_EQ(read_generated_media_file(root(), "chat-1", "media-2-0").error(), "Archivo fuera de límites");
}

TEST_F(MediaStoreTest, MakesTheChatFolderAgainWhenItIsGone) {
  auto stored = store("chat-1", "bytes", "image/png");
  ASSERT_TRUE(stored);
  fs::remove_all(root() / "media");
  // Reading prepares the folders just as storing does, so a missing folder is made again and the
  // item is reported as gone, not the folder as unusable.
  auto read = read_generated_media_file(root(), "chat-1", (*stored)["id"].get<std::string>());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "El archivo ya no está disponible");
  EXPECT_TRUE(fs::is_directory(root() / "media" / "chat-1"));
}

TEST_F(MediaStoreTest, LinksAnywhereOnTheWayAreRefused) {
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside / "chat-1");
  write_file(outside / "chat-1" / "media-1-0.png", "outside");
  write_file(outside / "secret.png", "secret");

  // The root itself.
  const fs::path linked_root = dir_.path() / "linked-root";
  fs::create_directory_symlink(root(), linked_root);
  EXPECT_EQ(store_generated_media(state_, clock_, linked_root, "chat-1", "p", "x", "image/png", nullptr).error(),
            "Almacenamiento rechazado");
  // The empty last part gives the path a trailing slash, with which the system resolves the link
  // before looking at it; the root must be recognised as a link in this form too.
  EXPECT_EQ(read_generated_media_file(linked_root / "", "chat-1", "media-1-0").error(), "Almacenamiento rechazado");

  // "media" standing for a folder elsewhere.
  fs::create_directory_symlink(outside, root() / "media");
  // The folder behind the link holds chat-1 with a media-1-0.png, so a reader that followed it
  // would succeed and return "outside".
  EXPECT_EQ(store("chat-1", "x", "image/png").error(), "Almacenamiento rechazado");
  EXPECT_EQ(read_generated_media_file(root(), "chat-1", "media-1-0").error(), "Almacenamiento rechazado");
  // Removing a link takes away the link itself and leaves its target in place.
  fs::remove(root() / "media");

  // The chat's folder.
  fs::create_directory(root() / "media");
  fs::create_directory_symlink(outside / "chat-1", root() / "media" / "chat-2");
  EXPECT_EQ(store("chat-2", "x", "image/png").error(), "Almacenamiento rechazado");
  EXPECT_EQ(read_generated_media_file(root(), "chat-2", "media-1-0").error(), "Almacenamiento rechazado");

  // An item that is a link is no item.
  fs::create_directory(root() / "media" / "chat-3");
  // Here the folders are real and the item alone is a link, so the answer is that nothing is
  // there, not that the storage is refused.
  fs::create_symlink(outside / "secret.png", root() / "media" / "chat-3" / "media-1-0.png");
  EXPECT_EQ(read_generated_media_file(root(), "chat-3", "media-1-0").error(), "El archivo ya no está disponible");

  // The same three entries as at the start: no refused store left a file or folder behind any of
  // the links.
  EXPECT_EQ(tree(outside), (std::vector<std::string>{"chat-1", "chat-1/media-1-0.png", "secret.png"}));
  EXPECT_EQ(read_file(outside / "chat-1" / "media-1-0.png"), "outside");
}

}  // namespace
}  // namespace kavro::vertex::media_gen
