#pragma once
// The contract recovery document's JSON text, compiled in from contract_recovery.json: the
// provenance (source commit and digests) of the written contracts the native capabilities
// rest on.
#include <string_view>

namespace kavro::gateway {

std::string_view contract_recovery_text();

}  // namespace kavro::gateway
