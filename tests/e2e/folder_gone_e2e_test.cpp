// The chat's authorised folder deleted under a waiting write, in the real window pressed through
// XTest: the allowed write fails saying the folder is missing, the heading stops naming the folder
// as authorised, the window says it is no longer there, and choosing it again brings it back.
#include "e2e/hand_scene.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The page's look at the chat's folder: the heading's folder button, the notice, and the failure
// told in the answer.
constexpr const char* kFolderState = R"(
  const folderState = () => {
    const notice = document.querySelector(".folder-gone");
    const answer = [...document.querySelectorAll(".message.assistant")].map((node) => node.innerText).join("\n");
    return {
      heading: document.querySelector(".conversation-heading .workspace-folder-icon").title,
      notice: notice ? notice.innerText.replace(/\s+/g, " ").trim() : "",
      missing: answer.includes("La carpeta padre debe existir"),
      link: document.body.innerText.includes("Enlace bloqueado"),
    };
  };
)";

class FolderGoneWindowTest : public HandSceneTest {
 protected:
  json state(AppProcess& app, const std::string& body) { return page(app, std::string(kFolderState) + body); }
};

TEST_F(FolderGoneWindowTest, AFolderDeletedUnderAWaitingWriteIsToldAsGoneAndCanBeChosenAgain) {
  seed_store({});
  TempDir work;
  const fs::path folder = fs::canonical(work.path()) / "proyecto";
  fs::create_directories(folder);
  const std::vector<json> parts{peers::text_part("Preparo las notas."),
                                peers::call_part("kavro_operation", {{"capability", "write_file"}, {"path", "notas.md"}, {"text", "# Notas\n"}})};
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk(parts, "STOP", 60)}));
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"pick", {folder.string(), folder.string()}}}, fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1600, 1000);
  const json before = state(app, R"(
    await startTurn("Escribe las notas");
    await until(() => approvalCard("notas.md") && !busy(), "the approval card");
    return folderState();)");
  EXPECT_EQ(before, (json{{"heading", "Este dispositivo · " + folder.string()}, {"notice", ""}, {"missing", false}, {"link", false}}));
  screenshot("folder-gone-waiting-1600x1000.png");

  // The window's look at the chat finds the folder gone while the write still waits.
  fs::remove_all(folder);
  const json noticed = state(app, R"(
    return await until(() => folderState().notice && folderState(), "the folder told as gone", () => JSON.stringify(folderState()));)");
  const json told{{"heading", "Este dispositivo · Sin carpeta autorizada"},
                  {"notice", "La carpeta autorizada ya no existe. " + folder.string() + " ▱ Volver a autorizar la misma carpeta"},
                  {"missing", false},
                  {"link", false}};
  EXPECT_EQ(noticed, told);
  press(app, R"(button(approvalCard("notas.md"), "Permitir"))", "Permitir");
  const json gone = state(app, R"(
    return await until(() => !approvalCard("notas.md") && !busy() && folderState().missing && folderState(),
        "the failed write", () => JSON.stringify(folderState()));)");
  json failed = told;
  failed["missing"] = true;
  EXPECT_EQ(gone, failed);
  EXPECT_FALSE(fs::exists(folder));
  screenshot("folder-gone-told-1600x1000.png");
  sized(app, 1024, 700);
  screenshot("folder-gone-told-1024x700.png");
  // Beside the side panel the notice is narrower and still whole, its button in reach.
  press(app, R"(document.querySelector(".conversation-heading button[aria-label='Tareas de esta conversación']"))", "the tasks button");
  const json beside = page(app, R"(
    await until(() => document.querySelector(".chat-workspace.with-preview"), "the side panel");
    const notice = document.querySelector(".folder-gone").getBoundingClientRect();
    const column = document.querySelector(".chat-column").getBoundingClientRect();
    const point = await target(button(document.querySelector(".folder-gone"), "▱ Volver a autorizar la misma carpeta"), "the notice's button");
    return {inside: notice.left >= column.left && notice.right <= column.right && notice.width > 0, reachable: !!point};)");
  EXPECT_EQ(beside, (json{{"inside", true}, {"reachable", true}}));
  screenshot("folder-gone-told-panel-1024x700.png");

  // The folder is back, and the person chooses it again from the notice before the window has
  // looked at the chat again: its looks are answered only once the press is taken.
  page(app, R"(
    const port = window.webkit.messageHandlers.kavro;
    const post = port.postMessage.bind(port);
    let release = null;
    const released = new Promise((resolve) => (release = resolve));
    window.__asked = [];
    port.postMessage = (body) => {
      window.__asked.push(body.cmd);
      const answer = post(body);
      return release && body.cmd === "agent_snapshot" ? released.then(() => answer) : answer;
    };
    // Answered once the press has been handled: released within the click itself, a look held
    // meanwhile would find the folder back and take the notice away before its button heard it.
    window.__clicked = [];
    document.addEventListener("click", (event) => {
      window.__clicked.push(event.target.outerHTML.slice(0, 120) + (event.target.disabled ? " disabled" : ""));
      const answer = release;
      release = null;
      if (answer) setTimeout(answer, 0);
    }, {capture: true});
    return true;)");
  fs::create_directories(folder);
  // A look of the window's is held when the press comes.
  page(app, R"(return await until(() => window.__asked.includes("agent_snapshot"), "a look at the chat held");)");
  // The button refuses presses while an earlier change is still being answered, as any control does.
  press(app, R"(await until(() => {
      const choose = button(document.querySelector(".folder-gone"), "▱ Volver a autorizar la misma carpeta");
      return choose && !choose.disabled && choose;
    }, "the notice's button taking presses"))", "the notice's button");
  const json again = state(app, R"(
    return await until(() => !document.querySelector(".folder-gone") && !busy() && folderState(), "the folder chosen again",
        () => JSON.stringify(folderState()));)");
  EXPECT_EQ(again, (json{{"heading", "Este dispositivo · " + folder.string()}, {"notice", ""}, {"missing", true}, {"link", false}}));
  EXPECT_EQ(page(app, R"(return window.__asked.filter((cmd) => cmd === "agent_scope").length;)"), 1)
      << "clicked: " << page(app, "return window.__clicked;").dump() << ", asked: " << page(app, "return window.__asked;").dump();
  // The button that went with the notice gave its focus on to the message box.
  EXPECT_EQ(page(app, R"(return await until(() => document.activeElement?.matches(".composer textarea"), "the focus in the message box",
      () => document.activeElement?.outerHTML.slice(0, 120));)"), true);
  screenshot("folder-gone-chosen-again-1024x700.png");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
