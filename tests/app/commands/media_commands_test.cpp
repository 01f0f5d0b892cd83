// The media commands' way to the native save dialog: what the person is shown (title, the one
// filter, the proposed name) and the copy at the chosen path, through the real dispatcher.
#include "app/commands/command_bodies.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/media_commands.hpp"
#include "app/managed_states.hpp"
#include "app/runtime/task_runtime.hpp"
#include "app/setup_states.hpp"
#include "shell/seam/native_dialogs.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <mutex>

namespace kavro::app {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Save dialogs answered from a list (an empty list cancels), recording what each showed.
class RecordingDialogs final : public shell::NativeDialogs {
 public:
  // Filled before the dispatcher exists, because the mutex covers only accesses made inside this
  // class. Each dialog takes one entry from the front.
  std::vector<std::string> answers;
  // Returns a copy made under the lock, so the caller can compare it while a command may still be
  // running on another thread.
  std::vector<std::string> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  std::vector<std::string> open_files(const std::string&, const std::vector<shell::FileFilter>&, bool) override { return {}; }
  std::optional<std::string> save_file(const std::string& title, const std::vector<shell::FileFilter>& filters,
                                       const std::string& proposed_name) override {
    std::lock_guard lock(mutex_);
    std::string filter_text;
    for (const auto& filter : filters) {
      filter_text += filter.name;
      for (const auto& pattern : filter.patterns) filter_text += " " + pattern;
    }
    // Recorded before the answer is looked up, so a cancelled dialog is listed too. A filter named
    // Video with one pattern *.mp4 becomes "Video *.mp4".
    shown_.push_back(title + " | " + filter_text + " | " + proposed_name);
    if (answers.empty()) return std::nullopt;
    std::string answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  std::optional<std::string> pick_folder(const std::string&) override { return std::nullopt; }
  void message(const std::string&, const std::string&) override {}
  bool confirm(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> ask_secret(const shell::SecretPrompt&) override { return std::nullopt; }

 private:
  mutable std::mutex mutex_;  // guards shown_
  std::vector<std::string> shown_;
};

TEST(MediaCommandsTest, SaveShowsTheDialogAndCopiesTheItem) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "private-r8";
  fs::create_directories(root / "media" / "chat-1");
  // The commands below are given only the ids chat-1 and media-3-2, so they have to find the
  // folder and the .mp4 extension themselves.
  testing::write_file(root / "media" / "chat-1" / "media-3-2.mp4", "video bytes");
  const fs::path chosen = dir.path() / "mi video.mp4";

  ManagedStates states;
  states.add("PrivateStorage", std::make_shared<PrivateStorage>(PrivateStorage{OpenedStorage{nullptr, root}}));
  auto dialogs = std::make_shared<RecordingDialogs>();
  // One answer for two saves: the first call uses it up, and the second finds the list empty and
  // is cancelled.
  dialogs->answers = {chosen.string()};
  // Registered under the interface type, while the test keeps its own pointer to read what was
  // shown.
  states.add<shell::NativeDialogs>("NativeDialogs", dialogs);
  CommandBodies bodies;
  register_media_commands(bodies);
  TaskRuntime runtime(1, 1);
  Dispatcher dispatcher(bodies, states, runtime, nullptr);
  auto call = [&](const std::string& command, json args) {
    // A promise cannot be copied, so the reply holds it through a shared pointer that also
    // outlives this call if the answer comes late.
    auto answer = std::make_shared<std::promise<CallOutcome>>();
    Call c;
    c.name = command;
    c.args = std::make_shared<const json>(std::move(args));
    c.window = "main";
    c.reply = Reply([answer](const CallOutcome& result) { answer->set_value(result); });
    dispatcher.dispatch(std::move(c));
    // Waits for the reply, which makes each call synchronous. A command that never replied would
    // hang the test here.
    return answer->get_future().get();
  };

  auto saved = call("vertex_media_save", {{"id", "chat-1"}, {"media", "media-3-2"}});
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(saved->value(), json({{"path", chosen.string()}, {"status", "SAVED"}}));
  EXPECT_EQ(testing::read_file(chosen), "video bytes");
  EXPECT_EQ(call("vertex_media_save", {{"id", "chat-1"}, {"media", "media-3-2"}}).error().text, "Guardado cancelado");
  // Two equal entries: the cancelled save showed its dialog as well, and the earlier copy did not
  // change the proposed name.
  EXPECT_EQ(dialogs->shown(), std::vector<std::string>(2, "KAVRO · Guardar archivo generado | Video *.mp4 | KAVRO-media-3-2.mp4"));

  auto read = call("vertex_media_read", {{"id", "chat-1"}, {"media", "media-3-2"}});
  ASSERT_TRUE(read) << read.error().text;
  // Compared as raw text, so key order and spacing count. The 11 bytes of "video bytes" become 16
  // base64 characters, the last one padding.
  EXPECT_EQ(read->text(), R"({"data":"dmlkZW8gYnl0ZXM=","mime":"video/mp4"})");
}

}  // namespace
}  // namespace kavro::app
