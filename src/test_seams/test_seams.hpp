#pragma once
// Test seams of the command host and the end-to-end build, read from the environment variable
// KAVRO_TEST_SEAMS (a JSON object; every key optional). Never linked into the product.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavro::app {
class CommandBodies;
}

namespace kavro::test_seams {

// A scripted answer for a command whose body is not built: the messages go out on the call's
// first channel argument, in order, then the call answers `ok` or `error`.
struct ScriptedBody {
  std::vector<std::string> messages;  // JSON texts
  std::optional<std::string> ok;      // JSON text
  std::optional<std::string> error;
};

struct TestSeams {
  std::map<std::string, std::string> hosts;  // host name (or host:port) → http://127.0.0.1:PORT
  std::vector<std::string> dialogs;          // scripted answers of native dialogs, in order
  std::vector<std::string> pick;             // scripted picker choices, in order
  std::optional<std::uint64_t> now_ms;       // pinned wall clock
  bool memory_vault = false;
  std::map<std::string, ScriptedBody> bodies;
};

// Parses the seams text; an absent or empty text gives no seams. The error describes the first
// key that does not fit.
std::expected<TestSeams, std::string> parse_test_seams(const char* text);
std::expected<TestSeams, std::string> test_seams_from_environment();

// Registers the scripted bodies; refused for unknown commands and for built ones.
std::expected<void, std::string> install_scripted_bodies(const TestSeams& seams, app::CommandBodies& bodies);

}  // namespace kavro::test_seams
