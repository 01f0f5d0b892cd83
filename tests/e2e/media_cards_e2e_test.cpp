// The generated-media cards of a chat in the real window under Xvfb: a stored picture shown from
// the store through vertex_media_read, saved where the scripted save dialog points, a cancelled
// save that leaves no note, and an item gone from the store shown with its sentence.
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <thread>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// A 160×90 checkerboard PNG.
constexpr const char* kPicture =
    "iVBORw0KGgoAAAANSUhEUgAAAKAAAABaCAIAAACwpMoFAAAA+0lEQVR42u3bMQ0AIAxFwSphRiISKwcJKIChA0NzCftL/o0NMVaW385Zfrp/"
    "umFowIYGbGjAgAHrAtYFrAsYsKEBGxqwoQHrAtYFrHsHNlbvLmDAhgZsaMCAAesC1gWsCxiwoQEbGrChAesC1gWs+wA2loO/oQEbGjBgwLqA"
    "dQHrAgZsaMCGBmxowLqAdQHrAva70FgO/oYGbGjAgAHrAtYFrAsYsKEBGxqwoQHrAtYFrAvY70JjOfgbGrChAesC1gWsCxiwoQEbGrChAQMG"
    "rAtYF7AuYL8LjeXgb2jAhgasC1gXsC5gwIYGbGjAhgYMGLAuYF3AgA3dunsAHK41FrQfhz0AAAAASUVORK5CYII=";

// Gathers six bits per character in `value` and writes a byte as soon as eight are waiting. `bits`
// is the number of waiting bits minus eight: it starts at -8, four characters take it to -2, 4, 2
// and 0, and the last three of them write a byte, so four characters give three bytes.
std::string decode_base64(std::string_view text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = -8;
  for (char c : text) {
    const auto index = kAlphabet.find(c);
    // The padding sign "=" is not in the alphabet, so it ends the decoding, as would a line break
    // or a space inside the text.
    if (index == std::string::npos) break;
    // Bits already written are left in the upper part of `value` and fall off the top as it
    // shifts; the mask below keeps them out of the bytes. This needs an unsigned type, whose
    // overflow is defined.
    value = (value << 6) | static_cast<unsigned>(index);
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

json media_item(const std::string& id, const std::string& prompt) {
  return json{{"id", id}, {"kind", "image"}, {"mime", "image/png"}, {"prompt", prompt},
              {"meta", {{"aspect_ratio", "16:9"}, {"model", "m"}}}};
}

// The display and both folders are members, so they are made before SetUp and outlive the
// AppProcess that a test holds as a local. Each test gets its own set.
class MediaCardsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start"; }

  void screenshot(const std::string& name) { EXPECT_TRUE(save_screenshot(x_.display(), artifact_folder() / name)) << name; }

  XvfbServer x_;
  TempDir home_;
  TempDir out_;
};

// The store is written by hand before the app starts: one answer with two media items, of which
// just the first has a file on disk. The same script then sees a shown picture and a missing one.
TEST_F(MediaCardsWindowTest, AStoredPictureIsShownAndSavedWhereThePersonChooses) {
  const fs::path store_folder = home_.path() / ".kavro/private-r8";
  const std::string picture = decode_base64(kPicture);
  fs::create_directories(store_folder / "media" / "chat-m");
  // The file is found by the chat's id as its folder and the item's id as its name. No file is
  // written for the item ending in "-1", and that makes it the one gone from the store.
  write_file(store_folder / "media" / "chat-m" / "media-1760000000000-0.png", picture);

  vertex::Data store = vertex::default_data(vertex::configured_identity());
  store.consent = true;
  records::Conversation chat;
  chat.id = "chat-m";
  chat.name = "Faros";
  chat.messages.emplace_back(json{{"role", "user"}, {"content", "Dibuja un faro"}});
  json answer{{"role", "assistant"}, {"content", "Aquí tienes el faro."}};
  answer["media"] = {media_item("media-1760000000000-0", "Un faro a cuadros"),
                     media_item("media-1760000000000-1", "Un faro borrado")};
  chat.messages.emplace_back(std::move(answer));
  store.conversations = {chat};
  store.selected = "chat-m";
  write_file(store_folder / "gateway-r7.json", vertex::store_to_json_text(store).value());

  const fs::path chosen = out_.path() / "faro.png";
  // The scripted dialog gets a single path. The first save uses it up, so the second finds no
  // choice left and counts as cancelled.
  AppProcess app(x_.display(), home_.path(), {}, {{"KAVRO_TEST_SEAMS", json{{"pick", {chosen.string()}}}.dump()}});
  ASSERT_TRUE(app.wait_ready(60s));
  // Waits for `naturalWidth` above zero, since an img element exists before its picture is
  // decoded. The label "Guardado" is read before the second click, because the cancel turns it
  // back to "Guardar como…".
  auto shown = app.script(std::string(kWaitForPage) + R"(
    const cards = () => [...document.querySelectorAll(".media-card")];
    await until(() => cards().length === 2 && cards()[0].querySelector("img")?.naturalWidth > 0
        && cards()[1].querySelector(".media-error"), "the two cards");
    const saveButton = () => cards()[0].querySelector("figcaption button");
    saveButton().click();
    await until(() => saveButton().textContent === "Guardado", "the save");
    const saved = saveButton().textContent;
    saveButton().click();  // no choice left in the dialog: the person cancels
    await until(() => saveButton().textContent === "Guardar como…", "the cancel");
    const image = cards()[0].querySelector("img");
    return {size: [image.naturalWidth, image.naturalHeight], alt: image.alt,
            caption: cards()[0].querySelector("figcaption span").textContent,
            gone: cards()[1].querySelector(".media-error").textContent, saved};
  )", 60s);
  ASSERT_TRUE(shown);
  ASSERT_TRUE(shown->contains("ok")) << shown->dump();
  // The size is that of the decoded picture, 160 by 90, while the caption comes from the item's
  // own `aspect_ratio`, which the page is given as text.
  EXPECT_EQ((*shown)["ok"], (json{{"size", {160, 90}},
                                  {"alt", "Un faro a cuadros"},
                                  {"caption", "16:9"},
                                  {"gone", "El archivo ya no está disponible"},
                                  {"saved", "Guardado"}}));
  // Compared byte for byte with what was put in the store, after the cancelled save, so this also
  // shows that the cancel left the first file as it was.
  EXPECT_EQ(read_file(chosen), picture);
  // The first start's welcome and tour are put aside, as a person does, for the screenshot.
  auto dismissed = app.script(std::string(kWaitForPage) + kPutTourAside + R"(
    await putTourAside();
    return true;
  )", 30s);
  ASSERT_TRUE(dismissed && dismissed->contains("ok")) << (dismissed ? dismissed->dump() : "no answer");
  screenshot("chat-media-cards.png");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
