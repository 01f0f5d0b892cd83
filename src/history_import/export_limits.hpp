#pragma once
// The sizes an export is read within.
#include <cstdint>

namespace kavro::history_import {

// A file picked (ZIP or JSON) and the conversations' JSON text a ZIP expands to: 1 GiB.
inline constexpr std::uint64_t kMaxExportBytes = 1ull << 30;
// One conversation's JSON text: 256 MiB.
inline constexpr std::uint64_t kMaxConversationBytes = 256ull << 20;
// An entry that expands more than this many times its stored size is refused, once past 16 MiB
// (text like a chat export expands 5 to 20 times; a crafted bomb a thousand).
inline constexpr std::uint64_t kMaxExpansion = 250;
inline constexpr std::uint64_t kExpansionCheckedFrom = 16ull << 20;

}  // namespace kavro::history_import
