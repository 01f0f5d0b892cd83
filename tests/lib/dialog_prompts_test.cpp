// The native confirmation on the shell's dialogs, with scripted answers, from the main thread, from
// other threads and from a task that asks on the blocking pool.
#include "gateway/shared/confirm_dialog.hpp"
#include "lib/managed_states.hpp"
#include "lib/native_confirm.hpp"
#include "lib/task_runtime.hpp"
#include "test_seams/test_seams.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace kavro::app {
namespace {

// The answers are consumed in order, one for each question, and the returned object also keeps
// what was shown.
std::shared_ptr<test_seams::ScriptedDialogs> scripted(std::vector<std::string> answers) {
  test_seams::TestSeams seams;
  seams.dialogs = std::move(answers);
  return std::make_shared<test_seams::ScriptedDialogs>(seams);
}

// Dialogs that cannot be shown at all.
struct BrokenDialogs final : shell::NativeDialogs {
  std::vector<std::string> open_files(const std::string&, const std::vector<shell::FileFilter>&, bool) override {
    throw std::runtime_error("no display");
  }
  std::optional<std::string> save_file(const std::string&, const std::vector<shell::FileFilter>&,
                                       const std::string&) override {
    throw std::runtime_error("no display");
  }
  std::optional<std::string> pick_folder(const std::string&) override { throw std::runtime_error("no display"); }
  void message(const std::string&, const std::string&) override { throw std::runtime_error("no display"); }
  bool confirm(const std::string&, const std::string&) override { throw std::runtime_error("no display"); }
  std::optional<std::string> ask_secret(const std::string&, const std::string&) override { throw std::runtime_error("no display"); }
};

// The script is shared by all the questions, so their order decides who gets which answer: "yes"
// here, "no" on the thread, "yes" in the task, then "yes", "maybe" and an exhausted script. Each
// question must finish before the next is asked.
TEST(NativeConfirmation, TrueOnlyForYesFromAnyThread) {
  auto dialogs = scripted({"yes", "no", "yes", "yes", "maybe"});
  ManagedStates states;
  states.add<shell::NativeDialogs>("NativeDialogs", dialogs);
  const gateway::ConfirmDialog here = native_confirmation(states);

  EXPECT_TRUE(gateway::native_confirm_dialog(here, "KAVRO · Conexión", "¿Conectar?"));
  // Starts as true so that the expected false can come only from the thread's answer. The join
  // comes before the read, which makes the plain bool enough.
  bool from_thread = true;
  std::thread([&] { from_thread = gateway::native_confirm_dialog(here, "t", "from a thread"); }).join();
  EXPECT_FALSE(from_thread);

  // A task asks from a job of the blocking pool.
  TaskRuntime runtime(1, 1);
  std::promise<bool> asked;
  runtime.spawn([&] {
    asked.set_value(gateway::native_confirm_dialog(native_confirmation_on_blocking_pool(states, runtime), "t", "task"));
  });
  // Waiting here keeps the third answer for the task; without it the next question on this thread
  // could take that answer.
  EXPECT_TRUE(asked.get_future().get());
  EXPECT_TRUE(gateway::native_confirm_dialog(here, "t", "yes"));
  EXPECT_FALSE(gateway::native_confirm_dialog(here, "t", "an answer other than yes"));
  EXPECT_FALSE(gateway::native_confirm_dialog(here, "t", "no answers left"));
  // A shown entry is the title and the text joined by ": ". Index 2 is the third question, the one
  // from the task.
  EXPECT_EQ(dialogs->shown().front(), "KAVRO · Conexión: ¿Conectar?");
  EXPECT_EQ(dialogs->shown().at(2), "t: task");
}

TEST(NativeConfirmation, ABoxThatCannotBeShownIsNo) {
  ManagedStates none;
  // With no dialogs registered the confirmation itself is empty, and asking through the empty one
  // is still answered as no.
  EXPECT_FALSE(native_confirmation(none));
  EXPECT_FALSE(gateway::native_confirm_dialog(native_confirmation(none), "t", "x"));

  ManagedStates broken;
  broken.add<shell::NativeDialogs>("NativeDialogs", std::make_shared<BrokenDialogs>());
  // The detailed call keeps a box that threw apart from a person's no; the exception comes back as
  // a value and does not reach the caller.
  EXPECT_EQ(gateway::ask_native_confirmation(native_confirmation(broken), "t", "x"), gateway::ConfirmAnswer::failed);
  TaskRuntime runtime(1, 1);
  std::promise<gateway::ConfirmAnswer> asked;
  runtime.spawn([&] {
    // The exception has to become an answer inside the task. If it escaped before set_value, the
    // get() below would have no value to receive.
    asked.set_value(gateway::ask_native_confirmation(native_confirmation_on_blocking_pool(broken, runtime), "t", "x"));
  });
  EXPECT_EQ(asked.get_future().get(), gateway::ConfirmAnswer::failed);
}

}  // namespace
}  // namespace kavro::app
