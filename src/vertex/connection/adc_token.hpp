#pragma once
// Access tokens from the user's application-default credentials: the credential file that the
// cloud command-line tool writes at `gcloud auth application-default login`, exchanged at
// Google's token endpoint, checked at the user-info endpoint against the configured account,
// and kept in memory until 300 s before it expires. No token is ever written anywhere.
//
// The file: $GOOGLE_APPLICATION_CREDENTIALS when set (even if nothing is there), else
// application_default_credentials.json in $CLOUDSDK_CONFIG, else in ~/.config/gcloud.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/http/http_client.hpp"
#include "vertex/connection/cloud_connection.hpp"

namespace kavro::vertex {

inline constexpr std::size_t kAdcFileLimit = 65'536;
inline constexpr std::size_t kGoogleAnswerLimit = 65'536;
inline constexpr std::string_view kIdentityChanged = "La identidad ADC cambió. No se enviará historial de otra identidad.";
// The longest e-mail address a refusal names (the address's own limit).
inline constexpr std::size_t kAccountNameLimit = 254;

// A token request that failed: its text, and for a token of another account, that account's
// e-mail address as the user-info endpoint gave it (only a plain address: printable ASCII without
// spaces, at most 254 bytes; anything else is not named).
struct AdcFailure {
  AdcFailure(std::string failure_text, std::optional<std::string> account = std::nullopt)  // NOLINT: a text is a failure
      : text(std::move(failure_text)), other_account(std::move(account)) {}
  std::string text;
  std::optional<std::string> other_account;
};

// The access token, or the failure's text (the table of the credential steps: "ADC no
// disponible", "Inicia sesión una vez con gcloud auth application-default login", "ADC
// inválido", "R6 requiere ADC de usuario autorizado, sin claves de servicio.", "CLIENT_ERROR",
// "ADC incompleto", "No se pudo renovar ADC", the texts of read_google_auth_response, "ADC sin
// token", "No se pudo comprobar identidad ADC", "La identidad ADC cambió. No se enviará
// historial de otra identidad."). Blocks on file and network; safe from many threads at once.
std::expected<std::string, std::string> adc_access_token(CloudConnection& cloud);

// The same, its failure carrying the other account a token belongs to.
std::expected<std::string, AdcFailure> adc_access_token_checked(CloudConnection& cloud);

// Reads one answer of the token or user-info endpoint: a status outside 200–299 is refused
// without reading the body; the body is read up to 65,537 bytes and parsed as JSON.
using BodySource = std::function<common::http::BodyWait(std::size_t cap)>;
std::expected<nlohmann::json, std::string> read_google_auth_response(long status, const BodySource& read_body);

// The text value of `key` in the parsed credential object, or "ADC incompleto".
std::expected<std::string, std::string> adc_json_text_field(const nlohmann::json& credentials, std::string_view key);

}  // namespace kavro::vertex
