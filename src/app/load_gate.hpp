#pragma once
// LoadGate: the calls that wait for a state still being read as the program starts. The
// conversation store of years of history takes seconds to read; it is read on a thread of its own
// while the window and its page start, and the calls that need it are held here, in the order
// they came, until it is there. Nothing waits on a thread meanwhile: the main thread goes on
// drawing and answering every other call.
//
// Main thread only: held, opened and asked on the main thread, so it needs no lock. Opened once;
// a call held after that runs at once.
#include <functional>
#include <vector>

namespace kavro::app {

class LoadGate {
 public:
  // True until `open` ran.
  bool closed() const { return !opened_; }
  // Runs `call` once the gate is open: now when it is, else in order when it opens.
  void hold(std::function<void()> call);
  // Runs every held call in the order held; from then on `hold` runs its call at once.
  void open();

 private:
  bool opened_ = false;
  std::vector<std::function<void()>> held_;
};

}  // namespace kavro::app
