#pragma once
// The action one model call becomes, for tests that start from calls; a call that does not read
// fails the test.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "computer/computer_action.hpp"

namespace kavro::computer {

inline ComputerAction called(const std::string& name, const nlohmann::json& args) {
  auto action = action_from_call(name, args);
  EXPECT_TRUE(action.has_value()) << name;
  return action.value_or(ComputerAction{});
}

}  // namespace kavro::computer
