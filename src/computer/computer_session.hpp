#pragma once
// Starting and ending one computer-use run: the single run of the process is claimed, the main
// window minimised and the control bar opened, and a thread of its own runs the turn loop, turns
// its result into the outcome with a usage line, waits for the bar to show it and restores the
// windows. The run's thread belongs to the run state, which ends and joins it where the
// application ends (ComputerRunState::end_runs).
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/wait_clock.hpp"
#include "computer/computer_action.hpp"
#include "computer/computer_error.hpp"
#include "computer/computer_loop.hpp"
#include "computer/desktop.hpp"
#include "computer/run_state.hpp"

namespace kavro::computer {

inline constexpr std::size_t kGoalMaxCharacters = 4'000;
inline constexpr std::chrono::milliseconds kOutcomePause{2'200};

// What a run reaches outside itself. Every member may be empty, which skips its step.
struct ComputerSessionServices {
  std::shared_ptr<ComputerRunState> state;
  ComputerEventSink events;
  // Asks the person whether this run may open and type into terminals; true only for a yes.
  std::function<bool(const std::string& goal)> ask_terminal;
  std::function<void()> minimize_main;    // minimises the window "main" when it exists
  std::function<void()> open_bar;         // builds the window "computer" unless it exists
  std::function<void()> restore_windows;  // closes "computer", restores and focuses "main"
  // The desktop of the run, opened on the run's thread.
  std::function<std::unique_ptr<Desktop>()> open_desktop;
  ComputerRequest request;
  std::shared_ptr<common::WaitClock> clock;
};

// The goal trimmed; "Dime qué hacer en el equipo" when nothing is left or it has more than
// 4,000 characters.
std::expected<std::string, std::string> checked_goal(std::string_view goal);

// The self-test's six actions: open the text editor, wait, check it is in front, a new document,
// check again, type one line.
std::vector<ComputerAction> self_test_plan();

// Claims the single run and starts it: its run id, or "KAVRO ya está controlando el equipo"
// with nothing changed.
std::expected<std::uint64_t, std::string> start_computer_session(const ComputerSessionServices& services,
                                                                 std::string goal,
                                                                 std::optional<std::vector<ComputerAction>> plan);

// The body of the run's thread (start_computer_session starts it). Its waits end at once once the
// run state's `ending` is set; a run ended so ends as one the person stopped.
void run_computer_use(const ComputerSessionServices& services, const ComputerRunContext& context);

// "Uso: 7 pasos · 200000 tokens de entrada y 40000 de salida · ≈ 11.10 MXN (0.600 USD)".
std::string usage_line(std::uint64_t steps, std::uint64_t input_tokens, std::uint64_t output_tokens);

// The outcome of a loop's result: its phase ("done", "stopped", "control", "error") and its text.
struct ComputerSessionOutcome {
  std::string phase;
  std::string text;
};
ComputerSessionOutcome session_outcome(const std::expected<std::string, ComputerError>& result, bool stopped,
                                       const ComputerRunState& counters);

}  // namespace kavro::computer
