// Saving in the real window under Xvfb, at 1024 x 700 and 1600 x 1000, after a save cut short: a
// folder left under the history's pending name no longer stops the chats from being saved (the
// start moves it aside), and a report saved under a name the system cannot take is told as a
// name, in the person's words, in the side panel.
#include "e2e/window_scene.hpp"
#include "e2e/report_chat.hpp"
#include "peers/cloud_fake.hpp"
#include "support/temp_dir.hpp"
#include "support/stored_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kSaveHelpers = R"js(
  const button = (scope, text) => [...scope.querySelectorAll("button")].find((node) => node.textContent.trim() === text);
  const titled = (text) => document.querySelector(`button[title="${text}"]`);
  const twoFrames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
)js";

const std::string kSavedReport = "# Informe anual\n\nEl proceso tiene dos pasos.\n\nFin del informe.\n";

class SaveLeftoversWindowTest : public WindowSceneTest {
 protected:
  TempDir out_dir_;
  peers::CloudFake fake_{vertex::configured_identity().principal};
};

TEST_F(SaveLeftoversWindowTest, AFolderLeftByASaveCutShortNoLongerStopsTheChatsFromBeingSaved) {
  seed_store({report_chat(kSavedReport)});
  const fs::path folder = home_.path() / ".kavro/private-r8";
  fs::create_directories(folder / "gateway-r7.pending" / "inside");
  write_file(folder / "gateway-r7.pending" / "inside" / "note.txt", "kept");
  // A name with a NUL, one for each window size: not a name the system can create.
  const std::string cut = (fs::canonical(out_dir_.path()) / "informe").string() + std::string("\0x.md", 5);
  AppProcess app(x_.display(), home_.path(), {},
                 environment(json{{"pick", {cut, cut}}}, fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  auto put_aside = app.script(std::string(kWaitForPage) + kPutTourAside + "await putTourAside(); return true;", 60s);
  ASSERT_TRUE(put_aside && put_aside->contains("ok")) << (put_aside ? put_aside->dump() : "no answer");

  const std::vector<std::pair<int, int>> sizes{{1024, 700}, {1600, 1000}};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto [width, height] = sizes[i];
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    auto window = find_window(x_.display(), "KAVRO");
    ASSERT_TRUE(window);
    ASSERT_TRUE(resize_window(x_.display(), *window, width, height));

    // The report's "Guardar como…" under that name, in the side panel.
    auto saved = app.script(std::string(kWaitForPage) + kSaveHelpers + "await until(() => innerWidth === " +
                                std::to_string(width) + " && innerHeight === " + std::to_string(height) +
                                ", 'the new size');" + R"js(
      const informes = [...document.querySelectorAll(".conversation-select")].find((b) => b.textContent.includes("Informes"));
      informes.click();
      await until(() => document.querySelector(".artifact-card .artifact-toggle"), "the report's card");
      for (let i = 0; i < 2 && !button(document, "Guardar como…"); ++i) {
        document.querySelector(".artifact-card .artifact-toggle").click();
        await twoFrames();
      }
      await until(() => button(document, "Guardar como…"), "the report's tab");
      button(document, "Guardar como…").click();
      await until(() => document.querySelector(".resource-notice[role=status]"), "the notice");
      const notice = document.querySelector(".resource-notice[role=status]");
      notice.scrollIntoView({block: "nearest"});
      await twoFrames();
      const box = notice.getBoundingClientRect();
      return {text: notice.querySelector("span").textContent, shown: box.width > 0 && box.right <= innerWidth && box.bottom <= innerHeight};
    )js", 60s);
    ASSERT_TRUE(saved && saved->contains("ok")) << (saved ? saved->dump() : "no answer");
    EXPECT_EQ((*saved)["ok"], (json{{"text", "Nombre inválido"}, {"shown", true}}));
    screenshot("save-leftovers-name-" + std::to_string(width) + ".png");

    // The panel closed, a new chat from its button: saved, and listed.
    auto created = app.script(std::string(kWaitForPage) + kSaveHelpers + R"js(
      titled("Ocultar panel").click();
      await until(() => !document.querySelector(".resource-panel"), "the panel closed");
      const invoke = window.__KAVRO_IPC__.invoke;
      const stored = async () => (await invoke("vertex_snapshot", {})).conversations.length;
      const before = await stored();
      document.querySelector("button.new-chat").click();
      let after = before;
      for (const started = Date.now(); after === before && !document.querySelector("[role=alert]") && Date.now() - started < 60000;) {
        await new Promise((resolve) => setTimeout(resolve, 20));
        after = await stored();
      }
      await until(() => document.querySelector(".conversation-heading")?.textContent.includes("Nueva conversación"), "the new chat shown");
      await twoFrames();
      return {added: after - before, alert: document.querySelector("[role=alert]")?.textContent ?? ""};
    )js", 70s);
    ASSERT_TRUE(created && created->contains("ok")) << (created ? created->dump() : "no answer");
    EXPECT_EQ((*created)["ok"], (json{{"added", 1}, {"alert", ""}}));
    screenshot("save-leftovers-new-chat-" + std::to_string(width) + ".png");
  }

  // Both new chats are in the stored history; the folder was moved aside whole.
  const json stored = json::parse(kavro::testing::read_store_file(folder / "gateway-r7.json"));
  EXPECT_EQ(stored["conversations"].size(), 3u) << stored.dump().substr(0, 400);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "gateway-r7.pending")));
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("gateway-r7.pending.leftover-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside.front() / "inside" / "note.txt"), "kept");
  EXPECT_TRUE(fs::is_empty(out_dir_.path()));
}

}  // namespace
}  // namespace kavro::testing
