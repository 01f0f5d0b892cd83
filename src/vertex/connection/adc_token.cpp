/*
 * Turns the user's credential file into an access token for the configured account. Each call
 * reads the file again and takes its digest; a cached token made from the same bytes and not yet
 * expired is returned at once. Otherwise the refresh token is exchanged for an access token, the
 * account behind it is asked for and compared with the configured principal, and only then is the
 * token cached and returned. Both network answers pass through one reader that checks status,
 * completeness, size and JSON. Each step ends the call with its own text when it fails.
 */
#include "vertex/connection/adc_token.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/http/form_encoding.hpp"
#include "common/try.hpp"
#include "common/unique_fd.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::vertex {
namespace {

using common::http::WaitEnd;

constexpr char kCredentialFileName[] = "application_default_credentials.json";
// The `type` of an authorized-user credentials file, the only kind accepted (a service-account
// key file has another).
constexpr std::string_view kAuthorizedUserType = "authorized_user";

// Settings are tried in order and the first one present decides, so nothing is returned only when
// all three are unset.
std::optional<std::filesystem::path> credential_path(const AdcEnvironment& env) {
  if (env.google_application_credentials) return std::filesystem::path(*env.google_application_credentials);
  if (env.cloudsdk_config) return std::filesystem::path(*env.cloudsdk_config) / kCredentialFileName;
  if (env.home) return std::filesystem::path(*env.home) / ".config" / "gcloud" / kCredentialFileName;
  return std::nullopt;
}

// The two failures lead to different advice: unreadable asks the user to log in, while invalid
// says that what was found cannot be used.
enum class FileRead { ok, unreadable, invalid };

// At most one byte past the limit is read; pipes, devices and folders are never read from.
FileRead read_credential_file(const std::filesystem::path& path, std::string& bytes) {
  // Opening a pipe that has no writer would block without O_NONBLOCK, and O_NOCTTY keeps a
  // terminal device from becoming the process's controlling one. The kind of file is known only
  // after the open.
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return FileRead::unreadable;
  // The open descriptor is examined, not the path, so the file checked is the one read even if the
  // path is replaced meanwhile.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return FileRead::unreadable;
  if (!S_ISREG(info.st_mode)) return FileRead::invalid;
  // The extra byte tells a file of exactly 65,536 bytes, which is accepted, from a longer one:
  // 65,537 bytes filled means too large.
  bytes.assign(kAdcFileLimit + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // A read may return less than asked or be interrupted by a signal, so the loop goes on until
    // the end of the file or a full buffer.
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileRead::unreadable;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return filled > kAdcFileLimit ? FileRead::invalid : FileRead::ok;
}

std::optional<std::string> cached_token(CloudConnection& cloud, const std::string& digest) {
  auto lock = cloud.adc_cache().lock();
  if (lock.poisoned() || !lock->has_value()) return std::nullopt;
  const AdcCacheEntry& entry = **lock;
  // The digest ties the token to the file's exact bytes, so a new login or any other edit misses
  // the cache. A token counts as expired from the very millisecond of its expiry.
  if (entry.digest != digest || cloud.now_ms() >= entry.expires_ms) return std::nullopt;
  return entry.access_token;
}

// now + (expires_in − 300) s, saturating at the clock's end.
std::uint64_t expiry_ms(std::uint64_t now_ms, std::uint64_t expires_in) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The caller must pass more than 300, as cacheable_lifetime ensures; a smaller value would wrap
  // around. With 3,599 the result is now plus 3,299,000 ms.
  const std::uint64_t seconds = expires_in - 300;
  // Dividing the room left, instead of multiplying the seconds, keeps the test itself from
  // overflowing.
  if (seconds > (kMax - now_ms) / 1000) return kMax;
  return now_ms + seconds * 1000;
}

// The seconds of `expires_in` when it is an integer above 300.
std::optional<std::uint64_t> cacheable_lifetime(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto found = answer.find("expires_in");
  if (found == answer.end()) return std::nullopt;
  // The unsigned case comes first because is_number_integer is also true for unsigned values, and
  // the largest of those do not fit in the signed type read below.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    return value > 300 ? std::optional(value) : std::nullopt;
  }
  if (found->is_number_integer()) {
    const auto value = found->get<std::int64_t>();
    return value > 300 ? std::optional(static_cast<std::uint64_t>(value)) : std::nullopt;
  }
  return std::nullopt;
}

// The address the user-info answer names, when it is a plain one that may be shown.
std::optional<std::string> shown_account(const nlohmann::json& email) {
  if (!email.is_string()) return std::nullopt;
  const auto& text = email.get_ref<const std::string&>();
  if (text.empty() || text.size() > kAccountNameLimit) return std::nullopt;
  for (const char c : text) {
    // Bytes of 0x80 and above fail whether char is signed or not: as negatives they fall below the
    // space, as positives they lie above the tilde.
    if (c <= ' ' || c > '~') return std::nullopt;
  }
  return text;
}

}  // namespace

std::expected<nlohmann::json, std::string> read_google_auth_response(long status, const BodySource& read_body) {
  if (status < 200 || status > 299) {
    return std::unexpected(fmt::format(
        "Google rechazó autenticación (HTTP {}). Reconecta ADC con gcloud auth application-default login.", status));
  }
  // Asking for one byte more than the limit lets an answer of exactly the limit pass and a longer
  // one be recognised.
  common::http::BodyWait body = read_body(kGoogleAnswerLimit + 1);
  if (body.end != WaitEnd::end) return std::unexpected(std::string("Respuesta Google incompleta"));
  if (body.over_cap || body.bytes.size() > kGoogleAnswerLimit) {
    return std::unexpected(std::string("Respuesta Google demasiado grande"));
  }
  auto value = records::read_json_text_or_discarded(body.bytes);
  if (value.is_discarded()) return std::unexpected(std::string("Respuesta Google inválida"));
  return value;
}

std::expected<std::string, std::string> adc_json_text_field(const nlohmann::json& credentials, std::string_view key) {
  if (credentials.is_object()) {
    const auto found = credentials.find(key);
    if (found != credentials.end() && found->is_string()) return found->get<std::string>();
  }
  return std::unexpected(std::string("ADC incompleto"));
}

std::expected<std::string, std::string> adc_access_token(CloudConnection& cloud) {
  auto token = adc_access_token_checked(cloud);
  // Only the text is passed on; the name of the other account is dropped here.
  if (!token) return std::unexpected(std::move(token.error().text));
  return std::move(*token);
}

std::expected<std::string, AdcFailure> adc_access_token_checked(CloudConnection& cloud) {
  const auto path = credential_path(cloud.adc_environment());
  // Plain strings turn into AdcFailure through its implicit constructor, which leaves the other
  // account empty.
  if (!path) return std::unexpected(std::string("ADC no disponible"));

  std::string bytes;
  switch (read_credential_file(*path, bytes)) {
    case FileRead::unreadable:
      return std::unexpected(std::string("Inicia sesión una vez con gcloud auth application-default login"));
    case FileRead::invalid:
      return std::unexpected(std::string("ADC inválido"));
    case FileRead::ok:
      break;
  }
  const std::string digest = common::sha256_hex(bytes);
  // A hit skips the parsing and both requests. Entries are stored only at the end of this
  // function, after the identity check.
  if (auto token = cached_token(cloud, digest)) return std::move(*token);

  const auto credentials = records::read_json_text_or_discarded(bytes);
  if (credentials.is_discarded()) return std::unexpected(std::string("ADC inválido"));
  const auto type = credentials.is_object() ? credentials.find("type") : credentials.end();
  // The object test is repeated first so that the iterator is looked into only when it came from a
  // real lookup.
  if (!credentials.is_object() || type == credentials.end() || !type->is_string() || *type != kAuthorizedUserType) {
    return std::unexpected(std::string("R6 requiere ADC de usuario autorizado, sin claves de servicio."));
  }
  auto client = KAVRO_TRY(cloud.adc_client());
  auto client_id = KAVRO_TRY(adc_json_text_field(credentials, "client_id"));
  auto client_secret = KAVRO_TRY(adc_json_text_field(credentials, "client_secret"));
  auto refresh_token = KAVRO_TRY(adc_json_text_field(credentials, "refresh_token"));

  const std::pair<std::string_view, std::string_view> form[] = {{"grant_type", "refresh_token"},
                                                                {"client_id", client_id},
                                                                {"client_secret", client_secret},
                                                                {"refresh_token", refresh_token}};
  common::http::Request token_request;
  token_request.method = "POST";
  token_request.url = std::string(kOAuthTokenUrl);
  token_request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  token_request.body = common::http::form_urlencode(form);
  common::http::Exchange token_call = client->start(std::move(token_request));
  common::http::HeadWait token_head = token_call.wait_head();
  if (token_head.end != WaitEnd::ready) return std::unexpected(std::string("No se pudo renovar ADC"));
  auto token_answer = KAVRO_TRY(read_google_auth_response(token_head.head.status,
                                                          [&](std::size_t cap) { return token_call.read_body(cap); }));
  const auto token_value = token_answer.is_object() ? token_answer.find("access_token") : token_answer.end();
  if (!token_answer.is_object() || token_value == token_answer.end() || !token_value->is_string()) {
    return std::unexpected(std::string("ADC sin token"));
  }
  std::string token = token_value->get<std::string>();

  common::http::Request identity_request;
  identity_request.url = std::string(kUserInfoUrl);
  identity_request.headers = {{"Authorization", "Bearer " + token}};
  // The new token itself is used to ask whose it is, before it is stored or handed out.
  common::http::Exchange identity_call = client->start(std::move(identity_request));
  common::http::HeadWait identity_head = identity_call.wait_head();
  if (identity_head.end != WaitEnd::ready) return std::unexpected(std::string("No se pudo comprobar identidad ADC"));
  auto identity = KAVRO_TRY(read_google_auth_response(identity_head.head.status,
                                                      [&](std::size_t cap) { return identity_call.read_body(cap); }));
  const auto email = identity.is_object() ? identity.find("email") : identity.end();
  // The address must equal the principal byte for byte, case included. A missing or non-text
  // address is refused with the same words as a different one.
  if (!identity.is_object() || email == identity.end() || !email->is_string() ||
      email->get_ref<const std::string&>() != cloud.identity().principal) {
    return std::unexpected(AdcFailure(std::string(kIdentityChanged), email == identity.end() ? std::nullopt : shown_account(*email)));
  }

  // A token with no usable lifetime, or with 300 seconds or less, is still returned but not kept,
  // so the next call renews again. A poisoned lock likewise only skips the storing. No lock is
  // held during the requests, so threads that miss together may each renew, and the last to finish
  // leaves its entry.
  if (const auto lifetime = cacheable_lifetime(token_answer)) {
    auto lock = cloud.adc_cache().lock();
    if (!lock.poisoned()) *lock = AdcCacheEntry{digest, token, expiry_ms(cloud.now_ms(), *lifetime)};
  }
  return token;
}

}  // namespace kavro::vertex
