/*
 * Claims the single run, carries it out on its own thread and reports how it ended.
 * start_computer_session takes the `running` flag, resets the shared run state and hands a copy of
 * the services to the thread. There run_computer_use opens the desktop, runs the turn loop and
 * lets session_outcome word the result. Both ways out free the flag last, after the windows are
 * restored, because another start may then reset the same state.
 */
#include "computer/computer_session.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/stoppable_wait_clock.hpp"
#include "common/utf8.hpp"
#include "computer/computer_texts.hpp"

namespace kavro::computer {
namespace {

constexpr double kUsdPerMillionInput = 1.5;
constexpr double kUsdPerMillionOutput = 7.5;
constexpr double kMxnPerUsd = 18.5;

// Used twice by the self-test: typed into the launcher, then sought in the title of the window in
// front.
constexpr std::string_view kEditorName = "Editor de texto";
constexpr std::string_view kSelfTestLine = "KAVRO controla este equipo: abrió el Editor de texto y escribió esta línea solo.";

ComputerAction planned(ActionKind kind, std::string text = {}) {
  ComputerAction action;
  action.kind = kind;
  action.text = std::move(text);
  return action;
}

void call(const std::function<void()>& step) {
  if (step) step();
}

}  // namespace

std::expected<std::string, std::string> checked_goal(std::string_view goal) {
  const std::string_view trimmed = common::trim_unicode_whitespace(goal);
  // The limit counts Unicode scalars, not bytes: 4,000 pass and 4,001 are refused.
  if (trimmed.empty() || !common::is_valid_utf8(trimmed) || common::has_at_least_scalars(trimmed, kGoalMaxCharacters + 1)) {
    return std::unexpected(std::string(text::kGoalMissing));
  }
  return std::string(trimmed);
}

std::vector<ComputerAction> self_test_plan() {
  // The second check is there because control+n can change which window is in front before the
  // line is typed.
  return {planned(ActionKind::OpenApp, std::string(kEditorName)),
          planned(ActionKind::WaitFive),
          planned(ActionKind::CheckForeground, std::string(kEditorName)),
          planned(ActionKind::Keys, "control+n"),
          planned(ActionKind::CheckForeground, std::string(kEditorName)),
          planned(ActionKind::Type, std::string(kSelfTestLine))};
}

std::expected<std::uint64_t, std::string> start_computer_session(const ComputerSessionServices& services,
                                                                 std::string goal,
                                                                 std::optional<std::vector<ComputerAction>> plan) {
  ComputerRunState& state = *services.state;
  // exchange sets the flag and reads its old value in one step, so of two simultaneous starts just
  // one sees false. The other returns before it touches the state of the active run.
  if (state.running.exchange(true)) return std::unexpected(std::string(text::kAlreadyRunning));
  state.stop.store(false);
  state.set_slot(kSlotPending);
  // The pointer the person moved before this run is no take-over of it.
  state.set_last_placed_cursor(std::nullopt);
  // Terminals only with the person's own yes to this run's question; never in the self-test.
  const bool terminal = !plan && services.ask_terminal && services.ask_terminal(goal);
  state.terminal_allowed.store(terminal);
  state.input_tokens.store(0);
  state.output_tokens.store(0);
  state.steps.store(0);
  const std::uint64_t run = state.run_counter.fetch_add(1) + 1;
  publish_computer_event(services.events, run, {{"phase", "start"}, {"goal", goal}});
  call(services.minimize_main);
  call(services.open_bar);
  // Moves `plan` and `goal` away, so the terminal question and the start event, which read them,
  // must come first.
  ComputerRunContext context{std::move(plan), run, std::move(goal)};
  if (!state.start_thread([services, context = std::move(context)] { run_computer_use(services, context); })) {
    // Without a thread nothing else would release the run, so the windows and the flag are put
    // back here.
    call(services.restore_windows);
    state.running.store(false);
    return std::unexpected(std::string(text::kRunThreadFailed));
  }
  return run;
}

void run_computer_use(const ComputerSessionServices& services, const ComputerRunContext& context) {
  ComputerRunState& state = *services.state;
  // Every wait of the run ends at once when the application ends.
  std::optional<common::StoppableWaitClock> clock;
  if (services.clock) clock.emplace(*services.clock, state.ending);
  // Remains the result when there is no desktop or no clock, since the loop is then not entered.
  std::expected<std::string, ComputerError> result = std::unexpected(std::string(text::kCannotSeeScreen));
  {
    // The enclosing scope destroys the desktop before the outcome is published and the pause
    // begins.
    std::unique_ptr<Desktop> desktop = services.open_desktop ? services.open_desktop() : nullptr;
    if (desktop && clock) {
      const ComputerLoopServices loop{state, *desktop, *clock, services.events, services.request};
      result = run_computer_loop(loop, context);
    }
  }
  const ComputerSessionOutcome outcome = session_outcome(result, state.stop.load(), state);
  publish_computer_event(services.events, context.run, {{"phase", outcome.phase}, {"text", outcome.text}});
  if (clock) clock->sleep_for(kOutcomePause);
  call(services.restore_windows);
  state.running.store(false);
}

std::string usage_line(std::uint64_t steps, std::uint64_t input_tokens, std::uint64_t output_tokens) {
  // 100,000 input and 10,000 output tokens cost 0.15 + 0.075 = 0.225 USD, shown as 4.16 MXN.
  const double usd = static_cast<double>(input_tokens) / 1'000'000.0 * kUsdPerMillionInput +
                     static_cast<double>(output_tokens) / 1'000'000.0 * kUsdPerMillionOutput;
  return fmt::format(fmt::runtime(text::kUsageLine), steps, input_tokens, output_tokens, usd * kMxnPerUsd, usd);
}

ComputerSessionOutcome session_outcome(const std::expected<std::string, ComputerError>& result, bool stopped,
                                       const ComputerRunState& counters) {
  ComputerSessionOutcome outcome;
  // The order decides: a finished run is "done" even if a stop arrived late, and a stop outranks
  // the error's own code.
  if (result) {
    outcome = {"done", *result};
  } else if (stopped) {
    outcome = {"stopped", result.error().text};
  } else if (result.error().code != ComputerFailure::Failed) {
    outcome = {"control", result.error().text};
  } else {
    outcome = {"error", result.error().text};
  }
  if (!result && result.error().code == ComputerFailure::TookControl) outcome.text += text::kTookControlHint;
  // With no input tokens counted, the usage line is left out.
  if (const std::uint64_t input = counters.input_tokens.load(); input > 0) {
    outcome.text += "\n\n";
    outcome.text += usage_line(counters.steps.load(), input, counters.output_tokens.load());
  }
  return outcome;
}

}  // namespace kavro::computer
