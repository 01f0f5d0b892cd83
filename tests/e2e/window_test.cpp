// The real program under Xvfb: its main window, the bridge from the page, per-call channels,
// the app scheme and its policy, and a screenshot kept as an artifact.
#include "e2e/app_process.hpp"
#include "support/stored_store.hpp"
#include "e2e/x_display.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"
#include "records/conversation.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

std::string call(const std::string& command, const std::string& args) {
  return "try { return {ok: await window.__KAVRO_IPC__.invoke(" + json(command).dump() + ", " + args +
         ")}; } catch (error) { return {error: error.text, code: error.code}; }";
}

// A failed call as the page's runtime hands it over: the failure's text and its code.
json failed(std::string_view code, std::string_view text) { return json{{"error", text}, {"code", code}}; }

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start"; }
  XvfbServer x_;
  TempDir home_;
};

TEST_F(WindowTest, TheMainWindowAnswersCommandsFromItsPage) {
  // A stored message that the fake cloud service reads aloud: the segment notice, then 199 pieces
  // of audio of varying sizes.
  peers::CloudFake fake(vertex::configured_identity().principal);
  vertex::Data store = vertex::default_data(vertex::configured_identity());
  store.consent = true;
  records::Conversation chat;
  chat.id = "c1";
  chat.messages.emplace_back(json{{"content", "Buenos días."}, {"role", "assistant"}});
  store.conversations.push_back(chat);
  fs::create_directories(home_.path() / ".kavro/private-r8");
  write_file(home_.path() / ".kavro/private-r8/gateway-r7.json", vertex::store_to_json_text(store).value());
  write_file(home_.path() / "adc.json", R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})");
  json messages = json::array({json{{"stage", "segment_ready"}}});
  std::vector<json> events;
  for (int i = 0; i < 199; ++i) {
    const json part = peers::audio_part(peers::pcm_samples(2 * (i % 7 + 1)));
    events.push_back(peers::model_chunk({part}, i == 198 ? "STOP" : ""));
    messages.push_back(json{{"data", part["inlineData"]["data"]}, {"sample_rate", 24000}, {"sequence", i}, {"stage", "audio"}});
  }
  fake.peer().enqueue("speech", peers::model_stream(events));
  const json seams{{"hosts", fake.host_map_entries()}};
  AppProcess app(x_.display(), home_.path(), {},
                 {{"KAVRO_TEST_SEAMS", seams.dump()}, {"GOOGLE_APPLICATION_CREDENTIALS", (home_.path() / "adc.json").string()}});
  ASSERT_TRUE(app.wait_ready(60s));

  auto page = app.script(std::string(kWaitForPage) +
                         "return {title: document.title, heading: document.querySelector('.page-head h1').textContent,"
                         " layout: document.querySelector('.shell').dataset.kavroLayout, lang: document.documentElement.lang,"
                         " chat: window.__KAVRO_CHAT__ === undefined};");
  ASSERT_TRUE(page);
  EXPECT_EQ((*page)["ok"], (json{{"title", "KAVRO"}, {"heading", "Inicio"}, {"layout", "r8"}, {"lang", "es"}, {"chat", true}}));

  struct Row {
    std::string command;
    std::string args;
    json expected;
  };
  const std::vector<Row> rows{
      {"computer_running", "{}", json{{"ok", false}}},
      {"computer_stop", "{}", json{{"ok", nullptr}}},
      {"provider_models", "{}", failed("CALL_REFUSED", "Command provider_models not allowed by ACL")},
      {"provider_chat", "{}", failed("CALL_REFUSED", "Command provider_chat not allowed by ACL")},
      {"agent_fly", "{}", failed("CALL_REFUSED", "Command agent_fly not allowed by ACL")},
      {"plugin:event|emit", "{event: 'kavro-browser'}", failed("CALL_REFUSED", "Command plugin:event|emit not allowed by ACL")},
      {"intake_remove", "{id: 'c1'}", failed("ARGUMENTS_INVALID", "command intake_remove missing required key attachment")},
      {"intake_remove", "{id: 'c1', attachment: 'a'}", json{{"ok", json::array()}}},
      // A command's own refusal keeps its text, here one of the back-end's codes.
      {"workspace_read", "{rootId: 'r1', relative: 'a.txt'}", failed("COMMAND_FAILED", "WORKSPACE_NOT_AUTHORIZED")},
      {"agent_stop", "new Uint8Array([1, 2, 3])",
       failed("ARGUMENTS_INVALID", "command agent_stop expected a value for key id but the IPC call used a bytes payload")},
      {"plugin:event|listen", "{event: 'kavro-computer', handler: 1}", json{{"ok", nullptr}}},
      // Arguments nested as deep as a reader accepts are read; one level more is refused whole.
      {"computer_running", "{x: JSON.parse('['.repeat(126) + ']'.repeat(126))}", json{{"ok", false}}},
      {"computer_running", "{x: JSON.parse('['.repeat(127) + ']'.repeat(127))}",
       failed("CALL_REFUSED", "invalid IPC message: args recursion limit exceeded at line 1 column 132")},
      // Arguments that are not an object, or that cannot be read, are refused; the command never
      // runs on other arguments than those sent (a stop without a chat stops every chat).
      {"agent_stop", "42", failed("ARGUMENTS_INVALID", "invalid IPC message: args invalid type: integer `42`, expected a map")},
      {"vertex_cancel", "['c1']", failed("ARGUMENTS_INVALID", "invalid IPC message: args invalid type: sequence, expected a map")},
      {"computer_running", "(() => { const args = {}; args.self = args; return args; })()",
       failed("CALL_REFUSED", "invalid IPC message: args cannot be written as JSON")},
      {"computer_running", "{x: '\\ud800'}",
       failed("CALL_REFUSED", "invalid IPC message: args [json.exception.parse_error.101] parse error at line 1, column 13: "
                              "syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by "
                              "U+DC00..U+DFFF; last read: '\"\\ud800\"'")},
  };
  for (const auto& row : rows) {
    auto answer = app.script(call(row.command, row.args));
    ASSERT_TRUE(answer) << row.command;
    EXPECT_EQ((*answer)["ok"], row.expected) << row.command << " " << row.args;
  }
  auto vertex_speak = app.script(call("vertex_speak", "{id: 'c', index: -1, offset: 0, onEvent: window.__KAVRO_IPC__.channel(() => {})}"));
  EXPECT_EQ((*vertex_speak)["ok"]["error"].get<std::string>().rfind("invalid args `index` for command `vertex_speak`: ", 0), 0u);
  EXPECT_EQ((*vertex_speak)["ok"]["code"], "ARGUMENTS_INVALID");

  // A channel's messages arrive in sending order, all of them, and the answer after them.
  auto channel = app.script(R"(
    const got = [];
    const answer = await window.__KAVRO_IPC__.invoke("vertex_speak",
        {id: "c1", index: 0, offset: 0, onEvent: window.__KAVRO_IPC__.channel((message) => got.push(message))});
    const seenAtAnswer = got.length;
    await new Promise((resolve) => setTimeout(resolve, 200));
    return {answer, seenAtAnswer, got};
  )");
  ASSERT_TRUE(channel);
  EXPECT_EQ((*channel)["ok"]["answer"]["status"], "GENERATED_STREAMED_AUDIO");
  EXPECT_EQ((*channel)["ok"]["got"], messages);
  EXPECT_EQ((*channel)["ok"]["seenAtAnswer"], 200);

  // The folders of set-up.
  EXPECT_TRUE(fs::is_directory(home_.path() / ".local/share/com.tarnosk.kavro.desktop.r41/private-r8"));
  EXPECT_TRUE(fs::is_directory(home_.path() / ".kavro/private-r8/EBWebView-R8"));
  EXPECT_TRUE(fs::exists(home_.path() / ".kavro/private-r8/writer.lock"));

  // The window on the screen: titled KAVRO, at its manifest size, kept as a screenshot.
  auto window = find_window(x_.display(), "KAVRO");
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->mapped);
  EXPECT_EQ(window->width, 1280);
  EXPECT_EQ(window->height, 800);
  // Two frames drawn in the page, then time for them to reach the screen.
  ASSERT_TRUE(app.script("await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))); return true;"));
  std::this_thread::sleep_for(700ms);
  fs::create_directories(artifact_folder());
  EXPECT_TRUE(save_window_png(x_.display(), *window, artifact_folder() / "start-window.png"));

  // Closing the last window with its close button ends the process with code 0.
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// A chat from the window's own controls on the real chat road: a new chat, a message typed and
// sent with Enter, its answer streamed by the fake cloud service (a table and a formula) drawn as
// Markdown while it arrives and kept as the chat's answer once the turn ends.
TEST_F(WindowTest, AChatSendsItsMessageToTheCloudServiceAndShowsTheStreamedAnswer) {
  const std::vector<std::string> pieces{
      "Resumen del trimestre:\n\n| Región | Ventas | Margen |\n|---|---|---|\n",
      "| Norte | 1.240 | 18 % |\n| Sur | 980 | 15 % |\n| Centro | 1.510 | 21 % |\n\n",
      "El margen medio es $$\\bar{m} = \\frac{1}{n}\\sum_{i=1}^{n} m_i$$ ",
      "y sube un 2 % frente al trimestre anterior."};
  std::vector<json> events;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    events.push_back(i + 1 < pieces.size() ? peers::model_chunk({peers::text_part(pieces[i])})
                                           : peers::model_chunk({peers::text_part(pieces[i])}, "STOP", 420));
  }
  peers::CloudFake fake(vertex::configured_identity().principal);
  // The last piece is held back long enough for a screenshot of the answer while it streams.
  peers::ScriptedAnswer stream = peers::model_stream(events, 300ms);
  stream.body.back().delay = 3s;
  fake.peer().enqueue("generate", std::move(stream));
  // The user accepted the cloud connection earlier; the account's credentials are on disk.
  vertex::Data store = vertex::default_data(vertex::configured_identity());
  store.consent = true;
  fs::create_directories(home_.path() / ".kavro/private-r8");
  write_file(home_.path() / ".kavro/private-r8/gateway-r7.json", vertex::store_to_json_text(store).value());
  write_file(home_.path() / "adc.json",
             R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})");
  const json seams{{"hosts", fake.host_map_entries()}};
  AppProcess app(x_.display(), home_.path(), {},
                 {{"KAVRO_TEST_SEAMS", seams.dump()}, {"GOOGLE_APPLICATION_CREDENTIALS", (home_.path() / "adc.json").string()}});
  ASSERT_TRUE(app.wait_ready(60s));
  auto sent = app.script(std::string(kWaitForPage) + kPutTourAside + R"(
    // The first start's animation and tour put aside, as a person does, so the screenshot shows the chat.
    await putTourAside();
    // A wait that times out reports what the conversation shows.
    document.querySelector(".new-chat").click();
    // A new chat has no message yet, so the list does not show it; the heading's tools of a chat
    // wake up once it is selected.
    await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])'));
    const box = document.querySelector(".composer textarea");
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, "¿Cómo fue el trimestre?");
    box.dispatchEvent(new Event("input", {bubbles: true}));
    box.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true, cancelable: true}));
    // While the answer streams, its table and its formula are drawn in the running turn.
    await until(() => document.querySelector(".pending-turn .markdown-table") && document.querySelector(".pending-turn .katex"));
    return {
      user: document.querySelector(".message.user .message-body").textContent,
      title: document.querySelector(".conversation-heading h2").textContent,
      wide: document.querySelector(".pending-turn .markdown-table").dataset.wide,
      labels: [...document.querySelectorAll(".pending-turn td")].slice(0, 3).map((cell) => cell.dataset.label),
      composer: box.value,
      // The formula is drawn, and its MathML stays in the page for screen readers, out of sight.
      formula: (() => {
        const formula = document.querySelector(".pending-turn .katex");
        const drawn = formula.querySelector(".katex-html").getBoundingClientRect();
        const mathml = formula.querySelector(".katex-mathml");
        const spoken = mathml.getBoundingClientRect();
        return {drawn: drawn.width > 20 && drawn.height > 10, source: mathml.querySelector("annotation")?.textContent ?? "",
                unseen: spoken.width <= 1 && spoken.height <= 1};
      })(),
    };
  )", 30s);
  ASSERT_TRUE(sent);
  ASSERT_TRUE(sent->contains("ok")) << sent->dump();
  EXPECT_EQ((*sent)["ok"], (json{{"user", "¿Cómo fue el trimestre?"},
                                 {"title", "¿Cómo fue el trimestre?"},
                                 {"wide", "true"},
                                 {"labels", {"Región", "Ventas", "Margen"}},
                                 {"composer", ""},
                                 {"formula", {{"drawn", true}, {"source", "\\bar{m} = \\frac{1}{n}\\sum_{i=1}^{n} m_i"}, {"unseen", true}}}}));

  auto window = find_window(x_.display(), "KAVRO");
  ASSERT_TRUE(window);
  std::this_thread::sleep_for(700ms);  // the next frames reach the screen
  fs::create_directories(artifact_folder());
  EXPECT_TRUE(save_window_png(x_.display(), *window, artifact_folder() / "main-window.png"));

  // The turn ends: the running turn gives way to the chat's answer, whose table stays.
  auto finished = app.script(R"(
    await new Promise((resolve) => {
      const check = () => (!document.querySelector(".pending-turn") &&
          document.querySelector(".message.assistant .message-body")?.textContent.includes("trimestre anterior"))
          ? resolve() : setTimeout(check, 20);
      check();
    });
    // The chat, now with messages, is listed and stays selected.
    await new Promise((resolve) => {
      const check = () => document.querySelector(".conversation-row.selected") ? resolve() : setTimeout(check, 20);
      check();
    });
    return {table: document.querySelector(".message.assistant .markdown-table") !== null,
            alert: document.querySelector(".alert") !== null};
  )", 20s);
  ASSERT_TRUE(finished);
  EXPECT_EQ((*finished)["ok"], (json{{"table", true}, {"alert", false}}));

  // The service got the typed message with the account's token, and the store holds the answer.
  const auto requests = fake.peer().received("generate");
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].header("authorization"), "Bearer " + peers::CloudFake::default_token(1));
  EXPECT_EQ(json::parse(requests[0].body)["contents"].back()["parts"][0]["text"], "¿Cómo fue el trimestre?");
  app.send(json{{"id", "close"}, {"close", "main"}});
  EXPECT_EQ(app.wait_exit(15s), std::optional<int>(0));
  const json saved = json::parse(kavro::testing::read_store_file(home_.path() / ".kavro/private-r8/gateway-r7.json"));
  ASSERT_EQ(saved["conversations"].size(), 1u);
  const json& messages = saved["conversations"][0]["messages"];
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["content"], "¿Cómo fue el trimestre?");
  EXPECT_TRUE(messages[1]["content"].get<std::string>().starts_with(pieces[0] + pieces[1])) << messages[1].dump();
}

TEST_F(WindowTest, ThePagePolicyLetsThePageLoadOnlyFromTheAppOrigin) {
  AppProcess app(x_.display(), home_.path());
  ASSERT_TRUE(app.wait_ready(60s));
  auto result = app.script(std::string(kWaitForPage) + R"(
    const image = (source) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve(img.naturalWidth > 0);
      img.onerror = () => resolve(false);
      img.src = source;
    });
    let fetched = true;
    try { await fetch("/index.html"); } catch (error) { fetched = false; }
    return {
      mark: await image("/favicon.svg"),
      encoded: await image("/favicon%2Esvg"),
      unknown: await image("/no/such/image.svg"),
      fetched,
    };
  )");
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->contains("ok")) << result->dump();
  EXPECT_EQ((*result)["ok"], (json{{"mark", true}, {"encoded", true}, {"unknown", false}, {"fetched", false}}));
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

TEST_F(WindowTest, AProgramWindowStaysOnItsOriginAndOpensNoOtherWindow) {
  AppProcess app(x_.display(), home_.path());
  ASSERT_TRUE(app.wait_ready(60s));
  auto result = app.script(std::string(kWaitForPage) + R"(
    const opened = window.open("https://example.org/", "_blank");
    let inline = false;
    const script = document.createElement("script");
    script.textContent = "window.__inlineRan = true;";
    document.body.append(script);
    inline = window.__inlineRan === true;
    const frame = document.createElement("iframe");
    frame.src = "https://example.org/";
    document.body.append(frame);
    await new Promise((resolve) => setTimeout(resolve, 300));
    return {opened: opened === null, inline, frameUrl: String(frame.contentWindow && frame.contentWindow.location.href)};
  )");
  ASSERT_TRUE(result);
  EXPECT_TRUE((*result)["ok"]["opened"].get<bool>());
  EXPECT_FALSE((*result)["ok"]["inline"].get<bool>());  // the policy refuses inline scripts
  EXPECT_NE((*result)["ok"]["frameUrl"], "https://example.org/");
  // A top-level navigation away from the app origin is refused; the page stays.
  app.send(json{{"id", "go"}, {"js", "location.href = 'https://example.org/'; return true;"}});
  std::this_thread::sleep_for(1s);
  auto origin = app.script("return location.origin + ' ' + typeof window.__KAVRO_IPC__;");
  ASSERT_TRUE(origin);
  EXPECT_EQ((*origin)["ok"], "kavro://localhost object");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
