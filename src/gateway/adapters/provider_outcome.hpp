#pragma once
// The outcome codes of a provider call that the failed HTTP statuses become
// (provider_http_status_class); provider_stream.hpp lists the stream reader's other codes.
#include <string_view>

namespace kavro::gateway::provider_outcome {

inline constexpr std::string_view kAuthenticationRejected = "AUTHENTICATION_REJECTED";       // 401, 403
inline constexpr std::string_view kModelUnavailable = "MODEL_UNAVAILABLE";                   // 404, or no such model
inline constexpr std::string_view kRateLimit = "RATE_LIMIT";                                 // 429
inline constexpr std::string_view kTemporaryProviderFailure = "TEMPORARY_PROVIDER_FAILURE";  // 502, 503
inline constexpr std::string_view kProviderHttpError = "PROVIDER_HTTP_ERROR";                // every other status

}  // namespace kavro::gateway::provider_outcome
