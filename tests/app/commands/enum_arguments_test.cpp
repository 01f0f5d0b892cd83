// Enumerations in command arguments: a variant's name as a string, or an object whose one
// member is the name with the value null. In-process through the argument reader, and through
// the real command host.
#include "app/commands/command_args.hpp"
#include "app/commands/command_table.hpp"
#include "host/host_client.hpp"
#include "peers/provider_fakes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace kavro::app {
namespace {

using nlohmann::json;
using testing::HostOptions;
using testing::HostSession;
using testing::TempDir;

// Reads the arguments of `command` with `value` under `key`: the variant's name as the body
// sees it, or the refusal.
std::string read_enumeration(std::string_view command, std::string_view key, json value) {
  const auto index = match_command(command);
  if (!index) return "no such command";
  // `id` and `confirmed` fill the other arguments that `agent_mode` needs. The gateway commands
  // get them too and simply leave them unread, so one base serves every case.
  json args{{"id", "chat-1"}, {"confirmed", true}};
  args[std::string(key)] = std::move(value);
  Call call;
  call.name = std::string(command);
  call.args = std::make_shared<const json>(std::move(args));
  auto read = read_command_args(command_table()[*index], call);
  // The refusal is returned in the same string as a name would be, which lets the cases below
  // compare a single outcome column.
  if (!read) return read.error();
  const json& name = read->json(key);
  // Both accepted forms must end as a plain string here. If the object came through as it was
  // given, the dump after "not a name" would show it in the failed comparison.
  return name.is_string() ? name.get<std::string>() : "not a name: " + name.dump();
}

TEST(EnumerationArguments, TakeTheNameAsAStringOrAsAnObjectWithOneNullMember) {
  // An unknown variant is refused with the full list of names in this order, so a new provider or
  // mode changes these texts.
  const std::string providers = "one of `qwen`, `gemini`, `groq`, `deepseek`, `ollama`, `openai`, `anthropic`";
  const std::string modes = "one of `Ask`, `Automatic`, `FullControl`";
  const std::string provider_refusal = "invalid args `provider` for command `gateway_connect`: ";
  const std::string mode_refusal = "invalid args `mode` for command `agent_mode`: ";
  // The rows go from accepted forms to refusals. For example, `{"openai": 1}` has a known name but
  // a value other than null, giving "expected unit", while an empty object and one with two
  // members share the refusal about a single key. Names are case-sensitive: "Groq" and "ask" are
  // unknown.
  const struct {
    std::string_view command;
    std::string_view key;
    json value;
    std::string outcome;  // the name read, or the refusal
  } cases[] = {
      {"gateway_connect", "provider", "openai", "openai"},
      {"gateway_connect", "provider", json{{"openai", nullptr}}, "openai"},
      {"gateway_disconnect", "provider", json{{"ollama", nullptr}}, "ollama"},
      {"agent_mode", "mode", json{{"FullControl", nullptr}}, "FullControl"},
      {"agent_mode", "mode", "Ask", "Ask"},
      {"gateway_connect", "provider", json{{"Openai", nullptr}},
       provider_refusal + "unknown variant `Openai`, expected " + providers},
      {"gateway_connect", "provider", "Groq", provider_refusal + "unknown variant `Groq`, expected " + providers},
      {"gateway_connect", "provider", json{{"openai", 1}},
       provider_refusal + "invalid type: integer `1`, expected unit"},
      {"gateway_connect", "provider", json{{"openai", nullptr}, {"groq", nullptr}},
       provider_refusal + "invalid value: map, expected map with a single key"},
      {"gateway_connect", "provider", json::object(),
       provider_refusal + "invalid value: map, expected map with a single key"},
      {"gateway_connect", "provider", 7, provider_refusal + "invalid type: integer `7`, expected string or map"},
      {"agent_mode", "mode", json{{"ask", nullptr}}, mode_refusal + "unknown variant `ask`, expected " + modes},
      {"agent_mode", "mode", json{{"Automatic", json::object()}}, mode_refusal + "invalid type: map, expected unit"},
      {"agent_mode", "mode", json{{"Ask", nullptr}, {"Automatic", nullptr}},
       mode_refusal + "invalid value: map, expected map with a single key"},
      {"agent_mode", "mode", json::array({"Ask"}), mode_refusal + "invalid type: sequence, expected string or map"},
      {"agent_mode", "mode", true, mode_refusal + "invalid type: boolean `true`, expected string or map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_enumeration(c.command, c.key, c.value), c.outcome) << c.command << " " << c.value.dump();
  }
}

// Builds one message for the host. Its answer repeats the `id` and holds either `ok` or `error`,
// which is what the checks below look at.
json request(const std::string& id, const std::string& cmd, json args) {
  return json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

TEST(EnumerationArguments, ReachTheCommandsInTheObjectForm) {
  TempDir home;
  // Stands in for a local Ollama server that offers one model; the `hosts` entry below leads the
  // host's connection to it.
  peers::ProviderFake ollama(peers::ProviderDialect::ollama, "", {"llama3.2:3b"});
  HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
  // Yes to the mode, to the local connection and to the policy.
  options.environment["KAVRO_TEST_SEAMS"] =
      json{{"dialogs", {"yes", "yes", "yes"}}, {"hosts", {{"127.0.0.1:11434", ollama.base_url()}}}}.dump();
  // The session comes last: the options must be complete when it starts, and the home directory
  // and the fake server, declared earlier, are destroyed only after it.
  HostSession host(options);

  auto full = host.call(
      request("m1", "agent_mode", {{"id", "chat-1"}, {"mode", {{"FullControl", nullptr}}}, {"confirmed", true}}));
  ASSERT_TRUE(full.contains("ok")) << full.dump();
  EXPECT_EQ(full["ok"]["mode"], "FullControl");
  auto ask =
      host.call(request("m2", "agent_mode", {{"id", "chat-2"}, {"mode", {{"Ask", nullptr}}}, {"confirmed", false}}));
  // `Ask` is accepted even with `confirmed` false. The answer gives the mode as a plain name, not
  // in the object form that was sent.
  EXPECT_EQ(ask["ok"]["mode"], "Ask") << ask.dump();
  auto wrong =
      host.call(request("m3", "agent_mode", {{"id", "chat-3"}, {"mode", {{"Automatic", 1}}}, {"confirmed", true}}));
  // `value` gives an empty string when there is no `error`, so an unexpected success fails the
  // comparison instead of throwing.
  EXPECT_EQ(wrong.value("error", ""),
            "invalid args `mode` for command `agent_mode`: invalid type: integer `1`, expected unit");

  // This error comes from the command and not from the argument reader, so the object form was
  // read as `openai` before the connection was refused.
  EXPECT_EQ(host.call(request("c1", "gateway_connect", {{"provider", {{"openai", nullptr}}}})),
            (json{{"id", "c1"}, {"error", "ADAPTER_PREPARED_NOT_ENABLED"}}));
  auto local = host.call(request("c2", "gateway_connect", {{"provider", {{"ollama", nullptr}}}}));
  ASSERT_TRUE(local.contains("ok")) << local.dump();
  EXPECT_EQ(local["ok"]["provider"], "ollama");
  // The list is what the fake server was given, which shows that the connection reached it.
  EXPECT_EQ(local["ok"]["models"], json({"llama3.2:3b"}));
  // Success without a value: `ok` is present and null, so the whole answer is compared and not
  // just the presence of a key.
  EXPECT_EQ(host.call(request("d1", "gateway_disconnect", {{"provider", {{"ollama", nullptr}}}})),
            (json{{"id", "d1"}, {"ok", nullptr}}));
  EXPECT_EQ(host.call(request("c3", "gateway_connect", {{"provider", {{"groq", nullptr}, {"qwen", nullptr}}}})),
            (json{{"id", "c3"},
                  {"error", "invalid args `provider` for command `gateway_connect`: invalid value: map, expected map "
                            "with a single key"}}));

  // The enumerations inside a record argument take the same forms.
  json policy{{"workspace", "w1"},
              {"version", 1},
              {"privacy", {{"PRIVATE", nullptr}}},
              {"allowed_providers", {{{"ollama", nullptr}}}},
              {"allowed_regions", {"LOCAL"}},
              {"budget_micro_usd", 0},
              {"reserved_micro_usd", 0},
              {"retain", false},
              {"allow_fallback", false}};
  // The policy mixes the forms: `privacy` is an object, `allowed_providers` is an array holding
  // one object, and `allowed_regions` holds a plain string. All of them must be read for the
  // record to be stored.
  auto stored = host.call(request("p", "gateway_policy", {{"policy", policy}}));
  ASSERT_TRUE(stored.contains("ok")) << stored.dump();
  // The stored policy comes back with plain names, so the object form is accepted on input but not
  // kept.
  EXPECT_EQ(stored["ok"]["privacy"], "PRIVATE");
  EXPECT_EQ(stored["ok"]["allowed_providers"], json({"ollama"}));
  // The refused calls above must not affect how the host ends: it still has to finish with 0.
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace kavro::app
