// vertex_media_read and vertex_media_save through the real command host, as the chat page calls
// them: the stored bytes back as {data, mime}, a save where the scripted dialog points, a
// cancelled save, and bad ids answered with their texts while nothing is written.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "host/host_client.hpp"
#include "support/temp_dir.hpp"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::host_request;
using testing::HostOptions;
using testing::HostSession;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) paths.push_back(fs::relative(entry.path(), root).string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

json media_call(const std::string& id, const std::string& command, const std::string& chat, const std::string& media) {
  return host_request(id, command, {{"id", chat}, {"media", media}});
}

TEST(MediaCommandsHostTest, ReadAndSaveStoredItems) {
  TempDir home;
  TempDir out;
  const fs::path destination = out.path() / "elegida.png";
  HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
  options.environment["KAVRO_TEST_SEAMS"] = json{{"pick", {destination.string()}}}.dump();
  HostSession host(options);

  // The first read makes the chat's folder; the item is not there yet.
  EXPECT_EQ(host.call(media_call("gone", "vertex_media_read", "chat-1", "media-1-0"))["error"],
            "El archivo ya no está disponible");
  const fs::path media = home.path() / ".kavro" / "private-r8" / "media";
  ASSERT_TRUE(fs::is_directory(media / "chat-1"));
  const std::string png("\x89PNG\r\n\x1a\n-png", 12);
  write_file(media / "chat-1" / "media-1-0.png", png);
  write_file(media / "chat-1" / "media-1-0.jpg", "jpeg bytes");
  write_file(media / "chat-1" / "media-1-1.mp4", "mp4 bytes");

  EXPECT_EQ(host.call_text(media_call("png", "vertex_media_read", "chat-1", "media-1-0")),
            R"({"id":"png","ok":{"data":")" + common::base64_encode(png) + R"(","mime":"image/png"}})");
  const json video = host.call(media_call("mp4", "vertex_media_read", "chat-1", "media-1-1"));
  EXPECT_EQ(video["ok"]["mime"], "video/mp4");
  EXPECT_EQ(common::base64_decode_strict(video["ok"]["data"].get<std::string>()), "mp4 bytes");

  const json saved = host.call(media_call("save", "vertex_media_save", "chat-1", "media-1-0"));
  EXPECT_EQ(saved, json({{"id", "save"}, {"ok", {{"path", destination.string()}, {"status", "SAVED"}}}}));
  EXPECT_EQ(read_file(destination), png);
  // No answer left in the scripted dialog: the person cancels.
  EXPECT_EQ(host.call(media_call("cancel", "vertex_media_save", "chat-1", "media-1-1"))["error"], "Guardado cancelado");

  // Bad ids: their texts, and nothing made or changed in the store.
  const auto before = tree(media);
  struct Case {
    std::string command;
    std::string chat;
    std::string media;
    std::string error;
  };
  const std::vector<Case> cases{
      {"vertex_media_read", "chat-1", "Media-1", "Archivo inválido"},
      {"vertex_media_read", "chat-1", "media_1", "Archivo inválido"},
      {"vertex_media_read", "a/b", "media-1-0", "Chat inválido"},
      {"vertex_media_read", ".", "media-1-0", "Chat inválido"},
      {"vertex_media_read", "..", "media-1-0", "Chat inválido"},
      {"vertex_media_save", "chat-1", "Media-1", "Archivo inválido"},
      {"vertex_media_save", "..", "media-1-0", "Chat inválido"},
      {"vertex_media_save", ".", "media-1-0", "Chat inválido"},
      {"vertex_media_save", "a/b", "media-1-0", "Chat inválido"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const json answer = host.call(media_call("bad-" + std::to_string(i), c.command, c.chat, c.media));
    EXPECT_EQ(answer["error"], c.error) << c.command << " " << c.chat << " " << c.media;
  }
  EXPECT_EQ(tree(media), before);
  EXPECT_EQ(tree(out.path()), std::vector<std::string>{"elegida.png"});
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace kavro
