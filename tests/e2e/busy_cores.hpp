#pragma once
// A busy machine for the length of a window test: one process per core spinning without pause, as
// beside a long build, so the program's frames, scripts and answers come late as they do there.
#include <sys/types.h>

#include <cstddef>
#include <vector>

namespace kavro::testing {

class BusyCores {
 public:
  // Starts one spinning child per core; each one dies with this process too.
  BusyCores();
  // Stops and reaps every child.
  ~BusyCores();
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

  std::size_t count() const { return children_.size(); }

 private:
  std::vector<pid_t> children_;
};

}  // namespace kavro::testing
