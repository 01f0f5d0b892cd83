#pragma once
// Poisons a poison-aware state (common::Guarded and the states built on it): a holder of its
// lock leaves by an exception, so the next holder finds it poisoned.
#include <stdexcept>

namespace kavro::testing {

template <typename State>
void poison(State& state) {
  try {
    auto lock = state.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace kavro::testing
