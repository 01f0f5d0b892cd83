// The window in English and in Portuguese, chosen as a person chooses it in the settings: a turn
// whose write waits for approval tells its work log in that language, the back-end's sentences
// among it, while the stored conversation keeps them as the back-end wrote them.
#include "e2e/hand_scene.hpp"
#include "support/stored_store.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

class LanguageWindowTest : public HandSceneTest {};

// What the person reads of the turn: the work log's sentences, its step line, the answer, and the
// tooltip of the composer's computer-use button.
constexpr const char* kShownTurn = R"(
  const answer = document.querySelector(".message.assistant");
  // the answer is typed out: it is read once its text has stood still for a while
  let last = null;
  let still = 0;
  await until(() => {
    const text = answer.querySelector(".message-body").textContent;
    still = text === last ? still + 1 : 0;
    last = text;
    return still >= 15 && text;
  }, "the answer typed out");
  return {
    log: [...answer.querySelectorAll(".process-prose")].map((node) => node.textContent.trim()),
    step: [...answer.querySelectorAll(".step-summary")].map((node) => node.textContent.trim()),
    answer: answer.querySelector(".message-body").textContent.trim(),
    computer: [document.querySelector(".computer-button").textContent.trim(), document.querySelector(".computer-button").title],
  };)";

// The person switches the window to English, starts a turn that writes a note, and reads its work
// log while the write waits for the card; then switches to Portuguese and reads the same turn again.
TEST_F(LanguageWindowTest, AnApprovalsWorkLogAndTheComputerButtonReadInTheChosenLanguage) {
  seed_store({});
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
      {peers::call_part("kavro_operation", {{"capability", "write_file"}, {"path", "notes.md"}, {"text", "Hola\n"}})},
      "STOP", 60)}));
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"pick", {folder.string()}}}, fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1600, 1000);
  page(app, "await putTourAside(); return true;");
  choose_language(app, 1, "en");

  press(app, R"(document.querySelector(".new-chat"))", "New chat");
  press(app, R"(document.querySelector(".new-chat-folder"))", "the working folder");
  page(app, fmt::format(R"(
    await until(() => document.querySelector(".new-chat-folder")?.title === {}, "the folder");
    const box = document.querySelector(".composer textarea");
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, "Write notes.md");
    box.dispatchEvent(new Event("input", {{bubbles: true}}));
    box.dispatchEvent(new KeyboardEvent("keydown", {{key: "Enter", bubbles: true, cancelable: true}}));
    return await until(() => approvalCard("notes.md") && !busy(), "the approval card");)", json(folder.string()).dump()));

  const json english = page(app, kShownTurn);
  EXPECT_EQ(english, (json{
      {"log", {"I asked for your approval to write · notes.md. It will not run until you answer."}},
      {"step", {"One action awaits approval"}},
      {"answer", "I prepared the operations. Review the changes and decide on the approval cards."},
      {"computer", {"🖱 Control the computer", "KAVRO moves the mouse, types and opens programs for you while you watch"}}}));
  screenshot("language-english-approval-1600x1000.png");

  // The computer-use dialog the button opens reads in English too.
  press(app, R"(document.querySelector(".computer-button"))", "Control the computer");
  EXPECT_EQ(page(app, R"(
    const dialog = await until(() => document.querySelector(".computer-panel"), "the computer-use dialog");
    return {title: dialog.querySelector("h2").textContent, goal: dialog.querySelector("textarea").placeholder,
            first: dialog.querySelector(".computer-rules li").textContent, start: dialog.querySelector(".computer-start").textContent};)"),
            (json{{"title", "KAVRO controls your computer"},
                  {"goal", "For example: open Kdenlive and make a video with my photos from yesterday"},
                  {"first", "You will see every step in a bar at the top of the screen and here, with screenshots"},
                  {"start", "Start"}}));
  screenshot("language-english-computer-1600x1000.png");
  press(app, R"(document.querySelector(".computer-panel .settings-close"))", "Close");
  page(app, R"(return await until(() => !document.querySelector(".computer-panel"), "the dialog closed");)");

  choose_language(app, 1, "pt-BR");
  const json portuguese = page(app, kShownTurn);
  EXPECT_EQ(portuguese, (json{
      {"log", {"Pedi sua autorização para escrever · notes.md. Não será executado até você responder."}},
      {"step", {"Uma ação aguarda autorização"}},
      {"answer", "Preparei as operações. Revise as alterações e decida nos cartões de autorização."},
      {"computer", {"🖱 Controlar o computador", "O KAVRO move o mouse, digita e abre programas por você enquanto você assiste"}}}));
  screenshot("language-portuguese-approval-1600x1000.png");

  // The guide, opened again from the Help menu, reads in Portuguese.
  press(app, R"([...document.querySelectorAll(".menubar-menu summary")].find((node) => node.textContent === "Ajuda"))", "Ajuda");
  press(app, R"(button(document, "Ver guia de uso"))", "Ver guia de uso");
  EXPECT_EQ(page(app, R"(
    const card = await until(() => document.querySelector(".tour-card"), "the guide");
    return [card.querySelector("h2").textContent, ...[...card.querySelectorAll("button")].map((node) => node.textContent.trim())];)"),
            (json{"Bem-vindo ao KAVRO", "Pular", "Começar"}));
  screenshot("language-portuguese-guide-1600x1000.png");
  press(app, R"(button(document.querySelector(".tour-card"), "Pular"))", "Pular");
  page(app, R"(return await until(() => !document.querySelector(".tour-card"), "the guide put aside");)");
  sized(app, 1024, 700);
  screenshot("language-portuguese-approval-1024x700.png");

  // The stored conversation keeps the back-end's sentences as it wrote them.
  const std::string stored = kavro::testing::read_store_file(home_.path() / ".kavro/private-r8/gateway-r7.json");
  EXPECT_NE(stored.find("Pedí tu autorización para escribir · notes.md. No se ejecuta hasta que respondas."), std::string::npos);
  EXPECT_NE(stored.find("Preparé las operaciones. Revisa los cambios y decide en las tarjetas de autorización."), std::string::npos);
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// The page's look at what a person reads of a chat and its panel: the heading's name and tooltip,
// the chat's error line, the browser panel's refusal, and the first
// built-in skill of the official plug-ins (its description and when it is used).
constexpr const char* kShownWords = R"(
  const shownWords = () => {
    const heading = document.querySelector(".conversation-title");
    const skill = document.querySelector(".reusable-skills li");
    return {
      heading: heading ? [heading.textContent, heading.title] : [],
      chat: document.querySelector(".chat-column > .alert")?.textContent ?? "",
      browser: document.querySelector(".resource-panel .browser-panel .alert")?.textContent ?? "",
      skill: skill ? [...skill.querySelectorAll("span")].map((node) => node.textContent) : [],
    };
  };
)";

class ShownWordsWindowTest : public LanguageWindowTest {
 protected:
  json words(AppProcess& app, const std::string& body) { return page(app, std::string(kShownWords) + body); }

  // Types `address` into the shown browser tab's address field, which holds the keyboard's focus,
  // over what it holds, and sends it with Return.
  void send_address(AppProcess& app, const std::u32string& address) {
    page(app, R"(return await until(() => document.activeElement?.matches(".browser-toolbar input"), "the address field's focus");)");
    const computer::KeyEvent select_all[] = {{{computer::vk::kControl}, true}, {{'A'}, true}, {{'A'}, false}, {{computer::vk::kControl}, false}};
    hand_->send_keys(select_all);
    hand_->type_characters(address);
    key(computer::vk::kEnter);
  }
};

// In English, then in Portuguese: a new chat's default name, the browser's refusal of an address
// that is not HTTPS, the built-in skills, and the refusal of a folder chosen again after it was
// deleted read in the chosen language; the stored name and the skills' ids stay as they are.
TEST_F(ShownWordsWindowTest, TheDefaultChatNameTheBackEndsRefusalsAndTheBuiltInSkillsReadInTheChosenLanguage) {
  seed_store({});
  TempDir work;
  const fs::path folder = fs::canonical(work.path()) / "proyecto";
  fs::create_directories(folder);
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"pick", {folder.string(), folder.string()}}}, fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  sized(app, 1280, 800);
  page(app, "await putTourAside(); return true;");
  choose_language(app, 1, "en");

  press(app, R"(document.querySelector(".new-chat"))", "New chat");
  press(app, R"(await until(() => document.querySelector(".new-chat-folder"), "the new chat"))", "the folder chip");
  page(app, fmt::format(R"(return await until(() => document.querySelector(".new-chat-folder").title === {}, "the folder");)", json(folder.string()).dump()));
  // The folder goes; choosing it again from the chat's menu finds it gone.
  fs::remove_all(folder);
  press(app, R"(document.querySelector(".conversation-heading .chat-menu > button"))", "the chat's menu");
  press(app, R"(await until(() => document.querySelector(".chat-menu-items") && button(document.querySelector(".chat-menu-items"), "Authorize the same folder again"), "the menu's entry"))",
        "Authorize the same folder again");
  words(app, R"(return await until(() => shownWords().chat, "the chat's error");)");
  // View › Open browser, an address typed and sent from the keyboard.
  press(app, R"([...document.querySelectorAll(".menubar-menu summary")].find((node) => node.textContent === "View"))", "View");
  press(app, R"(await until(() => [...document.querySelectorAll(".menubar-menu[open] [role=menuitem]")].find((node) => node.textContent === "Open browser"), "Open browser"))",
        "Open browser");
  send_address(app, U"http://127.0.0.1:9/");
  EXPECT_EQ(words(app, R"(return await until(() => shownWords().browser, "the browser's refusal");)"),
            "The browser accepts HTTPS addresses without credentials");
  press(app, R"(document.querySelector('.rail-button[data-tour="plugins"]'))", "the official plug-ins");
  const json english = words(app, R"(return await until(() => shownWords().skill.length && shownWords(), "the skills");)");
  EXPECT_EQ(english, (json{{"heading", {"New conversation", "New conversation"}},
                           {"chat", "The folder is not available: it may have been moved or deleted."},
                           {"browser", ""},
                           {"skill", {"Create images and video that look professional",
                                      "Used for: Someone asks for a photo, illustration, logo, poster, clip or animation"}}}));
  screenshot("language-english-refusals-1280x800.png");
  sized(app, 1024, 700);
  screenshot("language-english-refusals-1024x700.png");

  // Portuguese: what is shown reads again in it; a new page refuses a local file's address.
  choose_language(app, 1, "pt-BR");
  const json portuguese = words(app, R"(return await until(() => shownWords().skill.length && shownWords(), "the skills");)");
  EXPECT_EQ(portuguese, (json{{"heading", {"Nova conversa", "Nova conversa"}},
                              {"chat", "A pasta não está disponível: ela pode ter sido movida ou excluída."},
                              {"browser", ""},
                              {"skill", {"Criar imagens e vídeos com aparência profissional",
                                         "Usada para: Pedem uma foto, ilustração, logotipo, pôster, clipe ou animação"}}}));
  screenshot("language-portuguese-refusals-1024x700.png");
  press(app, R"(document.querySelector('.resource-strip-tools [aria-label="Nova página"]'))", "Nova página");
  send_address(app, U"file:///etc/passwd");
  EXPECT_EQ(words(app, R"(return await until(() => shownWords().browser, "the browser's refusal");)"),
            "O navegador aceita endereços HTTPS sem credenciais");
  sized(app, 1280, 800);
  screenshot("language-portuguese-refusals-1280x800.png");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));

  // The store keeps the default name as the program gave it.
  const json stored = json::parse(kavro::testing::read_store_file(home_.path() / ".kavro/private-r8/gateway-r7.json"));
  ASSERT_EQ(stored["conversations"].size(), 1u);
  EXPECT_EQ(stored["conversations"][0]["name"], "Nueva conversación");
}

}  // namespace
}  // namespace kavro::testing
