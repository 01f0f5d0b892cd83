#include "platform/credential_vault/credential_vault.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"

#include "platform/credential_vault/secret_library.hpp"
#include "platform/credential_vault/vault_target.hpp"

#include <libsecret/secret.h>
#include <string.h>

#include <cstdint>

namespace kavro::platform {
namespace {

using common::fail;

const SecretSchema* vault_schema() {
  static const SecretSchema schema = {
      .name = kVaultSchemaName,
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
  return &schema;
}

// Drops a GError; its message is never shown or logged (it could name the entry).
void drop(GError* error) {
  if (error != nullptr) g_error_free(error);
}

// The entry's attributes as the schema names them, in the table libsecret's lookups take. The
// table borrows the texts: `target` must outlive it.
class EntryAttributes {
 public:
  explicit EntryAttributes(const std::string& target) : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table_, const_cast<char*>("target"), const_cast<char*>(target.c_str()));
    g_hash_table_insert(table_, const_cast<char*>("user"), const_cast<char*>(kVaultUserName));
  }
  ~EntryAttributes() { g_hash_table_unref(table_); }
  EntryAttributes(const EntryAttributes&) = delete;
  EntryAttributes& operator=(const EntryAttributes&) = delete;
  GHashTable* table() const { return table_; }

 private:
  GHashTable* table_;
};

}  // namespace

std::expected<OwnerKey, std::string> read_owner_credential(std::string_view provider) {
  auto target = KAVRO_TRY(vault_target_name(provider));

  const SecretLibrary* library = secret_library();
  if (library == nullptr) return fail("OWN_VAULT_KEY_NOT_FOUND");
  GError* error = nullptr;
  const EntryAttributes attributes(target);
  SecretValue* value = library->lookup(vault_schema(), attributes.table(), nullptr, &error);
  drop(error);
  if (value == nullptr) return fail("OWN_VAULT_KEY_NOT_FOUND");

  gsize length = 0;
  const gchar* secret = library->value_get(value, &length);
  if (secret == nullptr || length < kOwnerKeyMinBytes || length > kOwnerKeyMaxBytes) {
    if (secret != nullptr) ::explicit_bzero(const_cast<gchar*>(secret), length);
    library->value_unref(value);
    return fail("OWN_VAULT_FORMAT_DENIED");
  }
  OwnerKey key(std::string_view(secret, length));
  // We hold the only reference: overwrite the service's copy before it is released.
  ::explicit_bzero(const_cast<gchar*>(secret), length);
  library->value_unref(value);
  if (!common::is_valid_utf8(key.view())) return fail("OWN_VAULT_ENCODING");
  return key;
}

std::expected<void, std::string> write_owner_credential(std::string_view provider,
                                                        std::string_view key) {
  auto target = KAVRO_TRY(vault_target_name(provider));

  const SecretLibrary* library = secret_library();
  if (library == nullptr) return fail("OWN_VAULT_WRITE_FAILED");
  // libsecret copies the key into memory of its own that is never swapped out and is wiped
  // when released.
  SecretValue* value =
      library->value_new(key.data(), static_cast<gssize>(key.size()), "text/plain");
  GError* error = nullptr;
  const EntryAttributes attributes(target);
  const gboolean stored = library->store(vault_schema(), attributes.table(), SECRET_COLLECTION_DEFAULT,
                                         target.c_str(), value, nullptr, &error);
  library->value_unref(value);
  drop(error);
  if (!stored) return fail("OWN_VAULT_WRITE_FAILED");
  return {};
}

std::expected<void, std::string> delete_owner_credential(std::string_view provider) {
  auto target = KAVRO_TRY(vault_target_name(provider));

  const SecretLibrary* library = secret_library();
  if (library == nullptr) return fail("OWN_VAULT_DELETE_FAILED");
  GError* error = nullptr;
  const EntryAttributes attributes(target);
  library->clear(vault_schema(), attributes.table(), nullptr, &error);
  if (error != nullptr) {  // FALSE without an error: there was nothing to delete
    drop(error);
    return fail("OWN_VAULT_DELETE_FAILED");
  }
  return {};
}

}  // namespace kavro::platform
