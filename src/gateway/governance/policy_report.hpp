#pragma once
// The native governance report: what the desktop program can and cannot do natively, and on
// which written contract each capability rests. The same seven records for every workspace
// and call, completed with the provenance of their contracts from the compiled-in contract
// recovery document.
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::gateway {

// The evidence file named by a record whose contract was found in the recovery document.
inline constexpr std::string_view kContractEvidence = "desktop/evidence/CONTRACT-RECOVERY.json";
// The revision of a record whose contract the document does not hold.
inline constexpr std::string_view kDefaultSourceSha = "e47d6748f9652c3e87b265f48e23316a8463eeac";

// The seven capability records (keys in byte order). A record whose source contract equals an
// entry's name without its trailing ".md" takes that entry's "source_commit" as
// "source_sha" and gains "contract_sha256" and "contract_evidence"; the others keep the default
// revision and gain neither key.
nlohmann::json gateway_policy_report();
// The same over another recovery document (a document that is not JSON adds nothing).
nlohmann::json gateway_policy_report_from(std::string_view recovery_document);

}  // namespace kavro::gateway
