#pragma once
// What a refusing answer's status means to a caller of a cloud or provider service. Every area
// that turns a status into its own text or code decides on these kinds, from its own table, so
// which statuses count as which refusal is said here once.
#include <cstdint>

namespace kavro::common::http {

enum class StatusRefusal : std::uint8_t {
  BadRequest,          // 400: the request as sent was refused
  CredentialRejected,  // 401
  Forbidden,           // 403
  NotFound,            // 404: the model or resource is not there
  RateLimited,         // 429
  Unavailable,         // 502, 503: the service is down for now
  Other,               // any other status
};

StatusRefusal status_refusal(long status);

}  // namespace kavro::common::http
