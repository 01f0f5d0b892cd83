#pragma once
// The `status` of a message of a chat in the conversation store (the turn record of an
// answer carries its `verification` instead, turn_verification.hpp).
#include <string_view>

namespace kavro::records::message_status {

inline constexpr std::string_view kSending = "SENDING";    // a user message whose turn is being prepared
inline constexpr std::string_view kComplete = "COMPLETE";  // a user message whose turn was prepared
// A user message whose turn could not be prepared; it is not sent again by itself.
inline constexpr std::string_view kErrorNoAutoRetry = "ERROR_NO_AUTO_RETRY";
// A message left SENDING when the program stopped; it is not sent again by itself.
inline constexpr std::string_view kInterruptedNoAutoRetry = "INTERRUPTED_NO_AUTO_RETRY";
// A message copied into a continued chat; it grants nothing there.
inline constexpr std::string_view kCopiedContextNoAuthority = "COPIED_CONTEXT_NO_AUTHORITY";

}  // namespace kavro::records::message_status
