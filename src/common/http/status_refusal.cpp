/*
 * Maps a status to its refusal kind through one stateless switch.
 */
#include "common/http/status_refusal.hpp"

namespace kavro::common::http {

StatusRefusal status_refusal(long status) {
  switch (status) {
    case 400: return StatusRefusal::BadRequest;
    case 401: return StatusRefusal::CredentialRejected;
    case 403: return StatusRefusal::Forbidden;
    case 404: return StatusRefusal::NotFound;
    case 429: return StatusRefusal::RateLimited;
    case 502:
    case 503: return StatusRefusal::Unavailable;
    // Successes land here as well: 200 gives Other, just as 500 and 504 do.
    default: return StatusRefusal::Other;
  }
}

}  // namespace kavro::common::http
