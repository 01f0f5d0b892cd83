// kavro_storage_lock_holder PROFILE   opens the private storage under PROFILE, prints
//                                     "ok ROOT" or "error CODE", and when it opened the
//                                     storage holds it until its standard input ends.
// kavro_storage_lock_holder --idle    prints "idle" and waits for its standard input to end.
#include "private_storage/private_storage.hpp"

#include <unistd.h>

#include <cstdio>
#include <string_view>

namespace {

void wait_for_end_of_input() {
  char buffer[64];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (std::string_view(argv[1]) == "--idle") {
    std::printf("idle\n");
    std::fflush(stdout);
    wait_for_end_of_input();
    return 0;
  }
  kavro::common::ProfileEnvironment env;
  env.home = argv[1];
  auto storage = kavro::private_storage::private_root_from_user_profile(
      std::filesystem::path(argv[1]) / ".local/share/app/private-r8", env);
  if (!storage) {
    std::printf("error %s\n", storage.error().c_str());
    std::fflush(stdout);
    return 1;
  }
  std::printf("ok %s\n", storage->root.c_str());
  std::fflush(stdout);
  wait_for_end_of_input();
  return 0;
}
