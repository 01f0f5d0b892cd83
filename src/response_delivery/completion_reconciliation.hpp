#pragma once
// The chat text that goes with an answer delivered as a document, and the sentences that tell
// the user what a turn left unfinished.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::response_delivery {

// The counts a test runner's output gives: how many tests ran and how many failed.
struct TestOutputSummary {
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> failed;
  friend bool operator==(const TestOutputSummary&, const TestOutputSummary&) = default;
};

// Reads the counts from a failed run's output: the sandbox's "KAVRO_CARGO_OBSERVED" report
// ("passed" and "failed", backslashes ignored), else a unittest summary ("Ran N", "failures=",
// "errors=") or a TAP summary ("# tests N", "# fail N").
TestOutputSummary test_output_summary(std::string_view output);

// The sentence for one outstanding-evidence item of a turn, or nothing when the item is to be
// left out (a dependent mission). "operación ID (CAPABILITY [TARGET]) sigue STATE[: DETAIL]"
// becomes "No pude leer TARGET: REASON." for a web read, else "`CAPABILITY` sobre `TARGET`
// falló: REASON." (without " sobre ..." when there is no target). An action that never ran
// (DENIED, REVOKED, EXPIRED) is told as what happened to it: "No leí TARGET: …." or
// "`CAPABILITY` sobre `TARGET` no se realizó: …." with "la rechazaste", "se retiró el permiso"
// or "la solicitud caducó". Any other item comes back with its first character in upper case.
std::optional<std::string> unfinished_action_notice(std::string_view item);

// The chat text for a delivered `document` of the turn `message`: the message's own content
// when it was already reconciled and fits the chat; otherwise the partial head, a summary (the
// chat synthesis, the short content, or the document's lead and its "## " headings) and the
// native checks drawn from the message's operations (test runs, dependency fetches, files read
// back, tool runs, audio mastering, media analyses).
std::string reconcile_completion(std::string_view document, const nlohmann::json& message);

}  // namespace kavro::response_delivery
