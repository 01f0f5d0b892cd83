// The key prompt with scripted dialog answers, and the vault with no Secret Service at all.
#include "platform/credential_vault/owner_credential_prompt.hpp"

#include "platform/credential_vault/credential_vault.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kavro::platform {
namespace {

// Runs the prompt with a dialog that returns the given text at once, so a test sees only how the
// prompt judges it.
std::expected<OwnerKey, std::string> answer(const std::string& typed) {
  return prompt_owner_credential("groq", std::nullopt, [&](const PasswordPromptRequest&) {
    return std::optional<OwnerKey>(OwnerKey(typed));
  });
}

TEST(OwnerCredentialPrompt, ShowsTheLocalisedTextsAndTheProvider) {
  PasswordPromptRequest seen;
  // Keeps a copy of the request so the texts can be checked after the call; each further call
  // overwrites it.
  const PasswordPrompt prompt = [&](const PasswordPromptRequest& request) {
    seen = request;
    return std::optional<OwnerKey>(OwnerKey("gsk_0123456789"));
  };
  auto key = prompt_owner_credential("groq", "en", prompt);
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(key->view(), "gsk_0123456789");
  EXPECT_EQ(seen.title, "KAVRO · Your API key");
  EXPECT_EQ(seen.message,
            "groq: enter your own API key in Password. Model listing will verify it. Connecting "
            "does not authorize inference. Saving it in the system keyring requires another "
            "confirmation.");
  // The dialog's target is a different string from the vault entry's name, which is
  // "KAVRO-R4/groq/owner-key".
  EXPECT_EQ(seen.target, "KAVRO-R4-groq");
  EXPECT_EQ(seen.user_name, "groq");
  EXPECT_EQ(seen.locale, "en");

  // Without a locale the texts are Spanish, and the request still carries no locale instead of a
  // filled-in default.
  ASSERT_TRUE(prompt_owner_credential("qwen", std::nullopt, prompt).has_value());
  EXPECT_EQ(seen.title, "KAVRO · Clave API propia");
  EXPECT_TRUE(seen.message.starts_with("qwen: introduce tu clave API propia en Contraseña."));
  EXPECT_EQ(seen.locale, std::nullopt);
}

// Two limits meet here. More than 256 UTF-16 units gives CREDENTIAL_LENGTH; within that, a key
// outside 12 to 256 bytes gives INVALID_CREDENTIAL_FORMAT. So 257 letters fail the first, while
// the accented key, 256 units but 257 bytes, fails the second. Spaces, line ends and Unicode
// spaces are refused, not trimmed.
TEST(OwnerCredentialPrompt, KeysAreCheckedNotTrimmed) {
  std::string accented(255, 'a');
  accented += "é";  // 256 characters, 257 bytes
  std::string wide;
  for (int i = 0; i < 129; ++i) wide += "\xF0\x9F\x94\x91";  // 129 keys: 258 UTF-16 units
  // One literal is split after \xA0 because the following "b" is a hex digit and would otherwise
  // be read as part of the escape.
  const struct {
    std::string typed;
    const char* expected;  // nullptr: accepted
  } cases[] = {
      {std::string(11, 'k'), "INVALID_CREDENTIAL_FORMAT"},
      {std::string(12, 'k'), nullptr},
      {std::string(256, 'k'), nullptr},
      {accented, "INVALID_CREDENTIAL_FORMAT"},
      {std::string(257, 'k'), "CREDENTIAL_LENGTH"},
      {wide, "CREDENTIAL_LENGTH"},
      {" leading-space-key", "INVALID_CREDENTIAL_FORMAT"},
      {"trailing-space-key ", "INVALID_CREDENTIAL_FORMAT"},
      {"pasted-key-0123\n", "INVALID_CREDENTIAL_FORMAT"},
      {"no\xC2\xA0" "break-space-key", "INVALID_CREDENTIAL_FORMAT"},
      {"ideographic\xE3\x80\x80space", "INVALID_CREDENTIAL_FORMAT"},
      {"clave-ñandú-€€", nullptr},
      {"not-utf8-key-\xFF", "CREDENTIAL_ENCODING"},
      {"", "INVALID_CREDENTIAL_FORMAT"},
  };
  for (const auto& c : cases) {
    auto result = answer(c.typed);
    if (c.expected == nullptr) {
      ASSERT_TRUE(result.has_value()) << c.typed << ": " << result.error();
      // An accepted key must come back byte for byte as typed.
      EXPECT_EQ(result->view(), c.typed);
    } else {
      EXPECT_EQ(result.error(), c.expected) << c.typed;
    }
  }
  // An empty function counts as a failed dialog and gives the same error as cancelling, not an
  // exception.
  EXPECT_EQ(prompt_owner_credential("groq", "en", PasswordPrompt()).error(),
            "CREDENTIAL_ENTRY_CANCELLED_OR_FAILED");
}

// Moving hands the secret over and leaves the source empty, so one buffer holds it at a time.
// After a wipe the key can still be viewed, as an empty string.
TEST(OwnerKeyBuffer, MovesAndWipes) {
  OwnerKey key("secret-0123456");
  OwnerKey moved = std::move(key);
  EXPECT_TRUE(key.empty());  // NOLINT(bugprone-use-after-move): moved-from keys are empty
  EXPECT_EQ(moved.view(), "secret-0123456");
  moved.wipe();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.view(), "");
}

// With no Secret Service to reach, nothing is kept anywhere else.
TEST(CredentialVaultUnavailable, NoServiceMeansNoKeyKept) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kavro-test-bus", 1);
  ::unsetenv("DISPLAY");
  // The bus address names a socket that does not exist, so each call fails to connect. Writing and
  // deleting report their own failures, but reading gives the same error as a key that was never
  // stored.
  EXPECT_EQ(write_owner_credential("groq", "gsk_0123456789").error(), "OWN_VAULT_WRITE_FAILED");
  EXPECT_EQ(read_owner_credential("groq").error(), "OWN_VAULT_KEY_NOT_FOUND");
  EXPECT_EQ(delete_owner_credential("groq").error(), "OWN_VAULT_DELETE_FAILED");
}

}  // namespace
}  // namespace kavro::platform
