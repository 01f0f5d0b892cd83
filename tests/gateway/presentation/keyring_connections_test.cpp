// Connection keys in a real keyring: gnome-keyring on a private session bus, reached through the
// credential vault as the product reaches it.
#include <gtest/gtest.h>

#include <deque>

#include "../adapters/provider_fixture.hpp"
#include "../state/state_fixture.hpp"
#include "../../platform/credential_vault/secret_service_session.hpp"
#include "gateway/presentation/provider_connections.hpp"
#include "peers/provider_fakes.hpp"
#include "platform/credential_vault/credential_vault.hpp"
#include "support/temp_dir.hpp"

namespace kavro::gateway {
namespace {

auto* const session = ::testing::AddGlobalTestEnvironment(new kavro::testing::SecretServiceSession);

TEST(KeyringConnections, AStoredKeyIsRestoredInALaterRunAndForgotten) {
  peers::ProviderFake groq(peers::ProviderDialect::openai_compatible, "/openai/v1", {"openai/gpt-oss-20b"});
  std::deque<bool> answers;
  ConnectServices services;
  services.confirm = [&answers](const std::string&, const std::string&) {
    if (answers.empty()) return false;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
  };
  services.prompt = [](const platform::PasswordPromptRequest&) -> std::optional<platform::OwnerKey> {
    return platform::OwnerKey("gsk_keyring_key_1234");
  };
  services.endpoints = testing::endpoints_for(Provider::groq, groq.base_url());
  services = with_system_vault(std::move(services));
  const BlockingRunner inline_runner = [](const std::function<void()>& job) {
    job();
    return true;
  };

  kavro::testing::TempDir dir;
  {
    SharedGatewayState first(testing::loaded_state(dir.path()));
    answers = {true, true};  // connect, store
    ASSERT_TRUE(gateway_connect(first, Provider::groq, std::string("store"), std::nullopt, services, inline_runner));
  }
  auto stored = platform::read_owner_credential("groq");
  ASSERT_TRUE(stored.has_value()) << stored.error();
  EXPECT_EQ(stored->view(), "gsk_keyring_key_1234");

  // A later run: nothing is connected until the person restores the key.
  SharedGatewayState second(testing::loaded_state(dir.path()));
  EXPECT_TRUE(second.lock()->connections.empty());
  services.prompt = nullptr;  // the restore never prompts
  answers = {true, true};     // connect, read the keyring
  ASSERT_TRUE(gateway_connect(second, Provider::groq, std::string("restore"), std::nullopt, services, inline_runner));
  EXPECT_EQ(groq.peer().received("models").back().header("authorization"), "Bearer gsk_keyring_key_1234");

  answers = {true};
  ASSERT_TRUE(gateway_disconnect(second, Provider::groq, true, std::nullopt, services));
  EXPECT_EQ(platform::read_owner_credential("groq").error(), "OWN_VAULT_KEY_NOT_FOUND");
  EXPECT_TRUE(second.lock()->connections.empty());
}

}  // namespace
}  // namespace kavro::gateway
