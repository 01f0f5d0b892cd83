// The vault against a real Secret Service.
#include "platform/credential_vault/credential_vault.hpp"

#include "platform/credential_vault/owner_credential_prompt.hpp"
#include "platform/credential_vault/vault_target.hpp"
#include "secret_service_session.hpp"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <string>

namespace kavro::platform {
namespace {

// The initialiser registers the environment before main runs, so GoogleTest sets it up ahead of
// the first test. GoogleTest owns the object and deletes it; the pointer must not be deleted here.
auto* const session = ::testing::AddGlobalTestEnvironment(new kavro::testing::SecretServiceSession);

// The vault's entries as another program sees them: the schema, the attributes and the label
// written out here again, independently of the vault's code.
const SecretSchema kSchema = {
    .name = "com.tarnosk.kavro.r4",
    .flags = SECRET_SCHEMA_NONE,
    .attributes = {{.name = "target", .type = SECRET_SCHEMA_ATTRIBUTE_STRING},
                   {.name = "user", .type = SECRET_SCHEMA_ATTRIBUTE_STRING},
                   {.name = nullptr, .type = SECRET_SCHEMA_ATTRIBUTE_STRING}},
    .reserved = 0,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .reserved3 = nullptr,
    .reserved4 = nullptr,
    .reserved5 = nullptr,
    .reserved6 = nullptr,
    .reserved7 = nullptr,
};

// Puts an entry in the keyring without going through the vault's own checks, so a test can plant
// keys the vault would refuse. The value is stored as binary because some of these bytes are not
// valid UTF-8. libsecret updates an item whose attributes match, so repeated calls for one target
// replace the entry instead of adding more. A failed assertion here ends only this helper, not the
// test that called it.
void store_directly(const std::string& target, std::string_view bytes) {
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      &kSchema, SECRET_COLLECTION_DEFAULT, "another tool", value, nullptr, &error, "target",
      target.c_str(), "user", "KAVRO R4 owner", nullptr);
  secret_value_unref(value);
  ASSERT_TRUE(stored) << (error ? error->message : "");
}

// The secret and label stored under `target`, or nothing.
std::optional<std::pair<std::string, std::string>> find_directly(const std::string& target) {
  GError* error = nullptr;
  // SECRET_SEARCH_ALL returns every match instead of just one, which is what lets the count check
  // below notice duplicates. The search goes by target alone, so an entry with a different user
  // would be found as well.
  GList* items = secret_password_search_sync(&kSchema,
                                             static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                                            SECRET_SEARCH_LOAD_SECRETS),
                                             nullptr, &error, "target", target.c_str(), nullptr);
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  std::optional<std::pair<std::string, std::string>> found;
  if (items != nullptr) {
    auto* item = SECRET_RETRIEVABLE(items->data);
    SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, nullptr);
    // If the secret cannot be loaded, the length stays 0 and the result holds an empty secret with
    // the label, which differs from finding no entry.
    gsize length = 0;
    const gchar* bytes = value ? secret_value_get(value, &length) : "";
    gchar* label = secret_retrievable_get_label(item);
    // Both strings are copied before the label and the value that hold them are released.
    found.emplace(std::string(bytes, length), label);
    g_free(label);
    if (value) secret_value_unref(value);
    EXPECT_EQ(g_list_length(items), 1u);
  }
  // Frees the list and drops the reference held on each item; a null list is accepted.
  g_list_free_full(items, g_object_unref);
  return found;
}

// Follows one key through its whole life, checking each step both through the vault and directly
// in the keyring. The key mixes one-, two- and three-byte characters (23 characters, 27 bytes), so
// a conversion that damaged the text would show.
TEST(CredentialVault, StoresReadsReplacesAndDeletesAKey) {
  const std::string key = "gsk_ABCdef012345-ñandú€";
  ASSERT_TRUE(write_owner_credential("groq", key).has_value());
  const auto stored = find_directly("KAVRO-R4/groq/owner-key");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->first, key);
  EXPECT_EQ(stored->second, "KAVRO-R4/groq/owner-key");

  auto read = read_owner_credential("groq");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->view(), key);
  // A missing key is reported for the provider asked about, even though another provider has one.
  // Tests further down store a key for qwen, so this expects to run before them.
  EXPECT_EQ(read_owner_credential("qwen").error(), "OWN_VAULT_KEY_NOT_FOUND");

  // Storing again replaces the entry; there is still one.
  ASSERT_TRUE(write_owner_credential("groq", "second-key-0123").has_value());
  EXPECT_EQ(read_owner_credential("groq")->view(), "second-key-0123");
  EXPECT_EQ(find_directly("KAVRO-R4/groq/owner-key")->first, "second-key-0123");

  ASSERT_TRUE(delete_owner_credential("groq").has_value());
  EXPECT_EQ(read_owner_credential("groq").error(), "OWN_VAULT_KEY_NOT_FOUND");
  EXPECT_FALSE(find_directly("KAVRO-R4/groq/owner-key").has_value());
  // Deleting a key that is not there succeeds.
  EXPECT_TRUE(delete_owner_credential("groq").has_value());
  EXPECT_TRUE(delete_owner_credential("deepseek").has_value());
}

// All four keys are written before the first is read back. If two providers shared an entry, the
// later write would have replaced the earlier key and the comparison would fail.
TEST(CredentialVault, EachProviderHasItsOwnEntry) {
  for (const char* provider : {"deepseek", "gemini", "groq", "qwen"}) {
    ASSERT_TRUE(write_owner_credential(provider, std::string("key-of-") + provider + "-0123").has_value());
  }
  for (const char* provider : {"deepseek", "gemini", "groq", "qwen"}) {
    EXPECT_EQ(read_owner_credential(provider)->view(), std::string("key-of-") + provider + "-0123");
    EXPECT_TRUE(find_directly(std::string("KAVRO-R4/") + provider + "/owner-key").has_value());
  }
}

// Provider names must match exactly: different case, a trailing space or an added path segment is
// refused, as are providers outside the vault's list. The key offered is itself well formed, so
// the refusal can only come from the name. The direct search then confirms that no entry exists
// under the name such a provider would have produced.
TEST(CredentialVault, OtherProvidersAreRefusedWithoutTouchingTheKeyring) {
  for (const char* provider : {"Groq", "GROQ", "openai", "anthropic", "ollama", "", "groq ", "groq/x"}) {
    EXPECT_EQ(vault_target_name(provider).error(), "VAULT_PROVIDER_DENIED") << provider;
    EXPECT_EQ(write_owner_credential(provider, "a-valid-key-0123").error(), "VAULT_PROVIDER_DENIED");
    EXPECT_EQ(read_owner_credential(provider).error(), "VAULT_PROVIDER_DENIED");
    EXPECT_EQ(delete_owner_credential(provider).error(), "VAULT_PROVIDER_DENIED");
    EXPECT_FALSE(find_directly(std::string("KAVRO-R4/") + provider + "/owner-key").has_value());
  }
  EXPECT_EQ(*vault_target_name("groq"), "KAVRO-R4/groq/owner-key");
}

// Reading applies its own checks to what the keyring holds. Lengths count in bytes from 12 to 256
// inclusive: "elevenbytes" has 11 and fails, 257 fails, 256 passes. Each planted value replaces
// the one before it.
TEST(CredentialVault, EntriesWrittenByAnotherToolAreChecked) {
  store_directly("KAVRO-R4/gemini/owner-key", "elevenbytes");
  EXPECT_EQ(read_owner_credential("gemini").error(), "OWN_VAULT_FORMAT_DENIED");
  store_directly("KAVRO-R4/gemini/owner-key", std::string(257, 'k'));
  EXPECT_EQ(read_owner_credential("gemini").error(), "OWN_VAULT_FORMAT_DENIED");
  store_directly("KAVRO-R4/gemini/owner-key", std::string(256, 'k'));
  EXPECT_EQ(read_owner_credential("gemini")->size(), 256u);
  // Twelve ASCII bytes plus 0xFF make 13, so the length is acceptable and the invalid UTF-8 is
  // what gets reported.
  store_directly("KAVRO-R4/gemini/owner-key", "twelve-bytes\xFF");
  EXPECT_EQ(read_owner_credential("gemini").error(), "OWN_VAULT_ENCODING");
  // A stored key is held to its length and encoding only, so a space does not hide it.
  store_directly("KAVRO-R4/gemini/owner-key", "with a space");
  // This value is exactly 12 bytes, the shortest length accepted. The key prompt is stricter and
  // refuses keys with spaces.
  EXPECT_EQ(read_owner_credential("gemini")->view(), "with a space");
}

TEST(CredentialVault, ACancelledPromptLeavesTheVaultAlone) {
  ASSERT_TRUE(write_owner_credential("qwen", "sk-existing-0123").has_value());
  // An empty optional is how a dialog reports that the person cancelled.
  const PasswordPrompt cancel = [](const PasswordPromptRequest&) { return std::optional<OwnerKey>(); };
  EXPECT_EQ(prompt_owner_credential("qwen", "es", cancel).error(), "CREDENTIAL_ENTRY_CANCELLED_OR_FAILED");
  EXPECT_EQ(read_owner_credential("qwen")->view(), "sk-existing-0123");

  // A key typed and accepted is what gets stored.
  const PasswordPrompt type = [](const PasswordPromptRequest&) {
    return std::optional<OwnerKey>(OwnerKey("sk-typed-key-0123"));
  };
  auto typed = prompt_owner_credential("qwen", "es", type);
  ASSERT_TRUE(typed.has_value()) << typed.error();
  // The prompt only returns the key; storing it is a separate call made by the caller.
  ASSERT_TRUE(write_owner_credential("qwen", typed->view()).has_value());
  EXPECT_EQ(read_owner_credential("qwen")->view(), "sk-typed-key-0123");
}

}  // namespace
}  // namespace kavro::platform
