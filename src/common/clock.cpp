/*
 * Reads the system clock as an unsigned count of whole milliseconds.
 */
#include "common/clock.hpp"

#include <chrono>

namespace kavro::common {

std::uint64_t unix_time_ms_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // Cast without the clamp, -1 would become 18446744073709551615.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace kavro::common
