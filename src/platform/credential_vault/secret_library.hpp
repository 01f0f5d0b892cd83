#pragma once
// libsecret, opened the first time the vault is used rather than when the program starts: the
// library brings GIO, libgcrypt and their dependencies, which a run that never touches the
// keyring need not load.
#include <libsecret/secret.h>

namespace kavro::platform {

// The libsecret functions the vault calls (the forms taking an attribute table).
struct SecretLibrary {
  decltype(&secret_password_lookupv_binary_sync) lookup = nullptr;
  decltype(&secret_password_storev_binary_sync) store = nullptr;
  decltype(&secret_password_clearv_sync) clear = nullptr;
  decltype(&secret_value_new) value_new = nullptr;
  decltype(&secret_value_get) value_get = nullptr;
  decltype(&secret_value_unref) value_unref = nullptr;
};

// The library, opened on the first call; null when it cannot be opened (the vault then fails
// as it does when the Secret Service does not answer).
const SecretLibrary* secret_library();

}  // namespace kavro::platform
