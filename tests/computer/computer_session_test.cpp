// Starting and ending runs: the goal check, the single run, the terminal question, run ids,
// the outcome and its usage line, and the running flag kept until the windows are restored.
#include "computer/computer_session.hpp"

#include <future>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "computer/recording_desktop.hpp"
#include "peers/cloud_fake.hpp"
#include "support/fake_wait_clock.hpp"

namespace kavro::computer {
namespace {

using nlohmann::json;

TEST(CheckedGoal, TrimsAndBoundsTheGoal) {
  // Empty and overlong goals are refused with the same text.
  const std::string refused = "Dime qué hacer en el equipo";
  // nullopt marks a refusal. The limit of 4000 applies after trimming: the goal with two spaces on
  // each side is 4004 long and still passes as 4000.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"  abre el editor \n", "abre el editor"},
      {"", std::nullopt},
      {" \t\n ", std::nullopt},
      {std::string(4000, 'a'), std::string(4000, 'a')},
      {"  " + std::string(4000, 'a') + "  ", std::string(4000, 'a')},
      {std::string(4001, 'a'), std::nullopt},
  };
  for (const auto& [goal, expected] : cases) {
    // The length identifies the row without printing thousands of letters.
    SCOPED_TRACE(goal.size());
    const auto checked = checked_goal(goal);
    if (expected) {
      ASSERT_TRUE(checked.has_value());
      EXPECT_EQ(*checked, *expected);
    } else {
      EXPECT_EQ(checked.error(), refused);
    }
  }
  // The limit counts characters, not bytes: "ñ" takes two bytes in UTF-8, so 4000 of them are 8000
  // bytes and still pass, while one more is refused.
  std::string accented;
  for (int i = 0; i < 4000; ++i) accented += "ñ";
  EXPECT_TRUE(checked_goal(accented).has_value());
  EXPECT_FALSE(checked_goal(accented + "ñ").has_value());
}

TEST(SessionOutcome, PhaseTextAndUsageLine) {
  // MXN is shown with two decimals and USD with three; 11.10 against 0.600 works out at 18.5 MXN
  // per USD.
  EXPECT_EQ(usage_line(7, 200000, 40000), "Uso: 7 pasos · 200000 tokens de entrada y 40000 de salida · ≈ 11.10 MXN (0.600 USD)");
  // The counters stay at zero through the table, so no usage line is appended and the texts can be
  // compared whole.
  ComputerRunState counters;
  struct Case {
    std::expected<std::string, ComputerError> result;
    bool stopped;
    std::string phase;
    std::string text;
  };
  const ComputerError took(ComputerFailure::TookControl, "Tomaste el control con el mouse");
  const ComputerError refused(ComputerFailure::Refused, "Google no aceptó la petición de control (HTTP 500)");
  // A failure whose words happen to name control (here a window's title) is still a failure.
  const std::string not_in_front =
      "Panel de control no quedó al frente (al frente: «Terminal»); me detuve sin escribir nada";
  // The stopped flag outranks the error: the same TookControl error gives "stopped" when it is set
  // and "control" when it is not. After that the code decides, never the wording. TookControl also
  // gets a sentence of advice added, and errors made from a bare string end as "error".
  const std::vector<Case> cases = {
      {std::string("Hecho."), false, "done", "Hecho."},
      {std::unexpected(std::string("Detenido por ti")), true, "stopped", "Detenido por ti"},
      {std::unexpected(took), true, "stopped",
       "Tomaste el control con el mouse. Si no moviste el mouse, vuelve a intentarlo."},
      {std::unexpected(took), false, "control",
       "Tomaste el control con el mouse. Si no moviste el mouse, vuelve a intentarlo."},
      {std::unexpected(refused), false, "control", "Google no aceptó la petición de control (HTTP 500)"},
      {std::unexpected(std::string("Sin conexión con Google")), false, "error", "Sin conexión con Google"},
      {std::unexpected(not_in_front), false, "error", not_in_front},
      {std::unexpected(std::string("Tomaste el control de la ventana")), false, "error",
       "Tomaste el control de la ventana"},
  };
  for (const Case& c : cases) {
    const ComputerSessionOutcome outcome = session_outcome(c.result, c.stopped, counters);
    EXPECT_EQ(outcome.phase, c.phase);
    EXPECT_EQ(outcome.text, c.text);
  }
  // With counts present, the usage line follows the outcome text after a blank line.
  counters.input_tokens = 1000;
  counters.output_tokens = 120;
  counters.steps = 1;
  EXPECT_EQ(session_outcome(std::string("Hecho."), false, counters).text,
            "Hecho.\n\nUso: 1 pasos · 1000 tokens de entrada y 120 de salida · ≈ 0.04 MXN (0.002 USD)");
}

// The run works on its own thread and calls back into this fixture through captured this. A test
// must therefore wait until running is false, or call end_runs, before it returns and the fixture
// is destroyed.
class SessionTest : public ::testing::Test {
 protected:
  // real_time_ is read when this is called, so a test has to set it before starting the run.
  ComputerSessionServices services() {
    ComputerSessionServices s;
    s.state = state_;
    // The payload and the clock reading are stored under one lock, so the time belongs to the last
    // event in the list.
    s.events = [this](const json& payload) {
      std::lock_guard lock(mutex_);
      events_.push_back(payload);
      published_at_ms_ = clock_->elapsed_ms();
    };
    // The answer is settled before start_computer_session returns, since the tests read
    // terminal_allowed straight afterwards.
    s.ask_terminal = [this](const std::string& goal) {
      std::lock_guard lock(mutex_);
      questions_.push_back(goal);
      return terminal_answer_;
    };
    s.open_bar = [this] {
      std::lock_guard lock(mutex_);
      steps_.push_back("bar");
    };
    s.minimize_main = [this] {
      std::lock_guard lock(mutex_);
      steps_.push_back("minimize");
    };
    s.restore_windows = [this] {
      {
        std::lock_guard lock(mutex_);
        steps_.push_back("restore");
        // Sampled inside the callback, because by the time the test looks the flag has already
        // been cleared.
        running_at_restore_ = state_->running.load();
        restored_at_ms_ = clock_->elapsed_ms();
      }
      // Signalled after the lock is released, so the woken test can take the mutex at once. A
      // promise can be set only once, so each further run needs a new ended_.
      ended_.set_value();
    };
    s.open_desktop = [] { return std::make_unique<RecordingDesktop>(); };
    s.request = [this](const json&, bool) -> std::expected<json, ComputerError> {
      // The run waits here until the test lets it answer.
      released_.wait();
      // Read without the lock, so reply_ must be in place before the run starts.
      return reply_;
    };
    if (real_time_) {
      s.clock = std::make_shared<common::SteadyWaitClock>();
    } else {
      s.clock = clock_;
    }
    return s;
  }

  std::shared_ptr<ComputerRunState> state_ = std::make_shared<ComputerRunState>();
  std::shared_ptr<testing::FakeWaitClock> clock_ = std::make_shared<testing::FakeWaitClock>();
  bool real_time_ = false;  // the run waits on the steady clock instead of clock_
  // The last two counts add up in the usage line: 30000 and 10000 are reported as 40000 output
  // tokens.
  json reply_ = peers::computer_reply({peers::text_part("Hecho.")}, 200000, 30000, 10000);
  std::mutex mutex_;  // guards everything below that the run thread writes
  std::vector<json> events_;
  std::vector<std::string> questions_;
  std::vector<std::string> steps_;
  bool terminal_answer_ = true;
  bool running_at_restore_ = false;
  long long published_at_ms_ = 0;  // the clock when the last event went out
  long long restored_at_ms_ = 0;   // and when the windows were restored
  std::promise<void> release_;
  // Must stay below release_, since members are initialised in declaration order. Once released it
  // stays ready, so later runs in the same test pass without waiting.
  std::shared_future<void> released_ = release_.get_future().share();
  std::promise<void> ended_;
};

TEST_F(SessionTest, OneRunAtATimeUntilTheWindowsAreRestored) {
  // Leftovers such as an earlier run could leave behind; starting must clear both the stop flag
  // and the remembered cursor.
  state_->stop = true;
  state_->set_last_placed_cursor(PixelPoint{5, 5});
  // Taken before the start, so the test does not touch ended_ while the run thread may be setting
  // it.
  auto ended = ended_.get_future();
  const auto first = start_computer_session(services(), "abre la terminal y ejecuta un comando", std::nullopt);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, 1u);
  // The run cannot finish yet because its request waits for release_, which keeps these checks
  // free of a race.
  EXPECT_TRUE(state_->running.load());
  EXPECT_FALSE(state_->stop.load());
  EXPECT_TRUE(state_->terminal_allowed.load());
  EXPECT_EQ(state_->last_placed_cursor(), std::nullopt);

  // A second start while the first runs changes nothing and says so.
  state_->input_tokens = 5;
  EXPECT_EQ(start_computer_session(services(), "otra cosa", std::nullopt).error(), "KAVRO ya está controlando el equipo");
  // Still 5, so the refused start did not reset the counters of the active run; the run counter
  // shows it used up no id either.
  EXPECT_EQ(state_->input_tokens.load(), 5u);
  EXPECT_EQ(state_->run_counter.load(), 1u);
  // Put back, or the final usage line would say 200005 input tokens.
  state_->input_tokens = 0;

  release_.set_value();
  ASSERT_EQ(ended.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  // The running flag is cleared after the windows are restored.
  while (state_->running.load()) std::this_thread::yield();
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(running_at_restore_);
  EXPECT_EQ(questions_, (std::vector<std::string>{"abre la terminal y ejecuta un comando"}));
  EXPECT_EQ(steps_, (std::vector<std::string>{"minimize", "bar", "restore"}));
  // The number of progress events between the first and the last is left open; front and back
  // below need a filled list.
  ASSERT_GE(events_.size(), 3u);
  EXPECT_EQ(events_.front(), (json{{"phase", "start"}, {"goal", "abre la terminal y ejecuta un comando"}, {"run", 1}}));
  EXPECT_EQ(events_.back(),
            (json{{"phase", "done"},
                  {"run", 1},
                  {"text", "Hecho.\n\nUso: 1 pasos · 200000 tokens de entrada y 40000 de salida · ≈ 11.10 MXN (0.600 USD)"}}));
  // The bar shows the outcome for the whole pause before the windows come back.
  EXPECT_EQ(restored_at_ms_ - published_at_ms_, kOutcomePause.count());
}

TEST_F(SessionTest, TerminalsOnlyWithAYesAndNeverInTheSelfTest) {
  terminal_answer_ = false;
  auto ended = ended_.get_future();
  // Released before either run starts, so neither one blocks in its request.
  release_.set_value();
  // A "no" does not cancel the run; it starts with terminals barred.
  ASSERT_TRUE(start_computer_session(services(), "abre la terminal", std::nullopt).has_value());
  EXPECT_FALSE(state_->terminal_allowed.load());
  ASSERT_EQ(ended.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  while (state_->running.load()) std::this_thread::yield();

  // Replaced only after running has cleared, when the first run is done with the old promise.
  ended_ = std::promise<void>();
  auto second = ended_.get_future();
  // A "yes" is now on offer, so the false checked below comes from the self-test plan and not from
  // the answer.
  terminal_answer_ = true;
  const auto run = start_computer_session(services(), "Prueba local de control del equipo", self_test_plan());
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(*run, 2u);
  EXPECT_FALSE(state_->terminal_allowed.load());
  ASSERT_EQ(second.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  while (state_->running.load()) std::this_thread::yield();
  std::lock_guard lock(mutex_);
  // The one question belongs to the first run; the self-test asked nothing.
  EXPECT_EQ(questions_.size(), 1u);
  // The self-test counts no tokens: no usage line.
  EXPECT_EQ(events_.back()["phase"], "done");
  EXPECT_EQ(events_.back()["text"],
            "Prueba local completa: abrí el programa, escribí el texto y verifiqué cada paso en pantalla.");
}

// Where the application ends: a run waiting for the person's answer is stopped, ends as one
// the person stopped (outcome, windows restored, running flag cleared) before end_runs returns,
// and no run starts afterwards.
TEST_F(SessionTest, EndingTheApplicationStopsTheRunAndJoinsIt) {
  // The steady clock keeps the run really waiting for an answer while this thread looks for the
  // confirm event.
  real_time_ = true;
  // The safety decision makes the run publish "confirm" and wait before it clicks. No token counts
  // are given, so the usage line below shows the helper's defaults, 1000 and 120.
  reply_ = peers::computer_reply({peers::call_part(
      "click_at", {{"x", 10}, {"y", 10}, {"safety_decision", {{"decision", "require_confirmation"}, {"explanation", "¿Pulso?"}}}})});
  release_.set_value();
  ASSERT_TRUE(start_computer_session(services(), "pulsa arriba", std::nullopt).has_value());
  // Runs on the test thread while the run appends events, hence the lock; the empty check must
  // come before back().
  const auto asked = [this] {
    std::lock_guard lock(mutex_);
    return !events_.empty() && events_.back()["phase"] == "confirm";
  };
  while (!asked()) std::this_thread::yield();

  state_->end_runs();
  // No waiting loop here: the flag must already be down when end_runs returns.
  EXPECT_FALSE(state_->running.load());
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(steps_, (std::vector<std::string>{"minimize", "bar", "restore"}));
    EXPECT_EQ(events_.back(),
              (json{{"phase", "stopped"},
                    {"run", 1},
                    {"text", "Detenido por ti\n\nUso: 1 pasos · 1000 tokens de entrada y 120 de salida · ≈ 0.04 MXN (0.002 USD)"}}));
  }
  // Should a run start after all, its restore callback would throw on the promise that is already
  // set.
  ended_ = std::promise<void>();
  // The text differs from the one for a busy session, which tells an ended state from a running
  // one.
  EXPECT_EQ(start_computer_session(services(), "otra cosa", std::nullopt).error(), "No pude iniciar el control del equipo");
  EXPECT_FALSE(state_->running.load());
}

}  // namespace
}  // namespace kavro::computer
