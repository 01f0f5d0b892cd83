// The older workspace views in the real window: a project made in the workbench, a real folder
// authorised through the folder dialog and a file of it read; the older chat without a connected
// provider leads to the settings and keeps the request typed; a flow drawn from a template.
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"
#include "support/temp_dir.hpp"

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

// The page's helpers after kWaitForPage: `type(element, text)` types as the person does, and
// buttons and folder entries are found by their text.
constexpr const char* kOlderViewsPage = R"(
  const type = (element, text) => {
    const prototype = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(prototype, "value").set.call(element, text);
    element.dispatchEvent(new Event("input", {bubbles: true}));
  };
  const button = (root, text) => [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
  const entry = (root, name) => [...root.querySelectorAll(".folder-entry")].find((b) => b.querySelector("span").textContent.endsWith(" " + name));
)";

// `home_` keeps the app's own data between the seeding start and the test's start. `folder_` lies
// apart from it and stands for a folder of the person's, which the app reaches through the folder
// dialog.
class OlderViewsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start"; }

  // One start that stores the page's values: the tour seen, no start-up animation.
  void seed_page() {
    AppProcess app(x_.display(), home_.path());
    ASSERT_TRUE(app.wait_ready(60s));
    auto seeded = app.script(std::string(kWaitForPage) +
                             R"(localStorage.setItem("kavro-guia-v1", JSON.stringify({done: true}));
                                localStorage.setItem("kavro-appearance-r8", JSON.stringify({intro: false})); return true;)");
    ASSERT_TRUE(seeded && seeded->contains("ok")) << (seeded ? seeded->dump() : "no answer");
    app.send(json{{"id", "close"}, {"close", "main"}});
    ASSERT_EQ(app.wait_exit(15s), std::optional<int>(0));
  }
  void screenshot(const std::string& name) { EXPECT_TRUE(save_screenshot(x_.display(), artifact_folder() / name)) << name; }

  XvfbServer x_;
  TempDir home_;
  TempDir folder_;
};

// One start goes through three views in turn, and the order matters: the older chat is opened from
// the project made in the first step, and the request typed there is looked for in a later script.
TEST_F(OlderViewsWindowTest, AProjectReadsAFileOfAnAuthorisedFolderAndASendWithoutProviderSaysNoneIsSetUp) {
  fs::create_directories(folder_.path() / "notas");
  write_file(folder_.path() / "notas" / "idea.txt", "Primera idea del proyecto\n");
  // Eight bytes with the line break, the size that the folder's listing is expected to show after
  // the name.
  write_file(folder_.path() / "leeme.md", "# Tesis\n");
  seed_page();
  // The path is compared with the one the page shows, so links in it are resolved first; a
  // temporary folder may be reached through one. The folder must exist, or `canonical` throws.
  const std::string folder = fs::canonical(folder_.path()).string();
  // The dialog's one answer is this folder, which is enough for the single press of "Carpeta".
  AppProcess app(x_.display(), home_.path(), {}, {{"KAVRO_TEST_SEAMS", json{{"pick", {folder}}}.dump()}});
  ASSERT_TRUE(app.wait_ready(60s));

  // The project comes first, because the folder card is part of the active project. The top
  // listing is copied to `root` before "notas" is opened, as the listing is then replaced by that
  // directory's. `entry` looks for a space and then the name, so the sign drawn before the name
  // doesn't matter. Opening the project's details is for the screenshot; their text could be read
  // while closed.
  auto read = app.script(std::string(kWaitForPage) + kOlderViewsPage + R"(
    document.querySelector('[data-tour="projects"]').click();
    const view = await until(() => document.querySelector(".workbench-view"), "workbench");
    const card = view.querySelector(".console-card");
    type(card.querySelector("input"), "Tesis");
    type(card.querySelector("textarea"), "Capítulo dos");
    button(card, "Crear").click();
    const active = await until(() => view.querySelector(".active-workspace"), "project");
    const files = active.querySelector(".folder-card");
    button(files, "Carpeta").click();
    await until(() => entry(files, "notas"), "listing");
    const root = [...files.querySelectorAll(".folder-entry")].map((b) => b.textContent);
    entry(files, "notas").click();
    await until(() => entry(files, "idea.txt"), "directory");
    entry(files, "idea.txt").click();
    const preview = await until(() => view.querySelector(".preview-card .file-content"), "file");
    view.querySelector(".project-manage").open = true;
    return {heading: document.querySelector(".page-head h1").textContent, name: active.querySelector("h3").textContent,
            root, place: files.querySelector(".folder-place").textContent, content: preview.textContent,
            project: view.querySelector(".project-list strong").textContent};
  )",
                          60s);
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->contains("ok")) << read->dump();
  // An entry's text joins its parts with no space between them: the name with "Directorio" for a
  // directory, or with the size for a file, so "leeme.md" and 8 give "leeme.md8". The place is the
  // folder's full path followed by the directory opened in it.
  EXPECT_EQ((*read)["ok"], (json{{"heading", "Mis proyectos"},
                                 {"name", "Tesis"},
                                 {"root", {"▸ notasDirectorio", "◇ leeme.md8"}},
                                 {"place", folder + " / notas"},
                                 {"content", "Primera idea del proyecto\n"},
                                 {"project", "Tesis"}}))
      << read->dump();
  screenshot("older-workbench.png");

  // Waits for the sentence about the missing provider before typing, so the send is made when the
  // chat already knows that none is set up. The two frames let the page take in the typed text
  // before the button is pressed. The heading is read before and after the send, and the alert
  // role tells the answer to the send from the sentence shown earlier.
  auto sent = app.script(std::string(kWaitForPage) + kOlderViewsPage + R"(
    button(document.querySelector(".active-workspace"), "Nueva conversación").click();
    const chat = await until(() => document.querySelector("#legacy-chat[open]"), "older chat");
    await until(() => chat.querySelector(".other-provider")?.textContent.startsWith("No hay ningún otro proveedor configurado"), "snapshot");
    type(chat.querySelector("textarea"), "Resume el capítulo dos");
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const before = document.querySelector(".page-head h1").textContent;
    button(chat, "Enviar").click();
    // No provider is set up: the send says so where it was pressed, and the page stays.
    const said = await until(() => chat.querySelector('.other-provider[role="alert"]'), "the sentence as an alert");
    return {before, after: document.querySelector(".page-head h1").textContent, switch: said.querySelector("code").textContent};
  )");
  ASSERT_TRUE(sent);
  ASSERT_TRUE(sent->contains("ok")) << sent->dump();
  // The same heading twice means that the send did not lead to another view. The switch is the
  // text that the alert shows as code.
  EXPECT_EQ((*sent)["ok"], (json{{"before", "Inicio"}, {"after", "Inicio"}, {"switch", "--activate-groq"}})) << sent->dump();

  // The request is still in the older chat's composer.
  auto kept = app.script(std::string(kWaitForPage) + kOlderViewsPage + R"(
    const chat = await until(() => document.querySelector("#legacy-chat[open] textarea"), "chat again");
    return chat.value;
  )");
  ASSERT_TRUE(kept);
  // Read by a script of its own after the refused send, so the text is what the composer still
  // holds, and a person could send it again without typing it.
  EXPECT_EQ((*kept)["ok"], "Resume el capítulo dos") << kept->dump();
  screenshot("older-chat.png");

  // A flow from a template, open in the editor with its chained steps drawn.
  auto drawn = app.script(std::string(kWaitForPage) + kOlderViewsPage + R"(
    document.querySelector('[data-tour="flows"]').click();
    const view = await until(() => document.querySelector(".flows-view"), "flows");
    button(view, "Analizar documentos ＋").click();
    const editor = view.querySelector(".edit-flow");
    editor.open = true;
    await until(() => editor.querySelectorAll(".flow-node").length === 3, "nodes");
    editor.querySelector("svg").scrollIntoView({block: "center"});
    return {labels: [...view.querySelectorAll(".selected-flow li")].map((li) => li.textContent),
            curves: editor.querySelectorAll("svg path").length};
  )");
  // The script waited for three drawn nodes before it read the labels and curves, so a template
  // that draws fewer ends in a failed wait and not in a wrong count.
  ASSERT_TRUE(drawn);
  // Three steps in a chain need two curves, one from the first to the second and one from the
  // second to the third. The labels are compared in order, as the order is that of the flow.
  EXPECT_EQ((*drawn)["ok"], (json{{"labels", {"Seleccionar archivos autorizados", "Extraer información", "Preparar resumen"}}, {"curves", 2}}))
      << drawn->dump();
  // The editor was scrolled to the middle of the window by the script, so the drawing is in the
  // picture.
  screenshot("older-flows.png");
}

}  // namespace
}  // namespace kavro::testing
