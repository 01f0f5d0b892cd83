#pragma once
// The stop flag that a caller shares with the work it starts: one shared atomic, true once the
// work is to stop. Every holder sees the same value; the work only reads it.
#include <atomic>
#include <memory>

namespace kavro::common {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// A new flag, not set.
inline CancelFlag make_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }

// Whether the work is to stop; a missing flag never stops it.
inline bool cancelled(const CancelFlag& cancel) { return cancel && cancel->load(); }

}  // namespace kavro::common
