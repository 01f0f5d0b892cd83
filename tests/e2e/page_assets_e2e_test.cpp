// The page's own images and characters in the real window, on a machine with only the fonts that
// scripts/setup installs: the favicons the page head names, the brand images, and a glyph for
// every character the interface draws in every font stack of its style sheet.
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Runs the application against a virtual X display and a temporary home, and lets page scripts
// gather facts that the C++ side then compares with expected JSON. Each test starts its own
// process, waits for it to be ready, then sends one script that opens with this wait, because the
// page's elements and styles are only worth reading once the body carries its ready mark. What the
// script returns arrives under "ok". For the glyph test, the characters are first gathered from
// the source tree on disk and spliced into the script as a literal.
constexpr const char* kWaitForPage = R"(
  await new Promise((resolve) => {
    const check = () => (document.body && document.body.dataset.ready === "true") ? resolve() : setTimeout(check, 20);
    check();
  });
)";

// Every character (as its UTF-8 text) in the interface's sources that the page may draw: the
// files below ui/src other than tests and test helpers.
json characters_of_the_interface() {
  // Matches a testing/ directory at any depth, test-setup.ts, and names ending in .test.ts,
  // .test.tsx, .test-d.ts or .test-d.tsx. So "chat/testing/fake.ts" is skipped, while "latest.ts"
  // is kept because no dot stands before its "test".
  static const std::regex not_drawn(R"((^|/)(testing/|test-setup\.ts$)|\.test(-d)?\.tsx?$)");
  const fs::path sources = KAVRO_UI_SOURCES;
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(sources)) {
    if (!entry.is_regular_file()) continue;
    // The path is taken relative to the sources so that a directory above them named "testing"
    // cannot exclude everything; the generic form gives the forward slashes the pattern expects.
    if (std::regex_search(fs::relative(entry.path(), sources).generic_string(), not_drawn)) continue;
    const std::string text = read_file(entry.path());
    // Cuts the text into UTF-8 code points: a byte of the form 10xxxxxx continues the one before
    // it. For "é" (C3 A9), A9 & C0 is 80, so both bytes stay together. Starting `end` at `at + 1`
    // guarantees progress even on a stray continuation byte.
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = at + 1;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      found.insert(text.substr(at, end - at));
      at = end;
    }
  }
  // The set becomes a sorted JSON array without duplicates, so each character is drawn once per
  // font stack however often the sources use it.
  return json(found);
}

// A fresh display and home for each test. The process is a local of the test body, so it is
// destroyed before the display and home it uses.
class PageAssetsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no application is started without a
  // display.
  void SetUp() override { ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start"; }
  XvfbServer x_;
  TempDir home_;
};

TEST_F(PageAssetsTest, ThePageHeadNamesBothFaviconsAndTheBrandImagesAreDrawn) {
  AppProcess app(x_.display(), home_.path());
  ASSERT_TRUE(app.wait_ready(60s));
  // `loaded` resolves on an error as well as on a load, so a broken image gives a result without a
  // width instead of leaving the script waiting. `probe` keeps every fourth byte of the RGBA data,
  // the alpha, to look for fully clear and fully opaque pixels.
  auto result = app.script(std::string(kWaitForPage) + R"(
    const loaded = (img) => new Promise((resolve) => {
      if (img.complete) { resolve(); return; }
      img.addEventListener("load", resolve, {once: true});
      img.addEventListener("error", resolve, {once: true});
    });
    // An image of the application origin: its size, and whether it has clear and opaque pixels.
    const probe = async (source) => {
      const img = new Image();
      img.src = source;
      await loaded(img);
      if (!img.naturalWidth) return {source, loaded: false};
      const canvas = document.createElement("canvas");
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const context = canvas.getContext("2d");
      context.drawImage(img, 0, 0);
      const alphas = context.getImageData(0, 0, canvas.width, canvas.height).data.filter((_, i) => i % 4 === 3);
      return {width: img.naturalWidth, height: img.naturalHeight,
              clear: alphas.includes(0), opaque: alphas.includes(255)};
    };
    const brand = async (selector) => {
      const img = document.querySelector(selector);
      if (!img) return null;
      await loaded(img);
      return {alt: img.alt, png: new URL(img.src).pathname === "/assets/kavro-horizontal-dark.png",
              width: img.naturalWidth, height: img.naturalHeight};
    };
    return {
      icons: [...document.head.querySelectorAll("link[rel=icon]")].map((link) =>
          [link.getAttribute("href"), link.getAttribute("type"), link.getAttribute("sizes")]),
      png: await probe("/favicon.png"),
      svg: (await probe("/favicon.svg")).width > 0,
      sidebar: await brand(".sidebar-brand"),
      welcome: await brand(".welcome-brand"),
    };
  )");
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->contains("ok")) << result->dump();
  // The natural size is that of the image file, whatever size the layout gives it. A missing
  // element makes `brand` answer null, which fails the comparison.
  const json brand{{"alt", "KAVRO by TARNOSK"}, {"png", true}, {"width", 589}, {"height", 176}};
  // One comparison covers the whole answer, the order of the icon links included. The null stands
  // for the SVG link's absent `sizes` attribute.
  EXPECT_EQ((*result)["ok"],
            (json{{"icons", {{"/favicon.svg", "image/svg+xml", nullptr}, {"/favicon.png", "image/png", "64x64"}}},
                  // The mark on a transparent ground.
                  {"png", {{"width", 64}, {"height", 64}, {"clear", true}, {"opaque", true}}},
                  {"svg", true},
                  {"sidebar", brand},
                  {"welcome", brand}}));
}

// Each character is drawn on a canvas in each font stack and compared with what the stack draws
// for a private-use code point that no font maps: the same pixels, or none at all for a visible
// character, are the missing-glyph box.
TEST_F(PageAssetsTest, EveryCharacterThePageDrawsHasAGlyphInEveryFontStack) {
  AppProcess app(x_.display(), home_.path());
  ASSERT_TRUE(app.wait_ready(60s));
  // The dumped array is valid JavaScript, so it needs no further quoting. Whitespace and the
  // Unicode "C" categories are left out, having nothing visible to draw. Fonts are loaded before
  // drawing, since a canvas does not wait for them and would use a fallback. The reference box is
  // drawn anew for each stack, because its shape depends on the font.
  auto result = app.script(std::string(kWaitForPage) + "const characters = " + characters_of_the_interface().dump() + ";" + R"(
    // The font stacks that the page's style sheets name, custom properties included; the math
    // renderer's own faces are its business.
    const stacks = new Set();
    const collect = (rules) => {
      for (const rule of rules) {
        if (rule.cssRules) collect(rule.cssRules);
        if (!rule.style || rule instanceof CSSFontFaceRule) continue;
        const values = [rule.style.fontFamily];
        for (const name of rule.style) if (name.startsWith("--") && name.includes("font")) values.push(rule.style.getPropertyValue(name));
        for (const value of values) {
          const stack = value.trim();
          // A keyword such as "inherit" names no font of its own.
          const keyword = /^(inherit|initial|unset|revert|revert-layer)$/.test(stack);
          if (stack && !keyword && !stack.includes("var(") && !stack.includes("KaTeX")) stacks.add(stack);
        }
      }
    };
    for (const sheet of document.styleSheets) collect(sheet.cssRules);

    const canvas = document.createElement("canvas");
    canvas.width = 64;
    canvas.height = 64;
    const context = canvas.getContext("2d", {willReadFrequently: true});
    const draw = (text) => {
      context.clearRect(0, 0, 64, 64);
      context.fillText(text, 12, 44);
      return context.getImageData(0, 0, 64, 64).data;
    };
    const blank = (pixels) => pixels.every((value) => value === 0);
    const same = (a, b) => a.length === b.length && a.every((value, i) => value === b[i]);
    const drawn = characters.filter((character) => !/[\s\p{C}]/u.test(character));
    const missing = [];
    let controls = [];
    for (const stack of stacks) {
      const font = "36px " + stack;
      await document.fonts.load(font, drawn.join(""));
      context.font = font;
      const box = draw("\uE000");
      const lacks = (character) => { const pixels = draw(character); return blank(pixels) || same(pixels, box); };
      // The comparison itself: an unmapped code point of another plane is found missing too.
      if (!lacks("\u{10FFFD}")) controls.push(stack);
      for (const character of drawn) {
        if (lacks(character)) missing.push(stack + " U+" + character.codePointAt(0).toString(16).toUpperCase() + " " + character);
      }
    }
    const glyphFaces = [...document.fonts].filter((face) => face.family.replace(/"/g, "") === "KAVRO Glyphs");
    return {stacks: stacks.size, characters: drawn.length, controls, missing,
            glyphFaces: glyphFaces.length > 0 && glyphFaces.every((face) => face.status === "loaded")};
  )", 60s);
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->contains("ok")) << result->dump();
  const json& found = (*result)["ok"];
  // Without a lower bound here and on the characters, an empty collection would leave `missing`
  // empty and the test would pass having compared nothing.
  EXPECT_GT(found["stacks"].get<int>(), 3) << found.dump();
  EXPECT_GT(found["characters"].get<int>(), 100) << found.dump();
  // Lists the stacks where U+10FFFD did not look like the box drawn for U+E000; there, an empty
  // `missing` would prove nothing.
  EXPECT_EQ(found["controls"], json::array()) << "the missing-glyph comparison does not tell";
  EXPECT_EQ(found["missing"], json::array());
  // False when no face of that family is declared or when one is not loaded. Checked separately
  // because fonts installed on the machine could supply the same characters and hide the failure.
  EXPECT_TRUE(found["glyphFaces"].get<bool>()) << "the bundled symbol fonts did not load from the application origin";
}

}  // namespace
}  // namespace kavro::testing
