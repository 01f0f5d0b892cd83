#pragma once
// libcurl is opened on the first call of one of its functions, not when the program starts: the
// library and its dependencies (TLS, LDAP, SSH, Kerberos, IDN) cost the loader more than all the
// program's other libraries together, and most runs of the command host make no request at all.
//
// This library defines the libcurl functions the HTTP client calls, with libcurl's own names and
// types, so the client's code is unchanged; each forwards to the real function once the library
// is open. When libcurl cannot be opened, every function fails as libcurl itself reports a
// failure (`curl_global_init` returns CURLE_FAILED_INIT, the constructors return null).
namespace kavro::common::curl_loader {

// True once libcurl has been opened in this process (for tests and diagnostics).
bool curl_loaded();

}  // namespace kavro::common::curl_loader
