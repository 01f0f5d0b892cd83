// Deep research in the real window under Xvfb, pressed and typed through XTest as a person's hand
// does. In the default mode the pages wait for the person's permission: they are told as waiting,
// and once decided the research goes on to its report with what it could read, each refused page
// told as refused; a later "continúa" works from the pages already read. A research stopped while
// its report is being written keeps what was written, the findings of its pages read, its own
// phases and its pages read. In English and Portuguese the research speaks the person's language
// and is taken up in their words.
#include "e2e/hand_scene.hpp"
#include "peers/research_peers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char32_t* kRequest = U"Investiga a fondo los costos y la cobertura del riego por goteo en huertos pequeños";

const peers::ResearchPage kPageA{"a.example", "/x", "Costos del goteo"};
const peers::ResearchPage kPageB{"b.example", "/y", "Cobertura del goteo"};
const peers::ResearchPage kPageC{"c.example", "/z", "Goteo en huertos"};

// The page's view of a research turn: the last answer, the phases of the rail, the kind each
// source of the rail is listed as, the approval cards and the side panel's document.
constexpr const char* kResearchHelpers = R"js(
  const lastMessage = () => [...document.querySelectorAll(".message.assistant:not(.pending-turn)")].pop();
  const lastAnswer = () => lastMessage()?.querySelector(".message-body")?.innerText ?? "";
  const phaseRows = () => [...document.querySelectorAll(".context-rail .mission-phases .phase-list > li")]
      .map((row) => [row.dataset.state, row.querySelector(".phase-text > span").textContent]);
  const phaseOps = () => [...document.querySelectorAll(".context-rail .mission-phases .phase-ops li")].map((line) => line.textContent.replace(/^\S\s?/u, ""));
  const sourceKinds = () => Object.fromEntries([...document.querySelectorAll(".sources-card .source-entry")]
      .map((entry) => [entry.title, entry.querySelector("small").textContent]));
  const readCard = (url) => [...document.querySelectorAll(".approval-card")]
      .find((card) => card.querySelector(".approval-target").textContent === url);
  // The addresses the approval cards ask to read, in address order (the reads are proposed together).
  const cards = () => [...document.querySelectorAll(".approval-card .approval-target")].map((node) => node.textContent).sort();
  const panelHeadings = () => [...document.querySelectorAll(".resource-panel .resource-body h2")].map((node) => node.textContent);
  const newChat = async () => {
    await putTourAside();
    document.querySelector(".new-chat").click();
    await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])'), "the new chat");
    return true;
  };
)js";

class ResearchTurnsWindowTest : public HandSceneTest {
 protected:
  // The program against the research peers, at 1600 x 1000, with a new chat shown.
  std::unique_ptr<AppProcess> start(peers::ResearchPeers& peers) {
    auto app = start_on_empty_store(peers.host_map_entries());
    if (!app) return nullptr;
    sized(*app, 1600, 1000);
    research_page(*app, "return await newChat();");
    return app;
  }

  json research_page(AppProcess& app, const std::string& body, std::chrono::seconds limit = 90s) {
    return page(app, std::string(kResearchHelpers) + body, limit);
  }

  // Presses the element that the page script `element` (an expression over the helpers) finds.
  void press_on(AppProcess& app, const std::string& element, const std::string& what) {
    press(research_page(app, fmt::format("return await target({}, {});", element, json(what).dump())));
  }

  // Clicks into the message box, types `text` and sends it with Enter.
  void type_message(AppProcess& app, const std::u32string& text) {
    press(app, R"(document.querySelector(".composer textarea"))", "the message box");
    research_page(app, R"(return await until(() => document.activeElement === document.querySelector(".composer textarea"), "the box's focus");)");
    hand_->type_characters(text);
    research_page(app, R"(return await until(() => document.querySelector(".composer textarea").value.length > 0, "the typed text");)");
    key(computer::vk::kEnter);
  }

  // Web reading without asking needs the Automatic mode, confirmed on its card (and natively).
  void automatic_mode(AppProcess& app) {
    research_page(app, R"(
      const select = document.querySelector(".permission-select select");
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, "Automatic");
      select.dispatchEvent(new Event("change", {bubbles: true}));
      await until(() => document.querySelector(".mode-grant"), "the mode's card");
      button(document.querySelector(".mode-grant"), "Confirmar alcance").click();
      return await until(() => !document.querySelector(".mode-grant") && select.value === "Automatic", "the mode");)");
  }

  // The report's first section, then the second one arriving in part and keeping the writer waiting.
  static void script_report_cut_at_its_second_section(peers::ResearchPeers& peers) {
    peers.script_document({"## Cuánto ahorra\nEl goteo ahorra un 40% de agua ([costos](https://a.example/x))."});
    peers.fake.peer().enqueue_matching(
        "generate", peers::body_contains("Escribe AHORA SOLO la secci"),
        peers::model_stream({peers::model_chunk({peers::text_part("## Qué comprar\nGoteros de 2 litros por hora")}),
                             peers::model_chunk({peers::text_part(" y un programador.")}, "STOP", 50)},
                            60s));
  }

  // Presses `button` ("Permitir" or "Rechazar") of the card that asks to read `url` once the view
  // takes presses, and waits until the card is gone.
  // The clicks the page takes from here on are noted, for the account of a decision that does not come.
  void decide_read(AppProcess& app, const std::string& url, const std::string& button) {
    const std::string card = fmt::format("readCard({})", json(url).dump());
    const json at = research_page(app, fmt::format(R"(
      await until(() => {0} && !busy() && !button({0}, {1}).disabled, "the card of " + {2});
      window.__clicked = [];
      if (!document.body.dataset.clicksNoted) {{
        document.body.dataset.clicksNoted = "";
        document.addEventListener("click", (event) => window.__clicked.push(
            (event.target.closest("button") ?? event.target).textContent.trim().slice(0, 40) + " at " + event.clientX + "," + event.clientY), true);
      }}
      return await target(button({0}, {1}), {1} + " of " + {2});)", card, json(button).dump(), json(url).dump()));
    press(at);
    research_page(app, fmt::format(R"(
      const now = () => {{ const node = {0} && button({0}, {1}); const box = node?.getBoundingClientRect();
                          return box ? Math.round(box.x + box.width / 2) + "," + Math.round(box.y + box.height / 2) + (node.disabled ? " dimmed" : "") : "gone"; }};
      return await until(() => !{0}, "the decision on " + {2},
                         () => "pressed at " + {3} + ", clicks taken: [" + window.__clicked.join(" | ") + "], the button now at " + now() + ", busy " + busy());)",
                                   card, json(button).dump(), json(url).dump(), json(at.dump()).dump()));
  }
};

// The research sections as the model writes them, each citing the pages allowed.
std::vector<std::string> research_sections() {
  return {"## Cuánto ahorra\nEl goteo ahorra un 40% de agua ([costos](https://a.example/x)).",
          "## Qué comprar\nGoteros de 2 litros por hora ([cobertura](https://b.example/y)).",
          "## Cómo montarlo\nSe monta en una tarde con goteros de 2 litros por hora. " + std::string(200, 'x') + "."};
}

// In the default mode the three pages wait for the person: the turn says so, its phases stay the
// research's, and nothing is told as not read. Two are allowed and one refused: the research goes
// on to its report in the side panel with the two pages read, and tells the refused one as refused.
TEST_F(ResearchTurnsWindowTest, ReadsThatWaitAreDecidedAndTheResearchGoesOnToItsReport) {
  peers::ResearchPeers peers(vertex::configured_identity().principal, {kPageA, kPageB, kPageC});
  peers.script_document(research_sections());
  peers.script_clean_review("Listo el informe de riego en huertos: lo tienes en el panel con sus fuentes.");
  auto app = start(peers);
  ASSERT_TRUE(app);
  type_message(*app, kRequest);

  const json waiting = research_page(*app, R"(
    await until(() => cards().length === 3 && !busy() && lastAnswer().includes("tarjetas de autorización"), "three reads waiting",
                () => lastAnswer() || document.body.innerText.slice(-600));
    return {answer: lastAnswer(), cards: cards(), phases: phaseRows()};)", 120s);
  screenshot("research-reads-waiting-1600x1000.png");
  EXPECT_EQ(waiting["cards"], json({kPageA.address(), kPageB.address(), kPageC.address()})) << waiting.dump();
  const std::string told = waiting.value("answer", "");
  EXPECT_EQ(told.find("No pude leer"), std::string::npos) << told;
  EXPECT_EQ(told.find("Entrega parcial"), std::string::npos) << told;
  EXPECT_EQ(waiting["phases"], json::parse(R"([["COMPLETED", "Decidir qué investigar y buscar"],
      ["DISPATCHING", "Leer y contrastar las páginas"], ["CREATED", "Escribir el informe a la vista"],
      ["CREATED", "Revisar citas y hechos"], ["CREATED", "Entregar el resumen"]])")) << waiting.dump();

  decide_read(*app, kPageA.address(), "Permitir");
  decide_read(*app, kPageB.address(), "Permitir");
  decide_read(*app, kPageC.address(), "Rechazar");

  // The report is written into the side panel and delivered; the refused page is told as refused.
  const json done = research_page(*app, R"(
    await until(() => !busy() && lastAnswer().includes("la rechazaste") && panelHeadings().includes("Cómo montarlo"),
                "the report and its answer", () => lastAnswer() || document.body.innerText.slice(-600));
    return {answer: lastAnswer(), headings: panelHeadings(), cards: cards(),
            card: lastMessage().querySelector(".artifact-card .artifact-title strong")?.textContent ?? ""};)", 120s);
  screenshot("research-report-after-approvals-1600x1000.png");
  const std::string answer = done.value("answer", "");
  EXPECT_NE(answer.find("No leí https://c.example/z: la rechazaste."), std::string::npos) << answer;
  EXPECT_EQ(answer.find("No pude leer"), std::string::npos) << answer;
  EXPECT_EQ(done["cards"], json::array());
  EXPECT_EQ(done["card"], "Riego en balcones") << done.dump();
  EXPECT_EQ(done["headings"], json({"Cuánto ahorra", "Qué comprar", "Cómo montarlo"})) << done.dump();
  // Each page allowed was read once; the refused one never.
  EXPECT_EQ(peers.site.received(kPageA.host).size(), 1u);
  EXPECT_EQ(peers.site.received(kPageB.host).size(), 1u);
  EXPECT_EQ(peers.site.received(kPageC.host).size(), 0u);

  // With the panel put aside, the rail shows the research's phases done and the pages read.
  press_on(*app, R"(lastMessage().querySelector(".artifact-card .artifact-toggle"))", "Ocultar");
  const json rail = research_page(*app, R"(
    await until(() => phaseRows().length > 0 && Object.keys(sourceKinds()).length > 0, "the rail");
    return {phases: phaseRows(), sources: sourceKinds()};)");
  EXPECT_EQ(rail["phases"], json::parse(R"([["COMPLETED", "Decidir qué investigar y buscar"],
      ["COMPLETED", "Leer y contrastar las páginas"], ["COMPLETED", "Escribir el informe a la vista"],
      ["COMPLETED", "Revisar citas y hechos"], ["COMPLETED", "Entregar el resumen"]])")) << rail.dump();
  EXPECT_EQ(rail["sources"], (json{{kPageA.address(), "Página leída"}, {kPageB.address(), "Página leída"},
                                   {kPageC.address(), "Referencia de búsqueda"}})) << rail.dump();
  sized(*app, 1024, 700);
  screenshot("research-report-after-approvals-1024x700.png");
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

// One page allowed and two refused are too few for a report: the delivery is partial and invites
// to go on. "continúa" then searches once more but asks only for the new page, never again for
// those already read or refused, and writes the report from the page read before and the new one.
TEST_F(ResearchTurnsWindowTest, AfterAPartialDeliveryContinuaWorksFromThePagesAlreadyRead) {
  const peers::ResearchPage page_d{"d.example", "/w", "Goteo paso a paso"};
  peers::ResearchPeers peers(vertex::configured_identity().principal, {kPageA, kPageB, kPageC, page_d}, 3);
  peers.fake.peer().enqueue_matching("generate", peers::body_contains("Busca con otras palabras con kavro_search"),
                                     peers::said("Con una sola página leída no puedo sostener el informe."));
  peers.script_search_again();
  peers.script_document({"## Cuánto ahorra\nEl goteo ahorra un 40% de agua ([costos](https://a.example/x)).",
                         "## Qué comprar\nGoteros de 2 litros por hora ([pasos](https://d.example/w)).",
                         "## Cómo montarlo\nSe monta en una tarde con goteros de 2 litros por hora. " + std::string(200, 'x') + "."});
  peers.script_clean_review("Listo el informe de riego en huertos: lo tienes en el panel con sus fuentes.");
  auto app = start(peers);
  ASSERT_TRUE(app);
  type_message(*app, kRequest);
  research_page(*app, R"(return await until(() => cards().length === 3 && !busy(), "three reads waiting");)", 120s);
  decide_read(*app, kPageA.address(), "Permitir");
  decide_read(*app, kPageB.address(), "Rechazar");
  decide_read(*app, kPageC.address(), "Rechazar");
  const json partial = research_page(*app, R"(
    return await until(() => !busy() && lastAnswer().includes("retome lo pendiente") && lastAnswer(), "the partial delivery",
                       () => lastAnswer() || document.body.innerText.slice(-600));)", 120s);
  EXPECT_NE(partial.get<std::string>().find("No leí https://b.example/y: la rechazaste."), std::string::npos) << partial.dump();

  type_message(*app, U"continúa");
  const json asked = research_page(*app, R"(
    await until(() => cards().length > 0 && !busy(), "the new read waiting", () => lastAnswer() || document.body.innerText.slice(-600));
    return cards();)", 120s);
  EXPECT_EQ(asked, json::array({page_d.address()}));
  screenshot("research-continued-asks-for-the-new-page-1600x1000.png");
  decide_read(*app, page_d.address(), "Permitir");
  research_page(*app, R"(
    return await until(() => !busy() && panelHeadings().includes("Cómo montarlo") && !!lastMessage().querySelector(".artifact-card"),
                       "the report", () => lastAnswer() || document.body.innerText.slice(-600));)", 120s);
  press_on(*app, R"(lastMessage().querySelector(".artifact-card .artifact-toggle"))", "Ocultar");
  const json done = research_page(*app, R"(
    await until(() => Object.keys(sourceKinds()).length > 0, "the rail's sources");
    return {sources: sourceKinds(), reads: phaseOps()};)");
  screenshot("research-continued-report-1600x1000.png");
  EXPECT_EQ(done["sources"][kPageA.address()], "Página leída") << done.dump();
  // The report was written from the page read before and the new one.
  EXPECT_EQ(done["reads"], json({"Leída a.example · Costos del goteo", "Leída d.example · Goteo paso a paso"})) << done.dump();
  // The page read before was not read again, the refused ones never.
  EXPECT_EQ(peers.site.received(kPageA.host).size(), 1u);
  EXPECT_EQ(peers.site.received(page_d.host).size(), 1u);
  EXPECT_EQ(peers.site.received(kPageB.host).size() + peers.site.received(kPageC.host).size(), 0u);
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

// Three reads wait; the person allows one and presses "Detener" while the other two cards wait. The
// answer no longer asks to decide on cards that are gone: it says the research stopped, the page
// read and the two reads the stop withdrew. "continúa" then takes the research up from the page
// read: it asks only for the two withdrawn ones, and the page read is never fetched again.
TEST_F(ResearchTurnsWindowTest, AResearchStoppedWhileItsReadsWaitSaysSoAndContinuaAsksOnlyForWhatItDidNotRead) {
  peers::ResearchPeers peers(vertex::configured_identity().principal, {kPageA, kPageB, kPageC});
  peers.script_search_again();
  peers.script_document(research_sections());
  peers.script_clean_review("Listo el informe de riego en huertos: lo tienes en el panel con sus fuentes.");
  auto app = start(peers);
  ASSERT_TRUE(app);
  type_message(*app, kRequest);
  research_page(*app, R"(return await until(() => cards().length === 3 && !busy(), "three reads waiting");)", 120s);
  decide_read(*app, kPageA.address(), "Permitir");
  press(*app, R"(document.querySelector(".composer-stop"))", "Detener");

  const json stopped = research_page(*app, R"(
    return await until(() => cards().length === 0 && !busy() && !document.querySelector(".composer-stop") &&
                             lastAnswer().includes("Me detuve") && lastAnswer().trim(), "the stopped research told",
                       () => lastAnswer() || document.body.innerText.slice(-600));)");
  EXPECT_EQ(stopped, std::string("Me detuve aquí, como pediste. Lo que ya hice se conserva; dime «continúa» si quieres que siga.\n"
                     "Leí https://a.example/x.\nNo leí https://b.example/y: se retiró el permiso.\n"
                     "No leí https://c.example/z: se retiró el permiso."));
  for (const WindowSize& size : kTriedSizes) {
    sized(*app, size.width, size.height);
    screenshot("research-stopped-with-cards-" + size.name() + ".png");
  }
  sized(*app, 1600, 1000);

  type_message(*app, U"continúa");
  const json asked = research_page(*app, R"(
    await until(() => cards().length > 0 && !busy(), "the reads asked again", () => lastAnswer() || document.body.innerText.slice(-600));
    return cards();)", 120s);
  screenshot("research-stopped-continued-asks-again-1600x1000.png");
  EXPECT_EQ(asked, json::array({kPageB.address(), kPageC.address()}));
  EXPECT_EQ(peers.site.received(kPageA.host).size(), 1u);
  EXPECT_EQ(peers.site.received(kPageB.host).size() + peers.site.received(kPageC.host).size(), 0u);
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

// In the Automatic mode the three pages are read (one through the search's redirect link) and the
// report is written section by section; the person presses "Detener" while the second section is
// still arriving. What was written stays in the side panel and is delivered with the answer, the
// phases stay the research's, and every page read is listed once, as read.
TEST_F(ResearchTurnsWindowTest, AStoppedResearchKeepsWhatItWroteItsPhasesAndItsPagesRead) {
  // The search links the third page through its redirect, as the service's search does.
  peers::ResearchPage page_c = kPageC;
  page_c.redirected = true;
  peers::ResearchPeers peers(vertex::configured_identity().principal, {kPageA, kPageB, page_c});
  script_report_cut_at_its_second_section(peers);
  auto app = start(peers);
  ASSERT_TRUE(app);
  automatic_mode(*app);
  type_message(*app, kRequest);

  const json writing = research_page(*app, R"(
    await until(() => panelHeadings().includes("Qué comprar") && busy(), "the second section arriving",
                () => document.body.innerText.slice(-600));
    return {headings: panelHeadings()};)", 120s);
  screenshot("research-writing-before-stop-1600x1000.png");
  press(*app, R"(document.querySelector(".composer-stop"))", "Detener");

  // What was written is still shown, and the answer delivers it.
  const json stopped = research_page(*app, R"(
    await until(() => !busy() && !!lastMessage().querySelector(".artifact-card"), "the stopped turn's answer",
                () => lastAnswer() || document.body.innerText.slice(-600));
    return {headings: panelHeadings(), tabs: tabTitles(),
            card: lastMessage().querySelector(".artifact-card .artifact-title strong").textContent};)");
  screenshot("research-stopped-1600x1000.png");
  EXPECT_EQ(stopped["tabs"], json({"Documento parcial — verificación pendiente"})) << stopped.dump();
  EXPECT_EQ(stopped["card"], "Documento parcial — verificación pendiente") << stopped.dump();
  EXPECT_EQ(stopped["headings"], json({"Cuánto ahorra", "Qué comprar", "Hallazgos de las páginas leídas"})) << stopped.dump();

  // With its tab closed, the rail shows the research's phases, the writing one cut short, and
  // every page read as read.
  press_on(*app, R"(document.querySelector(".resource-panel .resource-tab-close"))", "the tab's close button");
  const json rail = research_page(*app, R"(
    await until(() => tabTitles().length === 0 && phaseRows().length > 0 && Object.keys(sourceKinds()).length === 3, "the rail");
    return {phases: phaseRows(), sources: sourceKinds()};)");
  screenshot("research-stopped-rail-1600x1000.png");
  EXPECT_EQ(rail["phases"], json::parse(R"([["COMPLETED", "Decidir qué investigar y buscar"],
      ["COMPLETED", "Leer y contrastar las páginas"], ["FAILED", "Escribir el informe a la vista"],
      ["CREATED", "Revisar citas y hechos"], ["CREATED", "Entregar el resumen"]])")) << rail.dump();
  EXPECT_EQ(rail["sources"], (json{{kPageA.address(), "Página leída"}, {kPageB.address(), "Página leída"},
                                   {kPageC.address(), "Página leída"}})) << rail.dump();

  // The written part opens again from the answer.
  press_on(*app, R"(lastMessage().querySelector(".artifact-card .artifact-toggle"))", "Abrir");
  const json reopened = research_page(*app, R"(
    return await until(() => panelHeadings().includes("Qué comprar") && panelHeadings(), "the written part again",
                       () => document.querySelector(".resource-panel")?.innerText ?? "");)");
  EXPECT_EQ(reopened, json({"Cuánto ahorra", "Qué comprar", "Hallazgos de las páginas leídas"}));
  sized(*app, 1024, 700);
  screenshot("research-stopped-1024x700.png");
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

// Spanish that a research turn writes for the person; none of it may show under another language.
const std::vector<std::string> kSpanishMarks = {
    "Preparé", "Busqué", "búsquedas", "Leídas", "Leída ", "No leí", "la rechazaste", "Conservo todo", "Puedes pedirme",
    "Decidir qué", "Leer y contrastar", "Escribir el informe", "Revisar citas", "Entregar el resumen", "Cada afirmación",
    "Conclusión y puntos", "Varias búsquedas", "Lectura real", "Otras páginas", "Hallazgos", "Documento parcial"};

struct LanguageRun {
  int steps;             // down the language list from Spanish
  const char* locale;
  const char32_t* request;
  const char32_t* go_on;
  const char* allow;
  const char* deny;
  const char* refused;   // the refused page as the partial delivery tells it
  const char* offer;     // the partial delivery's closing offer
  const char* first_phase;
};

// In English and in Portuguese a research asked in the person's words runs in their language: the
// cards' answer, the phases and their details, the partial delivery and its refused page; asked in
// their words to go on, it takes the work up from the page already read.
class ResearchLanguageWindowTest : public ResearchTurnsWindowTest {
 protected:
  void run_in(const LanguageRun& run) {
    SCOPED_TRACE(run.locale);
    const peers::ResearchPage page_d{"d.example", "/w", "Goteo paso a paso"};
    peers::ResearchPeers peers(vertex::configured_identity().principal, {kPageA, kPageB, kPageC, page_d}, 3);
    peers.fake.peer().enqueue_matching("generate", peers::body_contains("Busca con otras palabras con kavro_search"),
                                       peers::said("Con una sola página leída no puedo sostener el informe."));
    peers.script_search_again();
    peers.script_document(research_sections());
    peers.script_clean_review("Listo el informe de riego en huertos: lo tienes en el panel con sus fuentes.");
    auto app = start(peers);
    ASSERT_TRUE(app);
    choose_language(*app, run.steps, run.locale);
    research_page(*app, R"(return await until(() => !!document.querySelector(".composer textarea"), "the chat again");)");
    type_message(*app, run.request);

    const std::string marks = json(kSpanishMarks).dump();
    const json waiting = research_page(*app, fmt::format(R"(
      await until(() => cards().length === 3 && !busy() && phaseRows().length === 5, "three reads waiting",
                  () => lastAnswer() || document.body.innerText.slice(-600));
      const shown = document.querySelector(".chat-view, main")?.innerText ?? document.body.innerText;
      return {{phases: phaseRows(), spanish: {}.filter((mark) => shown.includes(mark))}};)", marks), 120s);
    screenshot(fmt::format("research-{}-reads-waiting-1600x1000.png", run.locale));
    EXPECT_EQ(waiting["phases"][0][1], run.first_phase) << waiting.dump();
    EXPECT_EQ(waiting["spanish"], json::array()) << waiting.dump();

    decide_read(*app, kPageA.address(), run.allow);
    decide_read(*app, kPageB.address(), run.deny);
    decide_read(*app, kPageC.address(), run.deny);
    const json partial = research_page(*app, fmt::format(R"(
      await until(() => !busy() && lastAnswer().includes({}), "the partial delivery", () => lastAnswer() || document.body.innerText.slice(-600));
      const shown = document.querySelector(".chat-view, main")?.innerText ?? document.body.innerText;
      return {{answer: lastAnswer(), spanish: {}.filter((mark) => shown.includes(mark))}};)", json(run.offer).dump(), marks), 120s);
    sized(*app, 1024, 700);
    screenshot(fmt::format("research-{}-partial-1024x700.png", run.locale));
    sized(*app, 1600, 1000);
    EXPECT_NE(partial.value("answer", "").find(run.refused), std::string::npos) << partial.dump();
    EXPECT_EQ(partial["spanish"], json::array()) << partial.dump();

    // Asked in the person's words, the research goes on: it asks only for the new page.
    type_message(*app, run.go_on);
    const json asked = research_page(*app, R"(
      await until(() => cards().length > 0 && !busy(), "the new read waiting", () => lastAnswer() || document.body.innerText.slice(-600));
      return cards();)", 120s);
    EXPECT_EQ(asked, json::array({page_d.address()}));
    EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
  }
};

TEST_F(ResearchLanguageWindowTest, InEnglishTheResearchSpeaksEnglishAndGoesOnWhenAsked) {
  run_in({1, "en", U"Do a deep research on the costs and coverage of drip irrigation in small gardens", U"Please continue",
          "Allow", "Deny", "I did not read https://b.example/y: you refused it.", "You can ask me to take up what is pending",
          "Decide what to research and search"});
}

TEST_F(ResearchLanguageWindowTest, InPortugueseTheResearchSpeaksPortugueseAndGoesOnWhenAsked) {
  run_in({2, "pt-BR", U"Faça uma pesquisa aprofundada sobre os custos e a cobertura do gotejamento em hortas pequenas",
          U"continuar", "Permitir", "Recusar", "Não li https://b.example/y: você recusou.",
          "Você pode me pedir para retomar o que está pendente", "Decidir o que pesquisar e buscar"});
}

// In English, a research stopped while its report is written shows its partial document in
// English: its tab, its title and the headings it adds itself, with the findings of the pages read;
// the chat's answer says so in English and none of the turn's own Spanish shows.
TEST_F(ResearchTurnsWindowTest, InEnglishAStoppedResearchShowsItsPartialDocumentAndFindingsInEnglish) {
  peers::ResearchPeers peers(vertex::configured_identity().principal, {kPageA, kPageB});
  script_report_cut_at_its_second_section(peers);
  auto app = start(peers);
  ASSERT_TRUE(app);
  automatic_mode(*app);
  choose_language(*app, 1, "en");
  type_message(*app, U"Do a deep research on the costs of drip irrigation in small gardens");
  research_page(*app, R"(
    return await until(() => panelHeadings().includes("Qué comprar") && !!busy(), "the second section arriving",
                       () => document.body.innerText.slice(-600));)", 120s);
  press(*app, R"(document.querySelector(".composer-stop"))", "Stop");

  const std::string marks = json(kSpanishMarks).dump();
  const json stopped = research_page(*app, fmt::format(R"(
    await until(() => !busy() && !!lastMessage().querySelector(".artifact-card") && panelHeadings().length === 3 &&
                      lastMessage().innerText.includes("The document keeps the findings"),
                "the stopped turn's answer", () => lastMessage()?.innerText || document.body.innerText.slice(-600));
    const shown = document.body.innerText;
    return {{headings: panelHeadings(), tabs: tabTitles(), answer: lastMessage().innerText,
            title: document.querySelector(".resource-panel .resource-body h1")?.textContent ?? "",
            card: lastMessage().querySelector(".artifact-card .artifact-title strong").textContent,
            spanish: {}.filter((mark) => shown.includes(mark))}};)", marks));
  screenshot("research-en-stopped-1600x1000.png");
  EXPECT_EQ(stopped["tabs"], json({"Partial document — verification pending"})) << stopped.dump();
  EXPECT_EQ(stopped["card"], "Partial document — verification pending") << stopped.dump();
  EXPECT_EQ(stopped["title"], "Partial document — verification pending") << stopped.dump();
  EXPECT_EQ(stopped["headings"], json({"Cuánto ahorra", "Qué comprar", "Findings of the pages read"})) << stopped.dump();
  EXPECT_NE(stopped.value("answer", "").find("The document keeps the findings"), std::string::npos) << stopped.dump();
  EXPECT_EQ(stopped["spanish"], json::array()) << stopped.dump();
  sized(*app, 1024, 700);
  screenshot("research-en-stopped-1024x700.png");
  EXPECT_EQ(app->close_main_window(30s), std::optional<int>(0));
}

// The notice a research puts over a report whose review did not finish, as the answer and its
// mark on the position bar show it in the person's language.
struct NoticeWords {
  int steps;            // down the language list from Spanish
  const char* locale;
  const char* notice;   // the notice's words as the answer shows them
  const char* partial;  // the partial result's words
};

class ResearchNoticeWindowTest : public HandSceneTest, public ::testing::WithParamInterface<NoticeWords> {};

TEST_P(ResearchNoticeWindowTest, AnUnreviewedReportIsToldInThePersonsLanguageInTheAnswerAndItsMark) {
  const NoticeWords& words = GetParam();
  seed_store({question_and_answer(
      "c1", "Riego", "Investiga a fondo el riego por goteo",
      "**Entrega sin revisión final.** La revisión automática de citas y hechos no se completó; contrasta las cifras "
      "críticas antes de usar este informe.\n\n**Resultado parcial.** El documento conserva los hallazgos y las "
      "comprobaciones pendientes.\n\nEl goteo ahorra un 40% de agua.")});
  AppProcess app(x_.display(), home_.path(), {}, environment(json::object(), fake_.host_map_entries()));
  ASSERT_TRUE(app.wait_ready(60s));
  page(app, "await putTourAside(); return true;");
  if (words.steps > 0) choose_language(app, words.steps, words.locale);
  press(app, R"(document.querySelector(".conversation-row .conversation-select"))", "the chat's row");
  const json shown = page(app, R"(
    const answer = await until(() => document.querySelector("article.message.assistant .message-body"), "the answer");
    const marks = [...document.querySelectorAll(".position-bar [data-mark]")].map((mark) => mark.title);
    return {lines: answer.innerText.split("\n").filter((line) => line.trim()), mark: marks.at(-1) ?? ""};)");
  ASSERT_EQ(shown["lines"].size(), 3u) << shown.dump();
  EXPECT_EQ(shown["lines"][0], std::string(words.notice)) << shown.dump();
  EXPECT_EQ(shown["lines"][1], std::string(words.partial)) << shown.dump();
  EXPECT_EQ(shown["lines"][2], "El goteo ahorra un 40% de agua.");
  // The mark's tooltip starts with the same words, not the stored Spanish.
  const std::string notice = words.notice;
  EXPECT_EQ(shown["mark"].get<std::string>().substr(0, 20), notice.substr(0, 20)) << shown.dump();
  if (std::string(words.locale) != "es") {
    EXPECT_EQ(shown["mark"].get<std::string>().find("Entrega sin"), std::string::npos) << shown.dump();
  }
  for (const WindowSize& size : kTriedSizes) {
    sized(app, size.width, size.height);
    screenshot(fmt::format("research-unreviewed-{}-{}.png", words.locale, size.name()));
  }
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ResearchNoticeWindowTest,
    ::testing::Values(
        NoticeWords{0, "es",
                    "Entrega sin revisión final. La revisión automática de citas y hechos no se completó; contrasta las cifras "
                    "críticas antes de usar este informe.",
                    "Resultado parcial. El documento conserva los hallazgos y las comprobaciones pendientes."},
        NoticeWords{1, "en",
                    "Delivered without a final review. The automatic review of citations and facts did not finish; check the "
                    "key figures before using this report.",
                    "Partial result. The document keeps the findings and the checks still pending."},
        NoticeWords{2, "pt-BR",
                    "Entrega sem revisão final. A revisão automática de citações e fatos não foi concluída; confira os números "
                    "críticos antes de usar este relatório.",
                    "Resultado parcial. O documento mantém as descobertas e as verificações pendentes."}),
    [](const ::testing::TestParamInfo<NoticeWords>& info) { return std::string(info.param.locale == std::string("pt-BR") ? "pt" : info.param.locale); });

}  // namespace
}  // namespace kavro::testing
