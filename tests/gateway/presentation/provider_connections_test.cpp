// Connecting and disconnecting providers against fake providers, with scripted native answers
// and a keyring held in memory.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "../adapters/provider_fixture.hpp"
#include "../state/state_fixture.hpp"
#include "gateway/presentation/provider_connections.hpp"
#include "peers/provider_fakes.hpp"
#include "peers/raw_peer.hpp"
#include "support/temp_dir.hpp"

namespace kavro::gateway {
namespace {

using nlohmann::json;
using peers::ProviderDialect;
using peers::ProviderFake;

// Scripted answers of the native boxes and the key prompt, and a keyring in memory.
struct Person {
  std::deque<bool> answers;
  std::deque<std::optional<std::string>> typed;
  std::vector<std::string> shown;
  std::map<std::string, std::string> vault;

  ConnectServices services(const std::map<std::string, std::string>& hosts) {
    ConnectServices s;
    s.confirm = [this](const std::string& title, const std::string& text) {
      shown.push_back(title + " | " + text);
      if (answers.empty()) return false;
      bool answer = answers.front();
      answers.pop_front();
      return answer;
    };
    s.prompt = [this](const platform::PasswordPromptRequest& request) -> std::optional<platform::OwnerKey> {
      shown.push_back("prompt " + request.user_name);
      if (typed.empty() || !typed.front()) return std::nullopt;
      platform::OwnerKey key(*typed.front());
      typed.pop_front();
      return key;
    };
    s.read_key = [this](std::string_view provider) -> std::expected<platform::OwnerKey, std::string> {
      auto found = vault.find(std::string(provider));
      if (found == vault.end()) return std::unexpected("OWN_VAULT_KEY_NOT_FOUND");
      return platform::OwnerKey(found->second);
    };
    s.write_key = [this](std::string_view provider, std::string_view key) -> std::expected<void, std::string> {
      vault[std::string(provider)] = std::string(key);
      return {};
    };
    s.delete_key = [this](std::string_view provider) -> std::expected<void, std::string> {
      if (provider == "ollama" || provider == "openai" || provider == "anthropic") {
        return std::unexpected("VAULT_PROVIDER_DENIED");
      }
      vault.erase(std::string(provider));
      return {};
    };
    s.endpoints = testing::endpoints_to(hosts);
    return s;
  }
};

const BlockingRunner kInline = [](const std::function<void()>& job) {
  job();
  return true;
};

class Connections : public ::testing::Test {
 protected:
  kavro::testing::TempDir dir;
  SharedGatewayState state{testing::loaded_state(dir.path())};
  ProviderFake groq{ProviderDialect::openai_compatible, "/openai/v1", {"llama-3.3-70b-versatile", "other"}};
  ProviderFake ollama{ProviderDialect::ollama, "", {"llama3.2:3b", "qwen2.5:7b"}};
  Person person;
  ConnectServices services() {
    return person.services({{"api.groq.com", groq.base_url()}, {"127.0.0.1:11434", ollama.base_url()}});
  }
};

TEST_F(Connections, SessionKeyConnectsAndIsHeldInMemoryOnly) {
  person.answers = {true};
  person.typed = {"gsk_test_key_1234"};
  auto result = gateway_connect(state, Provider::groq, std::nullopt, std::string("en"), services(), kInline);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(records::to_json_value(*result)->dump(),
            R"({"account_plan":"UNKNOWN_MODELS_LIST_IS_NOT_BILLING_PROOF","credential_scope":"SESSION_MEMORY; OPTIONAL_WINDOWS_VAULT_ONLY_AFTER_NATIVE_APPROVAL","models":["llama-3.3-70b-versatile","other"],"provider":"groq","status":"CONNECTED"})");
  EXPECT_EQ(groq.peer().received("models").at(0).header("authorization"), "Bearer gsk_test_key_1234");
  ASSERT_EQ(person.shown.size(), 2u);
  EXPECT_NE(person.shown[0].find("https://api.groq.com/openai/v1"), std::string::npos);
  EXPECT_TRUE(person.vault.empty());
  {
    auto lock = state.lock();
    EXPECT_EQ(lock->session_credentials.at(Provider::groq), "gsk_test_key_1234");
    json statuses = provider_status_list(*lock);
    json groq_status = statuses[2];
    EXPECT_EQ(groq_status["provider"], "groq");
    EXPECT_EQ(groq_status["connection_status"], "CONNECTED");
    EXPECT_EQ(groq_status["credential_present"], true);
    EXPECT_EQ(groq_status["adapter_status"], "IMPLEMENTED");
    EXPECT_EQ(statuses[0]["connection_status"], "NOT_CONNECTED");
    EXPECT_EQ(statuses[5]["adapter_status"], "PREPARED_DISABLED");
  }
  // Nothing of the connection reaches the state file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "gateway-r4.json"));
}

TEST_F(Connections, StoreAndRestoreGoThroughTheKeyringOnlyAfterConsent) {
  person.answers = {true, false};
  person.typed = {"gsk_test_key_1234"};
  ASSERT_TRUE(gateway_connect(state, Provider::groq, std::string("store"), std::nullopt, services(), kInline));
  EXPECT_TRUE(person.vault.empty());  // storage declined, still connected

  person.answers = {true, true};
  person.typed = {"gsk_test_key_5678"};
  ASSERT_TRUE(gateway_connect(state, Provider::groq, std::string("store"), std::nullopt, services(), kInline));
  EXPECT_EQ(person.vault.at("groq"), "gsk_test_key_5678");

  ASSERT_TRUE(gateway_disconnect(state, Provider::groq, false, std::nullopt, services()));
  person.answers = {true, true};
  ASSERT_TRUE(gateway_connect(state, Provider::groq, std::string("restore"), std::nullopt, services(), kInline));
  EXPECT_EQ(state.lock()->session_credentials.at(Provider::groq), "gsk_test_key_5678");

  person.answers = {true, false};
  EXPECT_EQ(gateway_connect(state, Provider::groq, std::string("restore"), std::nullopt, services(), kInline).error().text(),
            "VAULT_RESTORE_CONSENT_DENIED");
  person.answers = {false};
  EXPECT_EQ(gateway_disconnect(state, Provider::groq, true, std::nullopt, services()).error().text(),
            "LOCAL_KEY_DELETE_CONSENT_DENIED");
  person.answers = {true};
  ASSERT_TRUE(gateway_disconnect(state, Provider::groq, true, std::nullopt, services()));
  EXPECT_TRUE(person.vault.empty());
  person.answers = {true, true};
  EXPECT_EQ(gateway_connect(state, Provider::groq, std::string("restore"), std::nullopt, services(), kInline).error().text(),
            "OWN_VAULT_KEY_NOT_FOUND");
}

TEST_F(Connections, RefusalsLeaveTheStateAsItWas) {
  struct Case {
    const char* name;
    Provider provider;
    std::optional<std::string> mode;
    std::deque<bool> answers;
    std::deque<std::optional<std::string>> typed;
    std::string code;
    std::size_t dialogs;
  } cases[] = {
      {"mode with a capital", Provider::groq, "Session", {}, {}, "CREDENTIAL_MODE_DENIED", 0},
      {"no adapter", Provider::openai, std::nullopt, {}, {}, "ADAPTER_PREPARED_NOT_ENABLED", 0},
      {"consent declined", Provider::groq, std::nullopt, {false}, {}, "CONNECT_CONSENT_DENIED", 1},
      {"prompt cancelled", Provider::groq, std::nullopt, {true}, {std::nullopt}, "CREDENTIAL_ENTRY_CANCELLED_OR_FAILED", 2},
      {"key with a space", Provider::groq, std::nullopt, {true}, {"gsk test key 1234"}, "INVALID_CREDENTIAL_FORMAT", 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    person.shown.clear();
    person.answers = c.answers;
    person.typed = c.typed;
    EXPECT_EQ(gateway_connect(state, c.provider, c.mode, std::nullopt, services(), kInline).error().text(), c.code);
    EXPECT_EQ(person.shown.size(), c.dialogs);
    EXPECT_TRUE(state.lock()->connections.empty());
  }
  // A key the provider refuses connects nothing.
  groq.peer().enqueue("models", peers::ScriptedAnswer::json(401, "{}"));
  person.answers = {true};
  person.typed = {"gsk_test_key_1234"};
  EXPECT_EQ(gateway_connect(state, Provider::groq, std::nullopt, std::nullopt, services(), kInline).error().text(),
            "AUTHENTICATION_REJECTED");
  EXPECT_TRUE(state.lock()->session_credentials.empty());
  // A request of the provider in flight refuses before any dialog; disconnecting cancels it.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  state.lock()->active_requests["r1"] = ActiveRequest{"w", Provider::groq, cancel};
  person.shown.clear();
  EXPECT_EQ(gateway_connect(state, Provider::groq, std::nullopt, std::nullopt, services(), kInline).error().text(),
            "PROVIDER_REQUEST_ACTIVE");
  EXPECT_TRUE(person.shown.empty());
  EXPECT_TRUE(gateway_disconnect(state, Provider::groq, false, std::nullopt, services()));
  EXPECT_TRUE(cancel->load());
  // A job that cannot run.
  state.lock()->active_requests.clear();
  EXPECT_EQ(gateway_connect(state, Provider::groq, std::nullopt, std::nullopt, services(),
                            [](const std::function<void()>&) { return false; })
                .error().text(),
            "CONNECT_WORKER");
}

TEST_F(Connections, LocalServerConnectsWithoutKeyAndAddsItsModels) {
  ollama.peer().enqueue("show", peers::ScriptedAnswer::json(404, "{}"));  // the first model's metadata fails
  person.answers = {true};
  auto result = gateway_connect(state, Provider::ollama, std::string("restore"), std::nullopt, services(), kInline);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(person.shown.size(), 1u);
  auto lock = state.lock();
  EXPECT_FALSE(lock->session_credentials.contains(Provider::ollama));
  EXPECT_EQ(lock->connections.at(Provider::ollama), (std::vector<std::string>{"llama3.2:3b", "qwen2.5:7b"}));
  std::vector<std::string> local;
  for (const Model& m : lock->models) {
    if (m.provider == Provider::ollama) local.push_back(m.model_id);
  }
  EXPECT_EQ(local, std::vector<std::string>{"qwen2.5:7b"});
  json models = model_status_list(*lock);
  EXPECT_EQ(models.back()["connected"], true);
  EXPECT_EQ(models.back()["profile"]["model_id"], "qwen2.5:7b");
  json statuses = provider_status_list(*lock);
  EXPECT_EQ(statuses[4]["credential_present"], false);
  EXPECT_EQ(statuses[4]["provider_authenticated"], true);
}

TEST_F(Connections, GroqActivationTellsTheOutcome) {
  std::vector<std::string> told;
  auto inform = [&](const std::string& title, const std::string& text) { told.push_back(title + " | " + text); };
  person.answers = {false};
  activate_groq(state, services(), kInline, inform);
  person.answers = {true, false};
  person.typed = {"gsk_test_key_1234"};
  activate_groq(state, services(), kInline, inform);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], "KAVRO · Conexión | " + std::string(kGroqFailedText));
  EXPECT_EQ(told[1], "KAVRO · Conexión | " + std::string(kGroqConnectedText));
  // The dialogs were Spanish.
  EXPECT_NE(person.shown.at(0).find("groq"), std::string::npos);
}

}  // namespace
}  // namespace kavro::gateway
