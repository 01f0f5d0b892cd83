// The marker lines read back: which lines count, and the counts each profile observes.
#include <gtest/gtest.h>

#include "execution/observation_markers.hpp"

namespace kavro::execution {
namespace {

TEST(ObservationMarkersTest, ReadsPayloadsOnlyFromWholeMarkerLines) {
  EXPECT_EQ(collect_marker_payloads("KAVRO_CARGO_OBSERVED {}\r\n x KAVRO_CARGO_OBSERVED {}\nKAVRO_CARGO_OBSERVED\n"
                                    "KAVRO_CARGO_OBSERVED  [1]",
                                    marker::kCargoObserved),
            (std::vector<std::string>{"{}", " [1]"}));
  EXPECT_EQ(dependency_marker_payload("KAVRO_DEPENDENCIES_INSTALLED\nKAVRO_DEPENDENCIES_INSTALLED {\"a\": 1}\n"
                                      "KAVRO_DEPENDENCIES_INSTALLED {}\n"),
            "{\"a\": 1}");
  EXPECT_EQ(dependency_marker_payload("KAVRO_DEPENDENCIES_INSTALLED\n"), std::nullopt);
}

TEST(ObservationMarkersTest, ReadsTheLastSummaryCountAfterAPrefix) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> count;
  } cases[] = {
      {"Ran 5 tests in 0.1s\nOK\nRan 7 tests in 0.2s\n", 7},
      {"   Ran 3 tests\n", 3},
      {"Ran3 tests\n", std::nullopt},
      {"Ran +4 tests\nRan many tests\n", 4},
      {"nothing here\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(test_count_after_prefix(c.text, "Ran "), c.count) << c.text;
}

TEST(ObservationMarkersTest, CountsOnlyOneWellFormedPassingPayload) {
  const std::string pytest = R"(KAVRO_PYTEST_OBSERVED {"collected": 3, "passed": 3, "failures": 0, "exit_code": 0})";
  const std::string unittest = R"(KAVRO_UNITTEST_OBSERVED {"tests_run": 4, "failures": 0, "errors": 0, "exit_code": 0})";
  const std::string node = R"(KAVRO_NODE_TEST_OBSERVED {"tests": 6, "pass": 6, "fail": 0, "exit_code": 0})";
  const std::string cargo = R"(KAVRO_CARGO_OBSERVED {"passed": 3, "failed": 0, "ignored": 1, "suites": 1, "exit_code": 0})";
  const struct {
    const char* profile;
    std::string out;
    std::optional<std::uint64_t> count;
  } cases[] = {
      {"python_pytest", pytest + "\n", 3},
      {"python_pytest", pytest + "\n" + pytest + "\n", std::nullopt},
      {"python_pytest", R"(KAVRO_PYTEST_OBSERVED {"collected": 2, "passed": 3, "failures": 0, "exit_code": 0})", std::nullopt},
      {"python_pytest", R"(KAVRO_PYTEST_OBSERVED {"collected": 2, "passed": 1, "failures": 1, "exit_code": 0})", std::nullopt},
      {"python_test", unittest + "\n", 4},
      {"python_test", "Ran 4 tests\n", std::nullopt},
      {"python_test", unittest + "\n" + unittest, std::nullopt},
      {"python_test", R"(KAVRO_UNITTEST_OBSERVED {"tests_run": 4, "failures": 0, "errors": 1, "exit_code": 0})", std::nullopt},
      {"node_test", node + "\n# tests 9\n", 6},
      {"node_test", "# tests 9\n", std::nullopt},
      {"node_test", R"(KAVRO_NODE_TEST_OBSERVED {"tests": 6, "pass": 5, "fail": 1, "exit_code": 0})", std::nullopt},
      {"cargo_test", cargo, 3},
      {"cargo_test", cargo + "\n" + cargo, std::nullopt},
      {"cargo_test", R"(KAVRO_CARGO_OBSERVED {"passed": 4.0, "failed": 0, "ignored": 0, "suites": 1, "exit_code": 0})", std::nullopt},
      {"cargo_test", R"(KAVRO_CARGO_OBSERVED {"passed": 4, "failed": 1, "ignored": 0, "suites": 1, "exit_code": 0})", std::nullopt},
      {"python_script", unittest, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(observed_test_count(c.profile, c.out), c.count) << c.profile << ": " << c.out;
}

}  // namespace
}  // namespace kavro::execution
