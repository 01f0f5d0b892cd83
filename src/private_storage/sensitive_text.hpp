#pragma once
// Screening of text for secret-like content before it is written, shown, exported, handed to
// a model or dispatched.
#include <cstddef>
#include <string_view>

namespace kavro::private_storage {

// Texts longer than this many bytes are sensitive without being scanned.
inline constexpr std::size_t kSensitiveTextMaxBytes = 262'144;

// The wider detector: true when the Unicode lower-case form of `text` contains one of fifteen
// markers as a plain substring: the start of any PEM block, the OpenAI project key prefix,
// the GitHub classic and fine-grained token prefixes, the AWS access key prefix ("akia", so
// ordinary words holding those letters count too), "private_key", "api_key=", "api_key\":",
// "password=", "authorization: bearer", "client_secret", "refresh_token", "access_token",
// "password\"" and "api_key\"". Linear in the length of the text; one lower-cased copy.
bool contains_secret_like_text_extended(std::string_view text);

// True when `text` is longer than 262,144 bytes, or when the extended or the basic detector
// finds a marker in it.
bool text_is_sensitive(std::string_view text);

}  // namespace kavro::private_storage
