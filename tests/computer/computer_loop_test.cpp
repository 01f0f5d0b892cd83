// The turn loop against the fake cloud service over real HTTP, on a desktop that records what it
// is asked to do: the conversation as the model receives it, the events, confirmation, stop,
// take-over, the step limit, the hoisted retry and the self-test script.
#include "computer/computer_loop.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/http/host_map.hpp"
#include "computer/computer_request.hpp"
#include "computer/computer_session.hpp"
#include "peers/cloud_fake.hpp"
#include "computer/fake_request_services.hpp"
#include "computer/recording_desktop.hpp"
#include "support/fake_wait_clock.hpp"

namespace kavro::computer {
namespace {

using nlohmann::json;
using peers::call_part;
using peers::computer_reply;
using peers::ScriptedAnswer;
using peers::text_part;

// Each test gets a new fixture, but all runs within one test share the state, desktop, clock, fake
// service and recorded events. A test that runs more than once must therefore reset whatever its
// next checks depend on. The fake service is declared before the request services aimed at it, so
// it is destroyed after them.
class ComputerLoopTest : public ::testing::Test {
 protected:
  // The services are filled in before the test body, which can then replace a single one, as the
  // credential test does with `access_token`.
  void SetUp() override { request_ = ::kavro::testing::computer_services_against(fake_, "tok", "p"); }

  // Without a plan the model decides each action; with one, the given actions are carried out and
  // no request is sent. The run id 7 and the goal "escribe hola" are fixed here, and tests look
  // for them in the events and in the first prompt.
  std::expected<std::string, ComputerError> run(std::optional<std::vector<ComputerAction>> plan = std::nullopt) {
    const ComputerLoopServices services{
        state_, desktop_, clock_,
        [this](const json& payload) {
          // The event is stored before the hook runs, so a hook already finds it as the last
          // entry.
          events_.push_back(payload);
          if (on_event) on_event(payload);
        },
        [this](const json& contents, bool hoist) { return build_computer_request(request_, contents, hoist); }};
    return run_computer_loop(services, {std::move(plan), 7, "escribe hola"});
  }

  // Replies are used up in the order they were queued, one for each request, so a test queues
  // exactly as many as its run should ask for.
  void answer(json reply) { fake_.peer().enqueue("computer", ScriptedAnswer::json(200, reply.dump())); }

  // Refused requests are included, so the index of a body is the index of the attempt and not of
  // the step.
  std::vector<json> sent_bodies() const {
    std::vector<json> bodies;
    for (const auto& request : fake_.peer().received("computer")) bodies.push_back(json::parse(request.body));
    return bodies;
  }

  // Flattens each event into "phase step text label", so that one comparison covers order and
  // content. A missing step shows as -1. Spaces are kept as sent: the intent "  Pulso el botón  "
  // follows the separating space and gives three spaces in a row.
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const json& event : events_) {
      std::string line = event["phase"].get<std::string>() + " " + std::to_string(event.value("step", -1));
      if (event.contains("text")) line += " " + event["text"].get<std::string>();
      if (event.contains("label")) line += " " + event["label"].get<std::string>();
      out.push_back(line);
    }
    return out;
  }

  peers::CloudFake fake_{"you@example.com"};
  ComputerRequestServices request_;
  ComputerRunState state_;
  RecordingDesktop desktop_;
  testing::FakeWaitClock clock_;
  std::vector<json> events_;
  std::function<void(const json&)> on_event;
};

TEST_F(ComputerLoopTest, GoalRunActsAndShowsTheModelTheResult) {
  // On the 200 x 100 screen, x is 500 x 199 / 999 = 99.6, cut to 99, and y is 999 x 99 / 999 = 99.
  // The intent has outer spaces to show that it is passed on untrimmed, unlike the model's text.
  json click = call_part("click_at", {{"x", 500}, {"y", 999}, {"intent", "  Pulso el botón  "}});
  // Only this call gets an id. Its answer must repeat the id, and the answer to the other call
  // must not have one at all.
  click["functionCall"]["id"] = "call-1";
  // The second click has no x. It must not end the run or reach the desktop; the model is told
  // "Falta x" in the answer to that call.
  answer(computer_reply({text_part("Miro "), click, call_part("click", {{"y", 1}})}, 1000, 100, 20));
  answer(computer_reply({text_part("  Hecho: escribí hola. ")}, 3000, 50, 0));

  const auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(*result, "Hecho: escribí hola.");
  EXPECT_EQ(phases(), (std::vector<std::string>{"see 0", "think 1 Miro", "think 1   Pulso el botón  ",
                                                "act 1 Clic", "see 1", "think 2 Hecho: escribí hola."}));
  for (const json& event : events_) EXPECT_EQ(event["run"], 7);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(events_[0]["thumb"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  // Grid (500, 999) on 200 × 100 pixels.
  EXPECT_EQ(desktop_.input, (std::vector<std::string>{"button 1 down at 99,99", "button 1 up at 99,99"}));
  // Token counts add up over the turns: input is 1000 + 3000, and output is 100 + 20 + 50 + 0,
  // taking in the last argument of each reply.
  EXPECT_EQ(state_.input_tokens.load(), 4000u);
  EXPECT_EQ(state_.output_tokens.load(), 170u);
  // Steps count the model's turns, so the final reply counts although it asks for no action.
  EXPECT_EQ(state_.steps.load(), 2u);

  const auto bodies = sent_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  const json& first = bodies[0]["contents"];
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["parts"][0]["text"].get<std::string>().rfind(
                "Controlas una computadora con Linux (pantalla de 200×100). Lo que pide la persona: escribe hola\n\n", 0),
            0u);
  EXPECT_EQ(first[0]["parts"][1]["inlineData"]["mimeType"], "image/png");
  const json& second = bodies[1]["contents"];
  // The conversation grows by two turns a step: the prompt, then the model's reply as it came,
  // then one turn with the answers to its calls.
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[1]["role"], "model");
  EXPECT_EQ(second[1]["parts"].size(), 3u);
  // There is one answer for each call, in the order of the calls. The new screenshot goes only
  // with the last of them, so a turn with several calls carries a single image, taken after all of
  // them.
  const json& answers = second[2]["parts"];
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0]["functionResponse"]["id"], "call-1");
  EXPECT_EQ(answers[0]["functionResponse"]["response"], (json{{"url", "escritorio de Linux"}}));
  EXPECT_FALSE(answers[0]["functionResponse"].contains("parts"));
  EXPECT_FALSE(answers[1]["functionResponse"].contains("id"));
  EXPECT_EQ(answers[1]["functionResponse"]["response"], (json{{"url", "escritorio de Linux"}, {"error", "Falta x"}}));
  EXPECT_EQ(answers[1]["functionResponse"]["parts"][0]["inlineData"]["mimeType"], "image/png");
}

TEST_F(ComputerLoopTest, RepliesWithoutActions) {
  struct Case {
    json reply;
    std::string result;
  };
  // Text parts are joined with a space and trimmed at the ends, so " Ya" and "está\n" give "Ya
  // está". When nothing is left, or the reply has no content at all, the result is "Listo."
  const std::vector<Case> cases = {
      {json::object(), "Listo."},
      {computer_reply({}), "Listo."},
      {computer_reply({text_part("   ")}), "Listo."},
      {computer_reply({text_part(" Ya"), text_part("está\n")}), "Ya está"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.dump());
    answer(c.reply);
    const auto result = run();
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(*result, c.result);
  }
}

TEST_F(ComputerLoopTest, ConfirmationIsAskedAndAnswered) {
  struct Case {
    std::string name;
    json safety;
    std::function<void(ComputerRunState&)> answer;
    std::string confirm_text;
    std::optional<std::string> error;
  };
  // Only the refusing value or a stop ends the run; another value, such as 3, lets it go on. A
  // missing explanation is replaced by a standard question, while an empty one is shown empty.
  const std::vector<Case> cases = {
      {"allowed", {{"decision", "require_confirmation"}, {"explanation", "Voy a borrar"}},
       [](ComputerRunState& s) { s.set_slot(kSlotAllowed); }, "Voy a borrar", std::nullopt},
      {"any odd answer allows", {{"decision", "require_confirmation"}},
       [](ComputerRunState& s) { s.set_slot(3); }, "KAVRO necesita tu confirmación para seguir.", std::nullopt},
      {"empty explanation", {{"decision", "require_confirmation"}, {"explanation", ""}},
       [](ComputerRunState& s) { s.set_slot(kSlotAllowed); }, "", std::nullopt},
      {"refused", {{"decision", "require_confirmation"}},
       [](ComputerRunState& s) { s.set_slot(kSlotRefused); }, "KAVRO necesita tu confirmación para seguir.",
       "No lo autorizaste; me detuve sin hacerlo."},
      {"stopped while asked", {{"decision", "require_confirmation"}},
       [](ComputerRunState& s) { s.stop.store(true); }, "KAVRO necesita tu confirmación para seguir.",
       "Detenido por ti"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.peer().clear_received();
    events_.clear();
    state_.stop.store(false);
    state_.set_slot(kSlotAllowed);  // an answer given before the question counts for nothing
    answer(computer_reply({call_part("click", {{"x", 1}, {"y", 1}, {"safety_decision", c.safety}})}));
    // An allowed action leads to a second request, which needs its own reply. In the other rows a
    // spare reply would stay queued and be taken by the next case.
    if (!c.error) answer(computer_reply({text_part("fin")}));
    // The hook runs on every sleep of the fake clock, so it counts only those made while the slot
    // is pending. The slot was set to allowed beforehand, so the count can start only once the
    // loop itself has put it back to pending for the question.
    int polls = 0;
    clock_.on_sleep = [&] {
      // The person answers after the loop has looked at the slot a few times.
      if (state_.slot() == kSlotPending && ++polls == 3) c.answer(state_);
    };
    const auto result = run();
    // The hook refers to `polls` and `c`, which end with this pass of the loop, so it must not
    // stay on the shared clock.
    clock_.on_sleep = nullptr;
    ASSERT_GE(events_.size(), 2u);
    EXPECT_EQ(events_[1]["phase"], "confirm");
    EXPECT_EQ(events_[1]["text"], c.confirm_text);
    if (c.error) {
      EXPECT_EQ(result.error().text, *c.error);
      // A refusal or a stop ends the run at once: the model is not told of it in another request.
      EXPECT_EQ(fake_.peer().count("computer"), 1u);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().text;
      const auto bodies = sent_bodies();
      ASSERT_EQ(bodies.size(), 2u);
      EXPECT_EQ(bodies[1]["contents"][2]["parts"][0]["functionResponse"]["response"]["safety_acknowledgement"], "true");
    }
  }
}

TEST_F(ComputerLoopTest, HoistedFormAfterARefusedRequestStaysForTheRun) {
  // The refused request is sent again in the hoisted form, with screenshots beside the function
  // responses and not inside them. One refusal and three replies make four bodies.
  fake_.peer().enqueue("computer", ScriptedAnswer::json(400, R"({"error":{"code":400}})"));
  answer(computer_reply({call_part("take_screenshot", json::object())}));
  answer(computer_reply({call_part("take_screenshot", json::object())}));
  answer(computer_reply({text_part("fin")}));
  const auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error().text;
  const auto bodies = sent_bodies();
  ASSERT_EQ(bodies.size(), 4u);
  // The first two bodies hold only the opening prompt, before any call was answered, so function
  // responses can first appear in the third.
  for (std::size_t i = 2; i < bodies.size(); ++i) {
    for (const json& turn : bodies[i]["contents"]) {
      for (const json& part : turn["parts"]) {
        if (part.contains("functionResponse")) {
          EXPECT_FALSE(part["functionResponse"].contains("parts")) << i;
        }
      }
    }
  }
  // The hoisted screenshot follows the response in the same turn.
  EXPECT_EQ(bodies[3]["contents"][2]["parts"][1]["inlineData"]["mimeType"], "image/png");

  // A second refusal in the hoisted form ends the run with it.
  fake_.peer().enqueue("computer", ScriptedAnswer::json(400, "{}"));
  fake_.peer().enqueue("computer", ScriptedAnswer::json(400, "{}"));
  EXPECT_EQ(run().error().text, "Google no aceptó la petición de control (HTTP 400)");
}

TEST_F(ComputerLoopTest, OnlyARefusalAsABadRequestIsAskedAgainInTheHoistedForm) {
  // A credential failure that quotes a status is not the service refusing the body's form.
  const std::string credential = "Google rechazó autenticación (HTTP 400). Reconecta ADC con gcloud auth application-default login.";
  int asked = 0;
  // The token is fetched before anything is sent, so this failure reaches the loop without a
  // request. Its text mentions HTTP 400 on purpose, to show that the wording alone does not bring
  // a retry.
  request_.access_token = [&]() -> std::expected<std::string, std::string> {
    ++asked;
    return std::unexpected(credential);
  };
  EXPECT_EQ(run().error().text, credential);
  // A second attempt would have asked for the token again, so this count shows that there was
  // none.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(fake_.peer().count("computer"), 0u);
}

TEST_F(ComputerLoopTest, OnlyTheThreeNewestScreenshotsTravel) {
  // The prompt brings one screenshot and each answered call adds another, so body i would hold i +
  // 1 of them. Body 2 has three and keeps them all. Body 3 has four, so the prompt's image becomes
  // a note. Body 4 has five, so the first answer, at turn 2, loses its image too.
  for (int i = 0; i < 4; ++i) answer(computer_reply({call_part("take_screenshot", json::object())}));
  answer(computer_reply({text_part("fin")}));
  ASSERT_TRUE(run().has_value());
  const auto bodies = sent_bodies();
  ASSERT_EQ(bodies.size(), 5u);
  EXPECT_TRUE(bodies[2]["contents"][0]["parts"][1].contains("inlineData"));
  EXPECT_EQ(bodies[3]["contents"][0]["parts"][1], (json{{"text", "(captura anterior omitida)"}}));
  EXPECT_TRUE(bodies[3]["contents"][2]["parts"][0]["functionResponse"].contains("parts"));
  EXPECT_FALSE(bodies[4]["contents"][2]["parts"][0]["functionResponse"].contains("parts"));
  EXPECT_TRUE(bodies[4]["contents"][4]["parts"][0]["functionResponse"].contains("parts"));
}

TEST_F(ComputerLoopTest, StepLimitEndsWithoutAnotherRequest) {
  // The last argument keeps this reply in place for every request, so the model never finishes by
  // itself. The waits it asks for pass on the fake clock and cost no real time.
  fake_.peer().enqueue_matching("computer", [](const peers::ReceivedRequest&) { return true; },
                                ScriptedAnswer::json(200, computer_reply({call_part("wait", {{"seconds", 1}})}).dump()),
                                true);
  const auto result = run();
  EXPECT_EQ(result.error().text, "Llegué al límite de 60 pasos sin terminar; dime cómo seguir.");
  EXPECT_EQ(fake_.peer().count("computer"), 60u);
  // The sixtieth action is still carried out and its result captured; the run ends only when
  // another request would be due.
  EXPECT_EQ(events_.back()["phase"], "see");
  EXPECT_EQ(events_.back()["step"], 60);
}

TEST_F(ComputerLoopTest, RunEndsForStopTakeOverAndCaptureFailure) {
  // Stopped before the first request.
  state_.stop.store(true);
  EXPECT_EQ(run().error().text, "Detenido por ti");
  EXPECT_EQ(fake_.peer().count("computer"), 0u);
  // The run above saw a flag raised before it began, so the loop does not clear it when starting,
  // and the test has to do so here.
  state_.stop.store(false);

  // The person moves the mouse more than 30 pixels from where the click left it.
  desktop_.after_buttons = [](RecordingDesktop& desktop) { desktop.pointer.x += 31; };
  answer(computer_reply({call_part("click", {{"x", 500}, {"y", 500}})}));
  EXPECT_EQ(run().error().text, "Tomaste el control con el mouse");
  // A move of exactly 30 pixels is still within the limit, so this run goes on and needs a second
  // reply.
  desktop_.after_buttons = [](RecordingDesktop& desktop) { desktop.pointer.y -= 30; };
  answer(computer_reply({call_part("click", {{"x", 500}, {"y", 500}})}));
  answer(computer_reply({text_part("fin")}));
  EXPECT_TRUE(run().has_value());

  // Without any placed position, a moved mouse is no take-over.
  state_.set_last_placed_cursor(std::nullopt);
  desktop_.pointer = {150, 80};
  // Asked directly, without a run, because a click would record a placed position again.
  EXPECT_FALSE(user_took_mouse(state_, desktop_));

  // The screen is read before the first request, so no reply has to be queued for this run.
  desktop_.fail_capture = true;
  EXPECT_EQ(run().error().text, "No pude leer la pantalla");
}

TEST_F(ComputerLoopTest, SelfTestRunsItsScriptWithoutTheModel) {
  // The plan replaces the model, so the events have no "think" phase: one look at the start, then
  // an action and a look for each of the six steps. The front window is checked after opening the
  // program and again after the shortcut, before anything is typed.
  const auto result = run(self_test_plan());
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(*result, "Prueba local completa: abrí el programa, escribí el texto y verifiqué cada paso en pantalla.");
  EXPECT_EQ(fake_.peer().count("computer"), 0u);
  EXPECT_EQ(phases(), (std::vector<std::string>{
                          "see 0", "act 1 Abro Editor de texto", "see 1", "act 2 Espero a que cargue", "see 2",
                          "act 3 Compruebo que Editor de texto esté al frente", "see 3", "act 4 Atajo control+n",
                          "see 4", "act 5 Compruebo que Editor de texto esté al frente", "see 5",
                          "act 6 Escribo «KAVRO controla este equipo: abrió el Editor de t…»", "see 6"}));
  EXPECT_EQ(desktop_.input.front(), "key 91 down");

  // With another window in front, the check at the third action ends the run before the shortcut
  // and the text are sent.
  desktop_.title = "Terminal";
  events_.clear();
  EXPECT_EQ(run(self_test_plan()).error().text,
            "Editor de texto no quedó al frente (al frente: «Terminal»); me detuve sin escribir nada");
}

}  // namespace
}  // namespace kavro::computer
