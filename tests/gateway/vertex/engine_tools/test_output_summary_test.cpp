// Counts read from a failed sandboxed run's output, whichever runner wrote it.
#include "gateway/vertex/engine_tools/test_output_summary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavro::vertex {
namespace {

TEST(TestOutputSummary, ReadsTheSandboxReportUnittestAndTap) {
  struct Case {
    std::string output;
    TestOutputSummary summary;
  };
  const std::vector<Case> cases = {
      {R"(build ok KAVRO_CARGO_OBSERVED {"passed":3,"failed":1,"ignored":0})", {4, 1}},
      {R"(KAVRO_CARGO_OBSERVED {\"passed\": 3, \"failed\": 1})", {4, 1}},
      // Only `passed` in the report: the whole text is read as a unittest summary.
      {"Ran 5 tests\nFAILED (failures=1)\nKAVRO_CARGO_OBSERVED {\"passed\":3}", {5, 1}},
      {"Ran 5 tests in 0.1s\nFAILED (errors=2)", {5, 2}},
      {"Ran 5 tests in 0.1s\nFAILED (failures=1, errors=2)", {5, 3}},
      {"Ran 5 tests in 0.1s\nOK", {5, std::nullopt}},
      {"Ran some tests\n# tests 7\n# fail 2", {7, 2}},
      {"# fail 3", {std::nullopt, 3}},
      {"Ran \u00a0 12 tests", {12, std::nullopt}},
      // A count beyond 64 bits is absent, so the next label is read.
      {"Ran 18446744073709551616 tests\n# tests 4", {4, std::nullopt}},
      {"Ran 18446744073709551615 tests", {18'446'744'073'709'551'615u, std::nullopt}},
      {"", {std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(test_output_summary(c.output), c.summary) << c.output;
}

}  // namespace
}  // namespace kavro::vertex
