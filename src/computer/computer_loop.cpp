/*
 * Drives one computer-use run from its first screenshot to its closing text. run_computer_loop
 * captures the screen once, then hands that capture to run_script when a plan is present or to
 * run_goal otherwise; its size maps grid positions to pixels for the rest of the run. In goal mode
 * the `contents` array is the conversation: a step prunes it, sends it, appends the model's parts,
 * performs the calls in order and appends their responses with one new screenshot. The stop flag,
 * confirmation slot, token totals and last placed pointer sit in the shared run state.
 */
#include "computer/computer_loop.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/try.hpp"
#include "common/utf8.hpp"
#include "computer/computer_texts.hpp"
#include "computer/desktop_input.hpp"
#include "computer/screen_capture.hpp"
#include "computer/step_narration.hpp"

namespace kavro::computer {
namespace {

using nlohmann::json;
using Outcome = std::expected<std::string, ComputerError>;
using std::chrono::milliseconds;

constexpr milliseconds kStartPause{700};
// An answer or a stop given during a confirmation is noticed at the next poll, so up to about this
// much later.
constexpr milliseconds kConfirmPoll{150};
constexpr int kTakeOverPixels = 30;
// The model's safety decision that asks the person before the action runs.
constexpr std::string_view kRequireConfirmation = "require_confirmation";

// Two of these rules feed the code below: handle_call publishes the `intent` text of an action,
// and run_goal takes a reply without tool calls as the end of the run.
constexpr std::string_view kWorkingRules =
    "Trabaja rápido y en pocos pasos: usa atajos de teclado cuando ahorren clics y open_application para abrir "
    "programas. Todo lo que escribas para la persona va en español: en el campo intent de cada acción pon una frase "
    "corta, en primera persona y presente, con lo que haces y por qué (por ejemplo «Abro el Editor de texto para "
    "escribir la nota»). Comprueba en la captura que cada acción funcionó. Nunca escribas contraseñas, datos de pago "
    "ni compres, envíes mensajes o borres algo sin que la persona lo confirme. Si una acción no cambia nada después "
    "de dos intentos, busca la causa en la pantalla (avisos de licencia o «producto sin licencia», permisos, "
    "ventanas emergentes, modo de solo lectura); si no puedes resolverla, no insistas: detente y explica en español "
    "qué falta. No abras archivos recientes de la persona salvo que te lo pida. No abras una terminal ni una consola "
    "ni ejecutes comandos salvo que la persona lo pida; están bloqueados. El escritorio está en español y usa los "
    "atajos habituales de Linux: Ctrl+A selecciona todo, Ctrl+S guarda, Ctrl+O abre un archivo, Ctrl+N crea uno "
    "nuevo, Ctrl+B pone negritas y Ctrl+F busca; Ctrl+C, Ctrl+V y Ctrl+Z copian, pegan y deshacen; la tecla Super "
    "abre el lanzador de aplicaciones. Al terminar responde sin herramientas, en español, con un resumen breve de lo "
    "que quedó hecho.";

// The text becomes a ComputerError through its implicit constructor, so the code is Failed.
Outcome end_with(std::string_view text) { return std::unexpected(std::string(text)); }

// Returns a bare std::unexpected so that it fits both Outcome and the json result of handle_call.
std::unexpected<ComputerError> took_control() {
  return std::unexpected(ComputerError(ComputerFailure::TookControl, std::string(text::kTookControl)));
}

void publish(const ComputerLoopServices& services, std::uint64_t run, json payload) {
  publish_computer_event(services.events, run, std::move(payload));
}

// The screen captured, and the "see" event of `step` published with its thumbnail.
std::expected<ScreenCapture, std::string> look(const ComputerLoopServices& services, std::uint64_t run, int step) {
  auto capture = KAVRO_TRY(services.desktop.capture_screen());
  publish(services, run, {{"phase", "see"}, {"step", step}, {"thumb", screenshot_thumbnail(capture)}});
  return capture;
}

// Anything but a non-negative integer counts as 0, so a reply with missing or odd usage data never
// fails the run.
std::uint64_t token_count(const json& usage, std::string_view name) {
  if (!usage.is_object()) return 0;
  const auto found = usage.find(name);
  if (found == usage.end() || !found->is_number_integer()) return 0;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  const auto value = found->get<std::int64_t>();
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

// Tokens add up over the run while `steps` is overwritten: two replies of 100 and 150 prompt
// tokens leave 250 input tokens and 2 steps. Thought tokens count as output.
void count_usage(ComputerRunState& state, const json& reply, int step) {
  const json usage = reply.is_object() ? reply.value("usageMetadata", json()) : json();
  state.input_tokens.fetch_add(token_count(usage, "promptTokenCount"));
  state.output_tokens.fetch_add(token_count(usage, "candidatesTokenCount") + token_count(usage, "thoughtsTokenCount"));
  state.steps.exchange(static_cast<std::uint64_t>(step));
}

// Reads the first candidate only. A shape that does not match gives an empty array, which run_goal
// sees as no words and no calls.
json reply_parts(const json& reply) {
  if (!reply.is_object()) return json::array();
  const auto candidates = reply.find("candidates");
  if (candidates == reply.end() || !candidates->is_array() || candidates->empty()) return json::array();
  const json& first = (*candidates)[0];
  if (!first.is_object()) return json::array();
  const auto content = first.find("content");
  if (content == first.end() || !content->is_object()) return json::array();
  const auto parts = content->find("parts");
  if (parts == content->end() || !parts->is_array()) return json::array();
  return *parts;
}

// Waits for the person's answer to a risky step: true when allowed.
std::expected<void, std::string> ask_confirmation(const ComputerLoopServices& services, std::uint64_t run, int step,
                                                  const json& safety) {
  // Set before the question is published: the other way round, a quick answer could be overwritten
  // by the pending mark and the wait would go on without it.
  services.state.set_slot(kSlotPending);
  const auto explanation = safety.find("explanation");
  const std::string question = explanation != safety.end() && explanation->is_string()
                                   ? explanation->get<std::string>()
                                   : std::string(text::kConfirmDefault);
  publish(services, run, {{"phase", "confirm"}, {"step", step}, {"text", question}});
  for (;;) {
    // Checked before the answer, so a stop wins when both have arrived. There is no time limit;
    // only an answer or a stop leaves this loop.
    if (services.state.stop.load()) return std::unexpected(std::string(text::kStoppedByYou));
    const std::uint8_t answer = services.state.slot();
    if (answer != kSlotPending) {
      // The lowest bit decides: an odd value allows the step, an even one refuses it.
      if ((answer & 1) == 1) return {};
      return std::unexpected(std::string(text::kNotAuthorised));
    }
    services.clock.sleep_for(kConfirmPoll);
  }
}

// Handles one call of the model; its function response part, or the text that ends the run.
std::expected<json, ComputerError> handle_call(const ComputerLoopServices& services, std::uint64_t run, int step,
                                               const json& call, std::uint32_t width, std::uint32_t height) {
  if (services.state.stop.load()) return std::unexpected(std::string(text::kStoppedByYou));
  const json name_value = call.is_object() ? call.value("name", json()) : json();
  const std::string name = name_value.is_string() ? name_value.get<std::string>() : std::string();
  const json args = call.is_object() ? call.value("args", json()) : json();
  if (args.is_object()) {
    const auto intent = args.find("intent");
    // Trimming serves only to skip blank intents; the text is published as the model wrote it. It
    // goes out before any confirmation, so the person can read the reason before being asked.
    if (intent != args.end() && intent->is_string() && !common::trim_unicode_whitespace(intent->get<std::string>()).empty()) {
      publish(services, run, {{"phase", "think"}, {"step", step}, {"text", *intent}});
    }
  }
  json response = {{"url", text::kResponseUrl}};
  if (args.is_object()) {
    const auto safety = args.find("safety_decision");
    if (safety != args.end() && safety->is_object() && safety->value("decision", json()) == json(kRequireConfirmation)) {
      // A refusal or a stop returns from here and ends the run before the action is performed.
      KAVRO_TRY(ask_confirmation(services, run, step, *safety));
      response["safety_acknowledgement"] = "true";
    }
  }
  // A call that cannot be read and an action that fails both go back to the model as "error", and
  // the run continues so that it can try another way. Only a stop, a refusal or a taken mouse ends
  // the run from this function.
  auto action = action_from_call(name, args);
  if (!action) {
    response["error"] = action.error();
  } else {
    publish(services, run, {{"phase", "act"}, {"step", step}, {"label", narrate_action(*action)}});
    const DesktopInput input{services.desktop, services.state, services.clock};
    if (auto done = perform_desktop_action(input, *action, static_cast<int>(width), static_cast<int>(height)); !done) {
      response["error"] = done.error();
    }
    // The pause also follows a failed action. The mouse is checked after it, so a movement made
    // during the pause is noticed too.
    services.clock.sleep_for(action_pause(*action));
    if (user_took_mouse(services.state, services.desktop)) return took_control();
  }
  json function_response = {{"name", name}, {"response", std::move(response)}};
  // Echoed only when the call had one, to tie this response to its call.
  if (call.is_object() && call.contains("id")) function_response["id"] = call["id"];
  return json{{"functionResponse", std::move(function_response)}};
}

Outcome run_goal(const ComputerLoopServices& services, const ComputerRunContext& context, const ScreenCapture& first) {
  json first_image = KAVRO_TRY(screenshot_part(first));
  json contents = json::array();
  contents.push_back({{"role", "user"},
                      {"parts", json::array({json{{"text", opening_prompt(first.width, first.height, context.goal)}},
                                             std::move(first_image)})}});
  // Stays false while the service accepts screenshots nested in function responses. If step 2 gets
  // a 400 and the hoisted retry succeeds, step 3 onwards sends the hoisted form at once. If the
  // retry fails too, its error ends the run and no third try is made.
  bool hoist = false;
  for (int step = 1; step <= kComputerStepLimit; ++step) {
    if (services.state.stop.load()) return end_with(text::kStoppedByYou);
    // Edits the stored conversation itself, so an image dropped here is gone for all later
    // requests.
    prune_old_screenshots(contents);
    auto reply = services.request(contents, hoist);
    if (!reply && !hoist && reply.error().code == ComputerFailure::RefusedForm) {
      reply = services.request(contents, true);
      if (reply) hoist = true;
    }
    if (!reply) return std::unexpected(std::move(reply).error());
    count_usage(services.state, *reply, step);

    const json parts = reply_parts(*reply);
    std::string said;
    std::vector<json> calls;
    // One part may carry both text and a call, so both are looked for. Text pieces are joined with
    // a space and calls keep their order.
    for (const json& part : parts) {
      if (!part.is_object()) continue;
      if (const auto words = part.find("text"); words != part.end() && words->is_string()) {
        if (!said.empty()) said += ' ';
        said += words->get<std::string>();
      }
      if (const auto call = part.find("functionCall"); call != part.end()) calls.push_back(*call);
    }
    const std::string trimmed(common::trim_unicode_whitespace(said));
    if (!trimmed.empty()) {
      publish(services, context.run, {{"phase", "think"}, {"step", step}, {"text", trimmed}});
      if (calls.empty()) return trimmed;
    } else if (calls.empty()) {
      return std::string(text::kDone);
    }
    // The parts are stored as received, so fields this loop does not read also return to the
    // model.
    contents.push_back({{"role", "model"}, {"parts", parts}});

    json responses = json::array();
    for (const json& call : calls) {
      // The first call that ends the run leaves the remaining calls of this turn unperformed.
      responses.push_back(KAVRO_TRY(handle_call(services, context.run, step, call, first.width, first.height)));
    }
    const auto capture = KAVRO_TRY(look(services, context.run, step));
    json image = KAVRO_TRY(screenshot_part(capture));
    // `responses` cannot be empty here, since a reply without calls has already returned. The
    // turn's single screenshot goes into its last response, the nesting that holds_screenshot and
    // hoist_screenshots look for.
    responses.back()["functionResponse"]["parts"] = json::array({std::move(image)});
    contents.push_back({{"role", "user"}, {"parts", std::move(responses)}});
  }
  // Reached when the last allowed turn still asked for actions; those have been performed by now.
  return std::unexpected(fmt::format(text::kStepLimit, kComputerStepLimit));
}

// Needs `context.plan` to be present. An empty plan succeeds at once.
Outcome run_script(const ComputerLoopServices& services, const ComputerRunContext& context, const ScreenCapture& first) {
  const DesktopInput input{services.desktop, services.state, services.clock};
  int step = 0;
  for (const ComputerAction& action : *context.plan) {
    ++step;
    if (services.state.stop.load()) return end_with(text::kStoppedByYou);
    publish(services, context.run, {{"phase", "act"}, {"step", step}, {"label", narrate_action(action)}});
    // Unlike in goal mode, a failed action ends the run, as there is no model to react to it.
    KAVRO_TRY(perform_desktop_action(input, action, static_cast<int>(first.width), static_cast<int>(first.height)));
    services.clock.sleep_for(action_pause(action));
    if (user_took_mouse(services.state, services.desktop)) return took_control();
    // The capture itself is not used; this publishes the "see" event and ends the run if the
    // screen cannot be captured.
    KAVRO_TRY(look(services, context.run, step));
  }
  return std::string(text::kSelfTestDone);
}

// Knows both places an image can sit: directly in the turn, as in the opening one, or under
// "parts" in a function response.
bool holds_screenshot(const json& turn) {
  const auto parts = turn.is_object() ? turn.find("parts") : turn.end();
  if (!turn.is_object() || parts == turn.end() || !parts->is_array()) return false;
  for (const json& part : *parts) {
    if (!part.is_object()) continue;
    if (part.contains("inlineData")) return true;
    const auto response = part.find("functionResponse");
    if (response != part.end() && response->is_object() && response->contains("parts")) return true;
  }
  return false;
}

// Call only on a turn for which holds_screenshot is true, because `turn["parts"]` is not checked
// here. A function response loses its image but stays, so the model's call keeps its answer.
void drop_screenshots(json& turn) {
  for (json& part : turn["parts"]) {
    if (!part.is_object()) continue;
    if (part.contains("inlineData")) {
      part = json{{"text", text::kOmittedCapture}};
      continue;
    }
    const auto response = part.find("functionResponse");
    if (response != part.end() && response->is_object()) response->erase("parts");
  }
}

}  // namespace

// The first look is step 0; actions count from 1. A plan that is present but empty still selects
// script mode.
Outcome run_computer_loop(const ComputerLoopServices& services, const ComputerRunContext& context) {
  services.clock.sleep_for(kStartPause);
  const auto first = KAVRO_TRY(look(services, context.run, 0));
  if (context.plan) return run_script(services, context, first);
  return run_goal(services, context, first);
}

// Each axis is compared alone: 25 pixels off on both is not a takeover, 31 on one is. A pointer
// position that cannot be read counts as not taken.
bool user_took_mouse(const ComputerRunState& state, Desktop& desktop) {
  const auto placed = state.last_placed_cursor();
  if (!placed) return false;
  const auto now = desktop.pointer_position();
  if (!now) return false;
  return std::abs(now->x - placed->x) > kTakeOverPixels || std::abs(now->y - placed->y) > kTakeOverPixels;
}

// Walks from the newest turn back, with `newer` counting the holders already passed. The first
// three see 0, 1 and 2 and are kept; the fourth sees 3 and is stripped. The opening screenshot
// therefore goes when step 4 begins.
void prune_old_screenshots(json& contents) {
  if (!contents.is_array()) return;
  std::size_t newer = 0;
  for (auto turn = contents.rbegin(); turn != contents.rend(); ++turn) {
    const bool held = holds_screenshot(*turn);
    if (held && newer >= kKeptScreenshots) drop_screenshots(*turn);
    if (held) ++newer;
  }
}

// The goal and the rules are passed as arguments, not as part of the format string, so braces in
// them are printed as they are.
std::string opening_prompt(std::uint32_t width, std::uint32_t height, const std::string& goal) {
  return fmt::format("Controlas una computadora con Linux (pantalla de {}×{}). Lo que pide la persona: {}\n\n{}", width,
                     height, goal, kWorkingRules);
}

}  // namespace kavro::computer
