#pragma once
// A private folder named as the program names it, in a temporary folder, with a pinned clock.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "flow_control/pinned_clock.hpp"
#include "support/temp_dir.hpp"

namespace kavro::user_skills::testing {

using nlohmann::json;

class SkillFolder : public ::testing::Test {
 protected:
  SkillFolder() { std::filesystem::create_directories(root()); }
  std::filesystem::path root() const { return temp_.path() / "private-r8"; }
  std::filesystem::path folder() const { return root() / "skills-user"; }
  static json skill(std::string name, std::string instructions = std::string(40, 'i')) {
    return json{{"name", std::move(name)},
                {"description", "Describe algo"},
                {"when_to_use", "Cuando haga falta"},
                {"instructions", std::move(instructions)}};
  }

  kavro::testing::TempDir temp_;
  flow_control::PinnedClock clock_{1'760'000'000'000};
};

}  // namespace kavro::user_skills::testing
