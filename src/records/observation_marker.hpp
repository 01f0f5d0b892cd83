#pragma once
// The words that begin the marker lines the sandbox scripts print, read back by the runs and by
// the reconciliation of a finished answer.
#include <string_view>

namespace kavro::records::marker {

inline constexpr std::string_view kDependenciesInstalled = "KAVRO_DEPENDENCIES_INSTALLED";
inline constexpr std::string_view kIsolatedDispatch = "KAVRO_ISOLATED_DISPATCH";
inline constexpr std::string_view kMcpObserved = "KAVRO_MCP_OBSERVED";
inline constexpr std::string_view kPytestObserved = "KAVRO_PYTEST_OBSERVED";
inline constexpr std::string_view kCargoObserved = "KAVRO_CARGO_OBSERVED";
// The runner's own reading of unittest's result object and of node's test events; the
// summaries the test runners print ("Ran N", "# tests N") can be printed by the tests too.
inline constexpr std::string_view kUnittestObserved = "KAVRO_UNITTEST_OBSERVED";
inline constexpr std::string_view kNodeTestObserved = "KAVRO_NODE_TEST_OBSERVED";
inline constexpr std::string_view kTimeout = "KAVRO_TIMEOUT";
inline constexpr std::string_view kIsolatedTimeout = "KAVRO_ISOLATED_TIMEOUT";

}  // namespace kavro::records::marker
