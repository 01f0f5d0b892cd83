#pragma once
// Where values stand inside the stored agent journal (agent-r7.json): the number of arrays and
// objects around each kind of record or value in that one text. The journal is read back with
// a nesting budget of 127 levels, so a value taken in from outside (a condition's `equals`, a
// control event, an operation's result, an event) must fit in what is left at its place, or
// the next start could not read the journal at all. Readers of values that end up in the
// journal take these as their enclosing levels, and journal_value_fits checks a value against
// them.
#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavro::agent {
namespace journal_levels {

inline constexpr int kOperation = 2;        // the journal object, its `operations` array
inline constexpr int kOperationResult = 3;  // ... the operation object
inline constexpr int kEvent = 2;            // the journal object, its `events` array
inline constexpr int kMission = 2;          // the journal object, its `missions` array
inline constexpr int kStep = 4;             // ... the mission object, its `steps` array
inline constexpr int kControl = 4;          // ... the mission object, its `controls` array
inline constexpr int kControlEvent = 4;     // ... the mission object, its `control_events` array
inline constexpr int kCondition = 5;        // ... the control object
inline constexpr int kRetryPolicy = 5;      // ... the control object
inline constexpr int kBinding = 6;          // ... the control object, its `bindings` array
inline constexpr int kConditionEquals = 6;  // ... the control object, the condition object

}  // namespace journal_levels

// Whether `value`, standing inside `levels_around` arrays and objects of the journal (one of
// journal_levels), leaves the journal readable: succeeds, or fails with "recursion limit
// exceeded". The owner of the journal checks every value it takes in from outside (events,
// operation results, control events) with it before storing it.
std::expected<void, std::string> journal_value_fits(const nlohmann::json& value, int levels_around);

}  // namespace kavro::agent
