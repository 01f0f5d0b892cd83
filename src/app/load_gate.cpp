#include "app/load_gate.hpp"

#include <utility>

namespace kavro::app {

void LoadGate::hold(std::function<void()> call) {
  if (opened_) {
    call();
    return;
  }
  held_.push_back(std::move(call));
}

void LoadGate::open() {
  opened_ = true;
  // A held call may hold another one (a body that dispatches): it runs at once, the gate open.
  std::vector<std::function<void()>> waiting = std::exchange(held_, {});
  for (auto& call : waiting) call();
}

}  // namespace kavro::app
