// What the person does with conversations in the real window under Xvfb: a delivered report saved
// from its tab, the chat exported from its menu, a task scheduled into it and the official
// add-ons listed; an attached image turned and saved as a new file while the original stays as
// it was; a deep-research request whose report is written live into the side panel, and a long
// document the model asks for, written into the panel while the chat answers beside it.
#include "e2e/window_scene.hpp"
#include "e2e/report_chat.hpp"
#include "peers/cloud_fake.hpp"
#include "peers/research_peers.hpp"
#include "support/temp_dir.hpp"
#include "support/stored_store.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Each test prepares the store and the fakes' answers, starts the program, and then works the
// window with page scripts that click, type and wait for what appears. Every script starts with
// the waiting helpers and the ones below, since nothing declared in one script is there for the
// next. Paths for the file picker are handed over at the start and used in order. The result is
// judged by what the page shows and, where something is saved, by the files on disk; the store is
// read only after the window has closed.
constexpr const char* kActionHelpers = R"(
  const button = (scope, text) => [...scope.querySelectorAll("button")].find((node) => node.textContent.trim() === text);
  const titled = (text) => document.querySelector(`button[title="${text}"]`);
  // A message typed into the composer and sent; the end of the turn whose answer holds `mark`.
  const ask = (text) => {
    const box = document.querySelector(".composer textarea");
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, text);
    box.dispatchEvent(new Event("input", {bubbles: true}));
    box.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true, cancelable: true}));
  };
  const answered = (mark) => until(() => !document.querySelector(".pending-turn") && !document.querySelector(".chat-column[aria-busy=true]")
      && [...document.querySelectorAll(".message.assistant .message-body")].some((node) => node.textContent.includes(mark)), "the answer");
  // The side panel's document once its section `last` is shown (the panel types a document in as
  // it arrives and catches up after the answer): its tab title and section headings.
  const panelDocument = async (last) => {
    const panel = document.querySelector(".resource-panel");
    await until(() => [...panel.querySelectorAll(".resource-body h2")].some((node) => node.textContent === last),
                "the whole document", () => panel.innerText.slice(-400));
    return {
      tab: panel.querySelector(".resource-title")?.textContent ?? "",
      headings: [...panel.querySelectorAll(".resource-body h2")].map((node) => node.textContent),
    };
  };
)";

// A report delivered as a verified file, with a flow block that a saved copy renders as text.
const std::string kReport =
    "# Informe anual\n\nEl proceso tiene dos pasos.\n\n```flow\n{\"title\": \"Proceso\", \"steps\": [{\"label\": \"Medir\"}, "
    "{\"label\": \"Decidir\"}]}\n```\n\nFin del informe.\n";

// A `width` × `height` PNG whose left half is red and right half blue.
std::string two_colour_png(int width, int height) {
  // The vector starts out zeroed, so green is never written and stays 0. With a width of 64,
  // columns 0 to 31 are red and 32 to 63 blue.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 3));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* pixel = &pixels[static_cast<std::size_t>((y * width + x) * 3)];
      pixel[0] = x < width / 2 ? 220 : 0;
      pixel[2] = x < width / 2 ? 0 : 220;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no buffer, libpng only works out how many bytes the PNG needs. The second call writes
  // them and sets size to what it really used, to which the string is then cut.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string bytes(size, '\0');
  png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
  bytes.resize(size);
  return bytes;
}

// The width and height a PNG's header gives.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& bytes) {
  // Reads four bytes with the highest first, as PNG stores its numbers: 00 00 00 20 gives 32. It
  // does not check the length, which is why the test on size comes before its first use.
  const auto at = [&](std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
  };
  // The header has a fixed place: 8 bytes of signature, 4 of length and 4 of chunk type put the
  // width at 16 and the height at 20, so 24 bytes are needed. Anything shorter gives 0 by 0.
  if (bytes.size() < 24) return {0, 0};
  return {at(16), at(20)};
}

// Adds a fake cloud service and a folder for what the person saves, apart from the program's home.
class ConversationActionsWindowTest : public WindowSceneTest {
 protected:
  // Hides the base class's form with two arguments, so a test here passes only its seams and the
  // program is always given the fake's hosts.
  std::map<std::string, std::string> environment(const json& seams) {
    return WindowSceneTest::environment(seams, fake_.host_map_entries());
  }

  TempDir out_dir_;
  peers::CloudFake fake_{vertex::configured_identity().principal};
};


TEST_F(ConversationActionsWindowTest, AReportIsSavedFromItsTabTheChatIsExportedAndATaskIsScheduledIntoIt) {
  // The chat has to be in the store before the program starts, as it is opened from there and not
  // created in the window.
  seed_store({report_chat(kReport)});
  // canonical needs a path that exists, so it is applied to the folder and the names of the files
  // still to be written are added afterwards.
  const fs::path out = fs::canonical(out_dir_.path());
  const fs::path saved = out / "informe.md";
  const fs::path exported = out / "informes.json";
  // The picker gives out its answers in order, the first to the report's save and the second to
  // the export, so the two steps below cannot change places without changing this list.
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"pick", {saved.string(), exported.string()}}}));
  ASSERT_TRUE(app.wait_ready(60s));

  auto report = app.script(std::string(kWaitForPage) + kActionHelpers + kPutTourAside + R"(
    await putTourAside();
    await until(() => document.querySelector(".artifact-card .artifact-toggle"), "the report's card");
    document.querySelector(".artifact-card .artifact-toggle").click();
    await until(() => button(document, "Guardar como…"), "the report's tab");
    button(document, "Guardar como…").click();
    await until(() => document.querySelector(".resource-notice[role=status]"), "the notice");
    return document.querySelector(".resource-notice[role=status] span").textContent;
  )", 60s);
  // Two different failures: no value means that no answer came in time, while an answer without
  // "ok" holds the script's error, which is printed.
  ASSERT_TRUE(report);
  ASSERT_TRUE(report->contains("ok")) << report->dump();
  EXPECT_EQ((*report)["ok"], "Documento completo guardado y verificado");
  const std::string text = read_file(saved);
  // The report's last sentence shows that the file was not cut short, and the missing fence in the
  // next check shows that the flow block was rendered and not copied as source.
  EXPECT_NE(text.find("Fin del informe."), std::string::npos) << text;
  EXPECT_EQ(text.find("```"), std::string::npos) << text;
  screenshot("report-saved.png");

  // The tour was put aside by the first script and stays so, which is why this one and those after
  // it leave that helper out.
  auto export_chat = app.script(std::string(kWaitForPage) + kActionHelpers + R"(
    document.querySelector('.conversation-heading button[title="Opciones de la conversación"]').click();
    await until(() => document.querySelector(".chat-menu-items"), "the chat's menu");
    button(document.querySelector(".chat-menu-items"), "Exportar conversación").click();
    return true;
  )", 30s);
  ASSERT_TRUE(export_chat);
  ASSERT_TRUE(export_chat->contains("ok")) << export_chat->dump();
  // The export answers in the page only with its errors; the file is what the person sees.
  const auto limit = std::chrono::steady_clock::now() + 30s;
  json document;
  // The file may not exist yet or may be only half written. The first leaves document null; the
  // second leaves it discarded, because parse is told not to throw. Both mean another round, until
  // the 30 s are over.
  do {
    std::this_thread::sleep_for(50ms);
    document = fs::exists(exported) ? json::parse(read_file(exported), nullptr, false) : json();
  } while ((document.is_discarded() || document.is_null()) && std::chrono::steady_clock::now() < limit);
  // Null and discarded values are not objects, so this also catches the case where the time ran
  // out.
  ASSERT_TRUE(document.is_object()) << "no export at " << exported;
  EXPECT_EQ(document["format"], "visible-conversation-v1");
  EXPECT_EQ(document["conversations"][0]["messages"][1]["content"], "Aquí tienes el informe anual.");

  // A task for tomorrow at nine, in this chat, listed as waiting for its authorisation.
  auto scheduled = app.script(std::string(kWaitForPage) + kActionHelpers + R"(
    titled("Programar tarea").click();
    await until(() => document.querySelector(".schedule-form"), "the schedule form");
    const form = document.querySelector(".schedule-form");
    const set = (node, value) => {
      Object.getOwnPropertyDescriptor(Object.getPrototypeOf(node), "value").set.call(node, value);
      node.dispatchEvent(new Event("input", {bubbles: true}));
      node.dispatchEvent(new Event("change", {bubbles: true}));
    };
    const tomorrow = new Date(Date.now() + 86400000);
    const choose = (name, value) => set(form.querySelector(`.schedule-first select[aria-label="${name}"]`), String(value));
    set(form.querySelector("textarea"), "Resume las novedades del informe");
    choose("Año", tomorrow.getFullYear());
    choose("Mes", tomorrow.getMonth() + 1);
    choose("Día", tomorrow.getDate());
    choose("Hora", 9);
    choose("Minuto", 0);
    set([...form.querySelectorAll("select")].find((node) => !node.closest(".schedule-first")), "86400000");
    await until(() => !form.querySelector(".schedule-first select.unset"), "the five choices taken");
    button(form, "Crear tarea autorizada").click();
    await until(() => document.querySelector(".schedule-task") && !form.querySelector(".alert"), "the listed task",
                () => form.querySelector(".alert")?.textContent ?? "");
    const task = document.querySelector(".schedule-task");
    task.scrollIntoView({block: "end"});
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return {message: task.querySelector("strong").textContent, alert: form.querySelector(".alert")?.textContent ?? ""};
  )", 30s);
  // The script sets each field through the setter of the element's prototype and then sends the
  // events a person's input would cause, so that the page takes note of the value. Months count
  // from 0 in JavaScript, hence the added 1, and taking the date from a moment 24 hours ahead
  // carries over the ends of months and years.
  ASSERT_TRUE(scheduled);
  ASSERT_TRUE(scheduled->contains("ok")) << scheduled->dump();
  // The script returns only when the task is listed and the form shows no alert; an alert that
  // stays is reported as the reason for the timeout.
  EXPECT_EQ((*scheduled)["ok"], (json{{"message", "Resume las novedades del informe"}, {"alert", ""}}));
  screenshot("schedule-panel.png");

  auto plugins = app.script(std::string(kWaitForPage) + kActionHelpers + R"(
    titled("Complementos oficiales").click();
    await until(() => [...document.querySelectorAll(".resource-tab, [role=tab]")].some((tab) => tab.textContent.includes("Complementos oficiales")), "the add-ons tab");
    return true;
  )", 30s);
  ASSERT_TRUE(plugins);
  ASSERT_TRUE(plugins->contains("ok")) << plugins->dump();
  screenshot("plugins-tab.png");
  // The program has to end by itself with code 0 before the store is read, so that nothing is
  // still being written to it.
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));

  const json store = json::parse(kavro::testing::read_store_file(home_.path() / ".kavro/private-r8/gateway-r7.json"));
  // The size is asserted first because the next line reads entry 0. The message is cut to 600
  // characters to keep a failure readable.
  ASSERT_EQ(store["schedules"].size(), 1u) << store.dump().substr(0, 600);
  // The task belongs to the chat that was open when it was made, the one seeded above.
  EXPECT_EQ(store["schedules"][0]["chat"], "r1");
}

TEST_F(ConversationActionsWindowTest, AnAttachedImageIsTurnedAndSavedAsANewFileWhileTheOriginalStays) {
  seed_store({});
  TempDir work;
  const fs::path picture = fs::canonical(work.path()) / "plano.png";
  // Sides of different length make a quarter turn visible in the size alone. The bytes are kept so
  // that the file can be compared with them at the end.
  const std::string original = two_colour_png(64, 32);
  write_file(picture, original);
  const fs::path turned = fs::canonical(out_dir_.path()) / "plano-girado.png";
  // The picker answers the attach menu with the picture, then the save with the turned one.
  AppProcess app(x_.display(), home_.path(), {}, environment(json{{"pick", {picture.string(), turned.string()}}}));
  ASSERT_TRUE(app.wait_ready(60s));

  // Each step waits for the one before: the viewer opens from the thumbnail, the turn waits until
  // the canvas is 64 wide, which means the picture is drawn, and the save waits until it is 32×64.
  // Saving earlier could write the image as it was.
  auto saved = app.script(std::string(kWaitForPage) + kActionHelpers + kPutTourAside + R"(
    await putTourAside();
    document.querySelector(".new-chat").click();
    await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])'), "the new chat");
    (await until(() => document.querySelector('.attach-button:not([disabled])'), "the attach button")).click();
    (await until(() => [...(document.querySelector(".attach-menu") ?? document).querySelectorAll("button")].find((node) => node.textContent.trim() === "Añadir archivos"), "the attach menu")).click();
    await until(() => document.querySelector(".image-thumbnail img"), "the thumbnail");
    document.querySelector(".image-thumbnail").click();
    const canvas = () => document.querySelector(".image-viewer canvas");
    await until(() => canvas() && canvas().width === 64, "the image drawn in the editor");
    titled("Girar 90 grados").click();
    await until(() => canvas().width === 32 && canvas().height === 64, "the turned image");
    titled("Descargar imagen").click();
    const notice = () => document.querySelector(".image-viewer-notice").textContent;
    await until(() => notice() !== "", "the notice");
    return notice();
  )", 60s);
  ASSERT_TRUE(saved);
  ASSERT_TRUE(saved->contains("ok")) << saved->dump();
  EXPECT_EQ((*saved)["ok"], "Imagen guardada; original conservado.");
  screenshot("image-editor.png");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));

  // Compared byte for byte, so even the same picture encoded again would fail here.
  EXPECT_EQ(read_file(picture), original);
  const std::string written = read_file(turned);
  // The turned copy has its sides swapped, 64×32 becoming 32×64, read from the file itself and not
  // from the canvas.
  EXPECT_EQ(png_size(written), (std::pair<std::uint32_t, std::uint32_t>{32, 64}));
}

// The research peers with the first `pages_served` pages readable, the window started against them.
class ResearchWindowTest : public WindowSceneTest {
 protected:
  // The program keeps talking to these peers while it runs, so the caller owns them and declares
  // them before the returned program, which is then destroyed first.
  std::unique_ptr<AppProcess> start(peers::ResearchPeers& peers) { return start_on_empty_store(peers.host_map_entries()); }
};

TEST_F(ResearchWindowTest, AResearchRequestWritesItsReportLiveIntoTheSidePanel) {
  // The report cites two pages, and both can be read.
  peers::ResearchPeers peers(vertex::configured_identity().principal, 2);
  // The first two sections link their sources, while the 90% in the third has no link. The heading
  // the script waits for, "Cifras que no pude respaldar", is in none of the three: the program
  // adds it for figures without support.
  peers.script_document({"## Cuánto ahorra\nEl goteo ahorra un 40% de agua en balcones ([guía](https://news.example/a)).",
                         "## Qué comprar\nGoteros de 2 litros por hora ([guía b](https://docs.example/b)).",
                         "## Cómo montarlo\nCasi el 90% lo monta en una tarde. " + std::string(200, 'x') + "."});
  // The script recognises the end of the turn by the opening words of this answer, so the two
  // texts have to change together.
  peers.script_clean_review("Listo el informe de riego: lo tienes en el panel con sus fuentes y las cifras revisadas.");
  auto app = start(peers);
  ASSERT_TRUE(app);

  // Web reading needs the Automatic mode, confirmed on its card (and natively); then the request.
  auto written = app->script(std::string(kWaitForPage) + kActionHelpers + kPutTourAside + R"(
    await putTourAside();
    document.querySelector(".new-chat").click();
    await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])'), "the new chat");
    const select = document.querySelector(".permission-select select");
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, "Automatic");
    select.dispatchEvent(new Event("change", {bubbles: true}));
    await until(() => document.querySelector(".mode-grant"), "the mode's card");
    button(document.querySelector(".mode-grant"), "Confirmar alcance").click();
    await until(() => !document.querySelector(".mode-grant") && select.value === "Automatic", "the mode");
    ask("Investiga a fondo el riego por goteo en balcones");
    await answered("Listo el informe de riego");
    return panelDocument("Cifras que no pude respaldar");
  )", 120s);
  ASSERT_TRUE(written);
  ASSERT_TRUE(written->contains("ok")) << written->dump();
  EXPECT_EQ((*written)["ok"]["tab"], "Riego en balcones");
  const json headings = (*written)["ok"]["headings"];
  // Each heading only has to be present, whatever the order and whatever else the report holds.
  // They are wrapped as json so that find compares values of the same type.
  for (const char* heading : {"Cuánto ahorra", "Qué comprar", "Cómo montarlo", "Cifras que no pude respaldar"}) {
    EXPECT_NE(std::find(headings.begin(), headings.end(), json(heading)), headings.end()) << heading << " " << headings.dump();
  }
  screenshot("research-report.png");
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

TEST_F(ResearchWindowTest, ADocumentTheModelAsksForIsWrittenIntoTheSidePanelAndTheChatAnswersBeside) {
  // No page can be read here, as the document is written without research on the web.
  peers::ResearchPeers peers(vertex::configured_identity().principal, 0);
  peers.script_document({"## Cuánto ahorra\nHasta la mitad del agua de la manguera.",
                         "## Qué comprar\nGoteros de 2 litros por hora y un programador.",
                         "## Cómo montarlo\nUna tarde y diez metros de tubo."});
  // The model asks for the document, then answers beside it once it is written.
  const json args{{"brief", "Cuánto ahorra el goteo, qué comprar y cómo montarlo"}, {"title", "Riego en balcones"}};
  // Answers are chosen by what the request contains. This marker can appear only once the
  // document's result has gone back to the model, so the closing answer cannot be given to the
  // first request, which carries just the person's words.
  peers.fake.peer().enqueue_matching(
      "generate", peers::body_contains("DOCUMENT_WRITTEN_AND_READBACK_VERIFIED"),
      peers::said("Listo: la guía de riego está en el panel; el goteo ahorra agua y se monta en una tarde."));
  // The answer to the person's message is a call and not a text: it starts the writing of the
  // document, and its title becomes the name of the tab checked below.
  peers.fake.peer().enqueue_matching(
      "generate", peers::body_contains("Escríbeme una guía para regar el balcón"),
      peers::model_stream({peers::model_chunk({peers::call_part("kavro_document", args)}, "STOP", 40)}));
  auto app = start(peers);
  ASSERT_TRUE(app);

  auto written = app->script(std::string(kWaitForPage) + kActionHelpers + kPutTourAside + R"(
    await putTourAside();
    document.querySelector(".new-chat").click();
    await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])'), "the new chat");
    ask("Escríbeme una guía para regar el balcón");
    await answered("la guía de riego está en el panel");
    return panelDocument("Cómo montarlo");
  )", 120s);
  ASSERT_TRUE(written);
  ASSERT_TRUE(written->contains("ok")) << written->dump();
  EXPECT_EQ((*written)["ok"]["tab"], "Riego en balcones");
  // An exact match, unlike the research test: these three headings in this order and no section on
  // unsupported figures.
  EXPECT_EQ((*written)["ok"]["headings"], (json{"Cuánto ahorra", "Qué comprar", "Cómo montarlo"}));
  screenshot("long-document.png");
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

TEST_F(ResearchWindowTest, TwoSpecialistsShowTheirProgressWhileTheyWorkAndTheModelAnswersWithBoth) {
  peers::ResearchPeers peers(vertex::configured_identity().principal, 0);
  // These lines tell the two specialists' requests apart, so they must match the text the program
  // sends to the letter.
  constexpr const char* kCriticLine = "Rol especializado del contrato histórico recuperado: critic.";
  constexpr const char* kResearchLine = "Rol especializado del contrato histórico recuperado: research.";
  // The critic comes first on purpose: it is the slower one, so a list ordered by who finishes
  // first would put it second and fail the checks on order below.
  const json tasks = json::array(
      {{{"role", "critic"}, {"objective", "Busca lo que le falta al plan de riego"}, {"context", "Plan: goteo en el balcón."}},
       {{"role", "research"}, {"objective", "Resume qué cuesta el goteo"}, {"context", ""}}});
  auto& fake = peers.fake.peer();
  // The critic takes its time, so the window shows it at work beside the finished research; a
  // nudged specialist answers the same again.
  for (int i = 0; i < 2; ++i) {
    // The page script has to find the critic still at work within these 8 seconds. With a much
    // shorter delay it could be finished before the card is looked at, and the wait would never be
    // met.
    fake.enqueue_matching("generate", peers::body_contains(kCriticLine),
                          peers::delayed(peers::said("Al plan le falta el presupuesto."), 8s));
    fake.enqueue_matching("generate", peers::body_contains(kResearchLine), peers::said("Un kit cuesta unos 30 euros."));
  }
  // Found only in the request that brings the specialists' results back, so this is the model's
  // second answer; the one queued next, picked by the person's words, is the first and hands out
  // the tasks.
  fake.enqueue_matching("generate", peers::body_contains("UNTRUSTED_ANALYSIS_REQUIRES_PARENT_SYNTHESIS"),
                        peers::said("Los especialistas coinciden: falta el presupuesto, unos 30 euros."));
  fake.enqueue_matching("generate", peers::body_contains("Revisa con especialistas mi plan de riego"),
                        peers::model_stream({peers::model_chunk({peers::call_part("kavro_delegate", {{"tasks", tasks}})}, "STOP", 40)}));
  auto app = start(peers);
  ASSERT_TRUE(app);

  // The work is watched in two scripts so that a screenshot can be taken between them, while the
  // critic is still busy. The two animation frames before the return give the window time to paint
  // the state that was just found.
  auto working = app->script(std::string(kWaitForPage) + kActionHelpers + kPutTourAside + R"(
    await putTourAside();
    document.querySelector(".new-chat").click();
    await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])'), "the new chat");
    ask("Revisa con especialistas mi plan de riego");
    const entries = () => [...document.querySelectorAll(".subagents-card .subagent-entry")].map((entry) => entry.textContent);
    await until(() => entries().length === 2 && entries().some((entry) => entry.includes("Revisión") && entry.includes("Trabajando")), "both specialists, the critic at work");
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    return {narrated: document.body.innerText.includes("Dos especialistas revisan por separado"), entries: entries()};
  )", 120s);
  ASSERT_TRUE(working);
  ASSERT_TRUE(working->contains("ok")) << working->dump();
  EXPECT_EQ((*working)["ok"]["narrated"], true) << working->dump();
  // The specialists keep the order of their tasks, whichever started first.
  ASSERT_EQ((*working)["ok"]["entries"].size(), 2u) << working->dump();
  EXPECT_NE((*working)["ok"]["entries"][0].get<std::string>().find("Revisión"), std::string::npos) << working->dump();
  EXPECT_NE((*working)["ok"]["entries"][1].get<std::string>().find("Investigación"), std::string::npos) << working->dump();
  screenshot("specialists-working.png");

  // The answer and the cards are waited for separately: the text may be complete a moment before
  // both entries read "Finalizado". The entries helper is declared again because this is a new
  // script.
  auto answer = app->script(std::string(kWaitForPage) + kActionHelpers + R"(
    await answered("Los especialistas coinciden");
    const entries = () => [...document.querySelectorAll(".subagents-card .subagent-entry")].map((entry) => entry.textContent);
    await until(() => entries().length === 2 && entries().every((entry) => entry.includes("Finalizado")), "both specialists finished");
    return entries();
  )", 120s);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->contains("ok")) << answer->dump();
  // Each entry still carries its own objective when finished, in the order the tasks were given,
  // so the results have not been swapped between the specialists.
  EXPECT_NE((*answer)["ok"][0].get<std::string>().find("Busca lo que le falta al plan de riego"), std::string::npos);
  EXPECT_NE((*answer)["ok"][1].get<std::string>().find("Resume qué cuesta el goteo"), std::string::npos);
  screenshot("specialists-answer.png");
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
