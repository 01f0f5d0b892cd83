#pragma once
// The body of one computer-use run. Goal mode: the model sees the screen and the person's goal,
// asks for desktop actions, they are performed, the model sees the screen again, until it
// answers without asking for an action (at most 60 model turns). Script mode (the self-test):
// a fixed list of actions performed in order, with no model. Either mode ends early when the
// person stops the run, takes the mouse, refuses a risky step, or something fails.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/wait_clock.hpp"
#include "computer/computer_action.hpp"
#include "computer/computer_error.hpp"
#include "computer/desktop.hpp"
#include "computer/run_state.hpp"

namespace kavro::computer {

inline constexpr int kComputerStepLimit = 60;
inline constexpr std::size_t kKeptScreenshots = 3;

// Posts the conversation (build_computer_request) and answers the reply or the failure.
using ComputerRequest = std::function<std::expected<nlohmann::json, ComputerError>(const nlohmann::json& contents,
                                                                                   bool hoist_parts)>;

struct ComputerLoopServices {
  ComputerRunState& state;
  Desktop& desktop;
  common::WaitClock& clock;
  ComputerEventSink events;
  ComputerRequest request;  // unused in script mode
};

struct ComputerRunContext {
  std::optional<std::vector<ComputerAction>> plan;  // present: script mode
  std::uint64_t run = 0;
  std::string goal;
};

// The final text of the run, or what ended it.
std::expected<std::string, ComputerError> run_computer_loop(const ComputerLoopServices& services,
                                                            const ComputerRunContext& context);

// True when the pointer is now more than 30 pixels, along either axis, from where the program
// last placed it; false while it has placed none.
bool user_took_mouse(const ComputerRunState& state, Desktop& desktop);

// Keeps the screenshots of the three newest turns that hold one; every older screenshot nested in
// a function response is removed and every older image part becomes a short text.
void prune_old_screenshots(nlohmann::json& contents);

// The first words the model reads: the desktop, the screen size, the goal and how to work.
std::string opening_prompt(std::uint32_t width, std::uint32_t height, const std::string& goal);

}  // namespace kavro::computer
