// The composer in the real window under Xvfb: the files attached to the next message (where the
// focus goes as each is removed with a click or the Enter key, a picture named as the files are, a
// row as tall as its chips) and the box's placeholder during a turn, shown whole.
#include "computer/png_encode.hpp"
#include "e2e/hand_scene.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The page's helpers after kLayoutSettling: the composer's attachments by name, what has the focus told as a person
// would point at it, and a wait until a removal has played out.
constexpr const char* kChips = R"js(
  const chipName = (li) => li.querySelector("img")?.alt ?? li.querySelector(".attachment-name")?.textContent ?? "";
  const chips = () => [...document.querySelectorAll(".attachment-chips li")];
  const names = () => chips().map(chipName);
  const chip = (name) => chips().find((li) => chipName(li) === name);
  const removeOf = (name) => chip(name)?.querySelector(".remove-image, .attachment-chip button");
  const focused = () => {
    const node = document.activeElement;
    if (!node || node === document.body) return "the page's body";
    const label = node.getAttribute("aria-label") || node.textContent.trim();
    const li = node.closest(".attachment-chips li");
    return li ? `${label}: ${chipName(li)}` : label;
  };
  const idle = () => !document.querySelector(".chat-column[aria-busy=true]");
  // Once `name` is gone and the composer takes presses again: the names left and the focus, as soon
  // as it has left the page's body or 30 frames after.
  const removed = async (name) => {
    await until(() => !names().includes(name) && idle(), "the removal of " + name, () => names().join(", "));
    for (let frame = 0; frame < 30 && focused() === "the page's body"; frame += 1) await frames(1);
    return {names: names(), focus: focused()};
  };
  const attach = async (paths) => {
    await window.__KAVRO_IPC__.invoke("intake_pick", {id: "c1", paths});
    await until(() => chips().length === paths.length && idle() && document.querySelector(".attachment-image img")?.naturalWidth > 0,
                "the attachments", () => names().join(", "));
    await frames(2);
  };
)js";

std::string picture_png() {
  std::string rgb;
  for (int i = 0; i < 320 * 200; ++i) rgb += std::string{'\x30', '\x80', '\xc0'};
  return computer::encode_rgb_png(rgb, 320, 200).value();
}

class ComposerWindowTest : public HandSceneTest {
 protected:
  void SetUp() override {
    HandSceneTest::SetUp();
    seed_store({question_and_answer("c1", "Revisión", "¿Qué archivos faltan?", "Adjunta los que tengas.")});
    folder_ = fs::canonical(files_.path());
    write_file(folder_ / "foto-del-plano.png", picture_png());
    for (const char* name : {"informe-trimestral.txt", "datos.csv", "notas.txt", "acta-de-la-reunion.md"}) {
      write_file(folder_ / name, std::string("Contenido de ") + name + "\n");
    }
  }

  void start() {
    app_.emplace(x_.display(), home_.path(), std::vector<std::string>{}, environment(json::object(), fake_.host_map_entries()));
    ASSERT_TRUE(app_->wait_ready(60s));
    page(*app_, "await putTourAside(); return true;");
  }

  json chips(const std::string& body, std::chrono::seconds limit = 90s) {
    return page(*app_, std::string(kLayoutSettling) + kChips + body, limit);
  }

  // The paths of `names` in the files' folder, as a JSON list.
  std::string paths(const std::vector<std::string>& names) {
    json list = json::array();
    for (const auto& name : names) list.push_back((folder_ / name).string());
    return list.dump();
  }

  TempDir files_;
  fs::path folder_;
  std::optional<AppProcess> app_;
};

// One removal: the attachment, how it is removed, and where the focus goes.
struct Removal {
  std::string name;
  bool with_enter;
  std::vector<std::string> left;
  std::string focus;
};

TEST_F(ComposerWindowTest, EachRemovalWithAClickOrEnterPassesTheFocusToTheNextRemoveButtonElseThePreviousElseTheAttachButton) {
  start();
  sized(*app_, 1024, 700);
  chips(fmt::format("await attach({}); return true;", paths({"informe-trimestral.txt", "foto-del-plano.png", "datos.csv", "notas.txt"})));
  const std::vector<Removal> removals{
      {"informe-trimestral.txt", false, {"foto-del-plano.png", "datos.csv", "notas.txt"}, "Quitar imagen: foto-del-plano.png"},
      {"foto-del-plano.png", true, {"datos.csv", "notas.txt"}, "Quitar archivo: datos.csv"},
      {"notas.txt", false, {"datos.csv"}, "Quitar archivo: datos.csv"},
      {"datos.csv", true, {}, "Adjuntar archivos"},
  };
  for (const Removal& removal : removals) {
    SCOPED_TRACE(removal.name + (removal.with_enter ? " with Enter" : " with a click"));
    const std::string which = json(removal.name).dump();
    if (removal.with_enter) {
      // The remove button takes the focus as the keyboard gives it, then Enter.
      chips(fmt::format("const remover = removeOf({}); remover.focus(); await until(() => document.activeElement === remover, 'the focus'); return true;", which));
      const auto window = find_window(x_.display(), "KAVRO");
      ASSERT_TRUE(window);
      ASSERT_TRUE(press_key(x_.display(), *window, "Return"));
    } else {
      press(chips(fmt::format("return await target(removeOf({0}), 'the remove button of ' + {0});", which)));
    }
    const json after = chips(fmt::format("return await removed({});", which));
    EXPECT_EQ(after, (json{{"names", removal.left}, {"focus", removal.focus}}));
  }
  screenshot("composer-attachments-all-removed.png");
  EXPECT_EQ(app_->close_main_window(30s), std::optional<int>(0));
}

// The attachments' row as drawn: each chip's name and box, the picture's name under its thumbnail,
// the rows the chips make and the list's height, and the room the messages keep.
constexpr const char* kChipRows = R"js(
  await settledOn([".attachment-chips", ".messages", ".composer"]);
  const round = (box) => ({top: Math.round(box.top), bottom: Math.round(box.bottom), left: Math.round(box.left), right: Math.round(box.right)});
  const items = chips().map((li) => ({li, box: round(li.getBoundingClientRect())}));
  const rows = [];
  for (const item of items) {
    const row = rows.find((entry) => Math.abs(entry.top - item.box.top) <= 1);
    if (row) row.items.push(item); else rows.push({top: item.box.top, items: [item]});
  }
  const picture = document.querySelector(".attachment-chips .attachment-image");
  const thumb = round(picture.querySelector(".image-thumbnail").getBoundingClientRect());
  const caption = [...picture.querySelectorAll(".attachment-name")].find((node) => node.getClientRects().length > 0);
  const captionBox = caption && round(caption.getBoundingClientRect());
  const list = round(document.querySelector(".attachment-chips").getBoundingClientRect());
  const gap = parseFloat(getComputedStyle(document.querySelector(".attachment-chips")).rowGap) || 0;
  return {
    fileHeights: [...new Set(items.filter((item) => !item.li.classList.contains("attachment-image")).map((item) => item.box.bottom - item.box.top))],
    rows: rows.map((row) => ({height: Math.max(...row.items.map((item) => item.box.bottom)) - row.top,
                              tallest: Math.max(...row.items.map((item) => item.box.bottom - item.box.top))})),
    listHeight: list.bottom - list.top,
    rowsHeight: rows.reduce((sum, row) => sum + Math.max(...row.items.map((item) => item.box.bottom)) - row.top, 0) + gap * (rows.length - 1),
    caption: caption?.textContent ?? null,
    captionUnder: !!captionBox && captionBox.top >= thumb.bottom - 1 && captionBox.left >= thumb.left - 1 && captionBox.right <= thumb.right + 1,
    messages: Math.round(document.querySelector(".messages").getBoundingClientRect().height),
  };
)js";

TEST_F(ComposerWindowTest, APictureIsNamedUnderItsThumbnailAndTheChipsKeepTheirHeight) {
  start();
  chips(fmt::format("await attach({}); return true;",
                    paths({"informe-trimestral.txt", "foto-del-plano.png", "datos.csv", "notas.txt", "acta-de-la-reunion.md"})));
  for (const WindowSize size : kTriedSizes) {
    SCOPED_TRACE(size.name());
    sized(*app_, size.width, size.height);
    const json rows = chips(kChipRows);
    ASSERT_TRUE(rows.is_object()) << rows.dump();
    EXPECT_EQ(rows["caption"], "foto-del-plano.png") << rows.dump();
    EXPECT_EQ(rows["captionUnder"], true) << rows.dump();
    // The files' chips keep one height, whether or not the picture shares their row; no row is
    // taller than its tallest chip, and the list holds its rows and nothing more.
    EXPECT_EQ(rows["fileHeights"].size(), 1u) << rows.dump();
    for (const json& row : rows["rows"]) EXPECT_EQ(row["height"], row["tallest"]) << rows.dump();
    EXPECT_LE(std::abs(rows["listHeight"].get<double>() - rows["rowsHeight"].get<double>()), 1.0) << rows.dump();
    screenshot("composer-attachments-" + size.name() + ".png");
  }
  EXPECT_EQ(app_->close_main_window(30s), std::optional<int>(0));
}

// The box's placeholder against the same text laid out in the box's width, wrapped: the height the
// text needs, the height the box shows, and the placeholder.
constexpr const char* kPlaceholderFit = R"js(
  await settledOn([".composer", ".composer textarea", ".composer-controls"]);
  const box = document.querySelector(".composer textarea");
  const style = getComputedStyle(box);
  const probe = document.createElement("div");
  Object.assign(probe.style, {position: "absolute", visibility: "hidden", whiteSpace: "pre-wrap", overflowWrap: "break-word",
    width: `${box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)}px`, font: style.font,
    lineHeight: style.lineHeight, letterSpacing: style.letterSpacing});
  probe.textContent = box.placeholder;
  document.body.append(probe);
  const needed = Math.round(probe.getBoundingClientRect().height);
  probe.remove();
  const shown = Math.round(box.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom));
  return {needed, shown, lines: Math.round(needed / parseFloat(style.lineHeight)), placeholder: box.placeholder};
)js";

TEST_F(ComposerWindowTest, DuringATurnThePlaceholderIsShownWholeWrappedAsTheBoxNeeds) {
  fake_.peer().enqueue("generate", peers::delayed(peers::model_stream({peers::model_chunk({peers::text_part("Listo.")}, "STOP", 20)}), 120s));
  start();
  page(*app_, R"js(
    const box = await until(() => document.querySelector(".composer textarea:not([disabled])"), "the composer");
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, "Revisa el informe del trimestre");
    box.dispatchEvent(new Event("input", {bubbles: true}));
    box.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true, cancelable: true}));
    await until(() => box.placeholder.startsWith("Escribe otro mensaje") && box.value === "", "the turn");
    return true;
  )js");
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1024, 700}, {1280, 800}, {1600, 1000}}) {
    const std::string size = fmt::format("{}x{}", width, height);
    SCOPED_TRACE(size);
    sized(*app_, width, height);
    const json fit = page(*app_, std::string(kLayoutSettling) + kPlaceholderFit);
    ASSERT_TRUE(fit.is_object()) << fit.dump();
    EXPECT_EQ(fit["placeholder"], "Escribe otro mensaje; KAVRO lo toma en cuenta sin detenerse…");
    EXPECT_GE(fit["shown"].get<int>() + 1, fit["needed"].get<int>()) << fit.dump();
    screenshot("composer-placeholder-during-turn-" + size + ".png");
  }
  EXPECT_EQ(app_->close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
