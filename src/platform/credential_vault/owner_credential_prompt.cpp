/*
 * Turns a provider and locale into a dialog request, hands it to the caller's prompt, and passes
 * what comes back through checks where the first failure decides the error code. The typed key
 * stays in one OwnerKey throughout: success moves it to the caller, and a rejection destroys it,
 * which wipes its buffer.
 */
#include "platform/credential_vault/owner_credential_prompt.hpp"

#include "common/fail.hpp"
#include "dialog_texts/native_ui_text.hpp"
#include "platform/credential_vault/credential_vault.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kavro::platform {
namespace {

// What the system dialog's password buffer holds: 256 UTF-16 code units and a terminator.
constexpr std::size_t kPasswordBufferUnits = 256;

using common::fail;

}  // namespace

bool owner_key_format_ok(std::string_view key) {
  if (key.size() < kOwnerKeyMinBytes || key.size() > kOwnerKeyMaxBytes) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.data());
  const auto length = static_cast<std::int32_t>(key.size());
  std::int32_t at = 0;
  while (at < length) {
    UChar32 c = 0;
    // U8_NEXT moves `at` past what it read and makes `c` negative for an ill-formed sequence, so
    // the loop ends on malformed input too.
    U8_NEXT(bytes, at, length, c);
    if (c < 0 || u_isUWhiteSpace(c)) return false;
  }
  return true;
}

std::expected<OwnerKey, std::string> prompt_owner_credential(std::string_view provider,
                                                             std::optional<std::string_view> locale,
                                                             const PasswordPrompt& prompt) {
  PasswordPromptRequest request{
      .title = dialog_texts::native_ui_text(locale, "keyTitle"),
      .message = dialog_texts::native_ui_text(locale, "key", {{"provider", provider}}),
      .target = dialog_texts::dialog_safe_value("KAVRO-R4-" + std::string(provider)),
      .user_name = dialog_texts::dialog_safe_value(provider),
      .locale = locale ? std::optional<std::string>(*locale) : std::nullopt,
  };
  // An empty std::function counts as a cancelled dialog; calling it would throw.
  std::optional<OwnerKey> typed = prompt ? prompt(request) : std::nullopt;
  if (!typed) return fail("CREDENTIAL_ENTRY_CANCELLED_OR_FAILED");

  // Count UTF-16 code units as the system dialog would hold them; a byte that is not UTF-8
  // counts as one unit.
  const std::string_view key = typed->view();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.data());
  const auto length = static_cast<std::int32_t>(key.size());
  std::size_t units = 0;
  bool encoded = true;
  std::int32_t at = 0;
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) encoded = false;
    // Characters above U+FFFF need a surrogate pair: 129 of them make 258 units and fail as too
    // long, while 128 make 256, pass here, and are refused by the format check for their 512
    // bytes.
    units += c > 0xFFFF ? 2 : 1;
  }
  // Length is judged before encoding, so input that is both too long and malformed reports
  // CREDENTIAL_LENGTH.
  if (units > kPasswordBufferUnits) return fail("CREDENTIAL_LENGTH");
  if (!encoded) return fail("CREDENTIAL_ENCODING");
  if (!owner_key_format_ok(key)) return fail("INVALID_CREDENTIAL_FORMAT");
  return std::move(*typed);
}

}  // namespace kavro::platform
