#pragma once
// The fake container engine of these tests: fake_docker.py installed as "docker" in a folder of
// its own, with its answers and the record of its calls beside it.
#include "support/temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kavro::testing {

inline constexpr const char* kPinnedImage =
    "kavro/sandbox@sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class FakeEngine {
 public:
  FakeEngine() {
    std::filesystem::copy_file(KAVRO_FAKE_DOCKER, client());
    std::filesystem::permissions(client(), std::filesystem::perms::owner_all);
    answers_ = {{"inspect", {{"stdout", "linux\n"}, {"exit", 0}}},
                {"run", {{"mode", "real"}}},
                {"rm", {{"stderr", "Error response from daemon: No such container: x\n"}, {"exit", 1}}},
                {"root_script", KAVRO_THROWAWAY_ROOT}};
    save();
  }

  std::filesystem::path client() const { return folder_.path() / "docker"; }
  std::filesystem::path folder() const { return folder_.path(); }
  // Its folder first, then this process's PATH.
  std::string path_variable() const {
    const char* inherited = std::getenv("PATH");
    return folder_.path().string() + ":" + (inherited ? inherited : "/usr/bin:/bin");
  }
  // Sets the answer of one command ("inspect", "run", "rm").
  void answer(const std::string& command, nlohmann::json value) {
    answers_[command] = std::move(value);
    save();
  }
  // The calls recorded so far; a call whose line is still being written (no newline yet) is not
  // one of them.
  std::vector<nlohmann::json> calls() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(folder_.path() / "calls.jsonl");
    for (std::string line; std::getline(in, line) && !in.eof();) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

 private:
  void save() const { std::ofstream(folder_.path() / "answers.json") << answers_.dump(); }
  TempDir folder_;
  nlohmann::json answers_;
};

}  // namespace kavro::testing
