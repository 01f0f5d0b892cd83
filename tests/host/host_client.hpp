#pragma once
// Runs the real command host (build/kavro-host) as a child process: feeds it request lines and
// collects its output lines, with a byte cap and a time limit.
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavro::testing {

// A private temporary folder (mkdtemp) removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct HostRun {
  int exit_code = -1;
  bool timed_out = false;
  std::vector<nlohmann::json> lines;  // every output line, parsed

  // The answer line of request `id` (with "ok" or "error"), if any.
  std::optional<nlohmann::json> answer(const std::string& id) const;
  // The messages of channel `name`, in output order.
  std::vector<nlohmann::json> channel(const std::string& name) const;
};

struct HostOptions {
  std::filesystem::path home;                     // HOME of the host (empty: HOME unset)
  std::map<std::string, std::string> environment;  // extra variables (KAVRO_TEST_SEAMS, …)
  std::chrono::milliseconds time_limit{60000};
};

HostRun run_host(const std::vector<nlohmann::json>& requests, const HostOptions& options);

std::filesystem::path host_binary();

}  // namespace kavro::testing
