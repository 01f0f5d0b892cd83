#pragma once
// Leaves a Guarded value poisoned, as a holder that failed while holding its lock would.
#include <stdexcept>

#include "common/guarded.hpp"

namespace kavro::testing {

template <typename T>
void poison(common::Guarded<T>& guarded) {
  try {
    auto held = guarded.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace kavro::testing
