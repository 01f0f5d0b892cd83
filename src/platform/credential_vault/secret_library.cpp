#include "platform/credential_vault/secret_library.hpp"

#include "common/shared_library.hpp"

#include <optional>

namespace kavro::platform {
namespace {

constexpr const char* kSecretLibraryName = "libsecret-1.so.0";

std::optional<SecretLibrary> open_secret_library() {
  auto library = common::SharedLibrary::open(kSecretLibraryName);
  if (!library) return std::nullopt;
  SecretLibrary functions;
  const auto bind = [&](auto& slot, const char* name) { library->bind(slot, name); };
  bind(functions.lookup, "secret_password_lookupv_binary_sync");
  bind(functions.store, "secret_password_storev_binary_sync");
  bind(functions.clear, "secret_password_clearv_sync");
  bind(functions.value_new, "secret_value_new");
  bind(functions.value_get, "secret_value_get");
  bind(functions.value_unref, "secret_value_unref");
  if (!library->complete()) {
    library->close();
    return std::nullopt;
  }
  return functions;  // the library stays open for the rest of the process
}

}  // namespace

const SecretLibrary* secret_library() {
  // Built once by the first caller (the others wait for it) and never changed after.
  static const std::optional<SecretLibrary> opened = open_secret_library();
  return opened ? &*opened : nullptr;
}

}  // namespace kavro::platform
