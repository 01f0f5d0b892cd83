// KAVRO_TEST_SEAMS: what it accepts, what it refuses, the scripted dialogs, the faster wait
// clock and the workspace runner with a shorter command limit.
#include "test_seams/test_seams.hpp"

#include "agent/operation_registry.hpp"
#include "app/managed_states.hpp"
#include "execution/sandbox_scripts.hpp"
#include "test_seams/faster_wait_clock.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace kavro::test_seams {
namespace {

// One text sets every key the parser knows, so a key that stops being accepted fails here. `vault`
// is the odd one: its text "memory" becomes the flag `memory_vault`.
TEST(ParseTestSeams, ReadsEveryKey) {
  auto seams = parse_test_seams(R"({"hosts": {"api.groq.com": "http://127.0.0.1:8080", "127.0.0.1:11434": "http://127.0.0.1:9"},
      "dialogs": ["yes", "no"], "pick": ["/tmp/a"], "now_ms": 1700000000000, "vault": "memory",
      "wait_speed": 100, "runner_command_limit_ms": 1500, "import_hold": true,
      "bodies": {"vertex_speak": {"messages": [1], "error": "x", "record": "/tmp/calls"}}})");
  // Stops the test before the lines below dereference a result that holds an error.
  ASSERT_TRUE(seams) << seams.error();
  EXPECT_EQ(seams->hosts.at("api.groq.com"), "http://127.0.0.1:8080");
  EXPECT_EQ(seams->dialogs, (std::vector<std::string>{"yes", "no"}));
  EXPECT_EQ(seams->now_ms, 1700000000000ull);
  EXPECT_TRUE(seams->memory_vault);
  EXPECT_TRUE(seams->import_hold);
  EXPECT_EQ(seams->wait_speed, 100u);
  EXPECT_EQ(seams->runner_command_limit_ms, 1500u);
  EXPECT_EQ(seams->bodies.at("vertex_speak").error, "x");
  EXPECT_EQ(seams->bodies.at("vertex_speak").record, "/tmp/calls");
  // Null is what `getenv` gives for an unset variable; like an empty text, it must parse as no
  // seams, not as broken JSON.
  EXPECT_TRUE(parse_test_seams(nullptr));
  EXPECT_TRUE(parse_test_seams(""));
}

TEST(ParseTestSeams, RefusesWhatItCannotHonour) {
  for (const char* text : {R"({"hosts": {"api.groq.com": "http://10.0.0.1:80"}})",
                           R"({"hosts": {"api.groq.com": "https://127.0.0.1:80"}})",
                           R"({"hosts": {"api.groq.com": "http://127.0.0.1:80@evil"}})", R"({"vault": "disk"})",
                           R"({"unknown": 1})", R"([1])", R"({"dialogs": "yes"})", R"({"wait_speed": 0})",
                           R"({"wait_speed": -2})", R"({"runner_command_limit_ms": "1s"})",
                           R"({"runner_command_limit_ms": 0})", "{"}) {
    EXPECT_FALSE(parse_test_seams(text)) << text;
  }
}

TEST(ScriptedDialogsTest, AnswersInOrderFromAnyThread) {
  TestSeams seams;
  // `confirm` and `ask_secret` draw from this one list, so the calls below must keep its order:
  // "yes" and "no" go to confirmations, "s3cret" and "cancel" to the secret prompts.
  seams.dialogs = {"yes", "no", "s3cret", "cancel"};
  seams.pick = {"/tmp/a.json", "/tmp/folder"};
  ScriptedDialogs dialogs(seams);
  bool first = false;
  // Joining at once makes the write to `first` visible here and ensures the other thread takes
  // "yes" before the next call takes "no".
  std::thread([&] { first = dialogs.confirm("KAVRO · Conexión", "¿Conectar?"); }).join();
  EXPECT_TRUE(first);
  EXPECT_FALSE(dialogs.confirm("t", "again"));
  const shell::SecretPrompt prompt{"t", "clave", "Usuario", "groq", "Contraseña", "_Aceptar", "_Cancelar"};
  EXPECT_EQ(dialogs.ask_secret(prompt), std::optional<std::string>("s3cret"));
  EXPECT_EQ(dialogs.ask_secret(prompt), std::nullopt);
  // All four answers are used up by now, and an empty list means no.
  EXPECT_FALSE(dialogs.confirm("t", "nothing left"));
  // File and folder dialogs draw from `pick`, which still holds both paths; the third such call
  // finds none left and returns an empty list.
  EXPECT_EQ(dialogs.save_file("KAVRO · Exportar conversación", {{"JSON", {"*.json"}}}, "kavro-conversacion.json"),
            std::optional<std::string>("/tmp/a.json"));
  EXPECT_EQ(dialogs.pick_folder("Carpeta"), std::optional<std::string>("/tmp/folder"));
  EXPECT_TRUE(dialogs.open_files("Abrir", {}, true).empty());
  dialogs.message("KAVRO · Conexión", "Proveedor Groq conectado.");
  EXPECT_EQ(dialogs.shown().back(), "KAVRO · Conexión: Proveedor Groq conectado.");
}

TEST(FasterWaitClockTest, ASleepPassesInAFractionOfItsTimeAndTheClockMovesByAllOfIt) {
  FasterWaitClock clock(100);
  const auto real_start = std::chrono::steady_clock::now();
  const auto start = clock.now();
  clock.sleep_for(std::chrono::milliseconds(2'000));
  const auto real = std::chrono::steady_clock::now() - real_start;
  EXPECT_GE(clock.now() - start, std::chrono::milliseconds(2'000));
  // 2,000 ms at speed 100 is 20 ms of real waiting; the upper bound is loose so that a busy
  // machine still passes.
  EXPECT_GE(real, std::chrono::milliseconds(20));
  EXPECT_LT(real, std::chrono::milliseconds(2'000));
}

TEST(WorkspaceRunnerSeam, HandsOverTheRunnerWithTheShorterLimitOnly) {
  app::ManagedStates states;
  // The same `states` is used again below, so seams without a limit must leave no runner
  // registered.
  ASSERT_TRUE(install_state_seams(TestSeams{}, states));
  EXPECT_EQ(states.get<agent::WorkspaceRunnerScript>(), nullptr);

  TestSeams seams;
  seams.runner_command_limit_ms = 1500;
  ASSERT_TRUE(install_state_seams(seams, states));
  const auto runner = states.get<agent::WorkspaceRunnerScript>();
  ASSERT_NE(runner, nullptr);
  std::string built_in(execution::workspace_runner_script());
  // The line breaks on both sides pin the match to the whole line, so a longer name or number
  // cannot match.
  const std::string limit = "\nCOMMAND_LIMIT = 55\n";
  // Without this check, a changed script would make `replace` throw on `npos`.
  ASSERT_NE(built_in.find(limit), std::string::npos);
  built_in.replace(built_in.find(limit), limit.size(), "\nCOMMAND_LIMIT = 1500 / 1000\n");
  // Comparing the whole text shows that nothing but the limit line changed.
  EXPECT_EQ(runner->text, built_in);
}

}  // namespace
}  // namespace kavro::test_seams
