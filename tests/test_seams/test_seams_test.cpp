// KAVRO_TEST_SEAMS: what it accepts, what it refuses, and the scripted dialogs.
#include "test_seams/test_seams.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace kavro::test_seams {
namespace {

TEST(ParseTestSeams, ReadsEveryKey) {
  auto seams = parse_test_seams(R"({"hosts": {"api.groq.com": "http://127.0.0.1:8080", "127.0.0.1:11434": "http://127.0.0.1:9"},
      "dialogs": ["yes", "no"], "pick": ["/tmp/a"], "now_ms": 1700000000000, "vault": "memory",
      "bodies": {"vertex_speak": {"messages": [1], "error": "x", "record": "/tmp/calls"}}})");
  ASSERT_TRUE(seams) << seams.error();
  EXPECT_EQ(seams->hosts.at("api.groq.com"), "http://127.0.0.1:8080");
  EXPECT_EQ(seams->dialogs, (std::vector<std::string>{"yes", "no"}));
  EXPECT_EQ(seams->now_ms, 1700000000000ull);
  EXPECT_TRUE(seams->memory_vault);
  EXPECT_EQ(seams->bodies.at("vertex_speak").error, "x");
  EXPECT_EQ(seams->bodies.at("vertex_speak").record, "/tmp/calls");
  EXPECT_TRUE(parse_test_seams(nullptr));
  EXPECT_TRUE(parse_test_seams(""));
}

TEST(ParseTestSeams, RefusesWhatItCannotHonour) {
  for (const char* text : {R"({"hosts": {"api.groq.com": "http://10.0.0.1:80"}})",
                           R"({"hosts": {"api.groq.com": "https://127.0.0.1:80"}})",
                           R"({"hosts": {"api.groq.com": "http://127.0.0.1:80@evil"}})", R"({"vault": "disk"})",
                           R"({"unknown": 1})", R"([1])", R"({"dialogs": "yes"})", "{"}) {
    EXPECT_FALSE(parse_test_seams(text)) << text;
  }
}

TEST(ScriptedDialogsTest, AnswersInOrderFromAnyThread) {
  TestSeams seams;
  seams.dialogs = {"yes", "no", "s3cret", "cancel"};
  seams.pick = {"/tmp/a.json", "/tmp/folder"};
  ScriptedDialogs dialogs(seams);
  bool first = false;
  std::thread([&] { first = dialogs.confirm("KAVRO · Conexión", "¿Conectar?"); }).join();
  EXPECT_TRUE(first);
  EXPECT_FALSE(dialogs.confirm("t", "again"));
  const shell::SecretPrompt prompt{"t", "clave", "Usuario", "groq", "Contraseña", "_Aceptar", "_Cancelar"};
  EXPECT_EQ(dialogs.ask_secret(prompt), std::optional<std::string>("s3cret"));
  EXPECT_EQ(dialogs.ask_secret(prompt), std::nullopt);
  EXPECT_FALSE(dialogs.confirm("t", "nothing left"));
  EXPECT_EQ(dialogs.save_file("KAVRO · Exportar conversación", {{"JSON", {"*.json"}}}, "kavro-conversacion.json"),
            std::optional<std::string>("/tmp/a.json"));
  EXPECT_EQ(dialogs.pick_folder("Carpeta"), std::optional<std::string>("/tmp/folder"));
  EXPECT_TRUE(dialogs.open_files("Abrir", {}, true).empty());
  dialogs.message("KAVRO · Conexión", "Proveedor Groq conectado.");
  EXPECT_EQ(dialogs.shown().back(), "KAVRO · Conexión: Proveedor Groq conectado.");
}

}  // namespace
}  // namespace kavro::test_seams
