#pragma once
// Runs the real command host (build/kavro-host) as a child process: feeds it request lines and
// collects its output lines, with a byte cap and a time limit.
#include "support/temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavro::testing {

struct HostRun {
  int exit_code = -1;
  bool timed_out = false;
  std::vector<nlohmann::json> lines;  // every output line, parsed

  // The answer line of request `id` (with "ok" or "error"), if any.
  std::optional<nlohmann::json> answer(const std::string& id) const;
  // The messages of channel `name`, in output order.
  std::vector<nlohmann::json> channel(const std::string& name) const;
};

// The host's output as it wrote it, for callers that read the text themselves.
struct HostOutput {
  int exit_code = -1;
  bool timed_out = false;
  std::string text;
};

struct HostOptions {
  std::filesystem::path home;                     // HOME of the host (empty: HOME unset)
  std::map<std::string, std::string> environment;  // extra variables (KAVRO_TEST_SEAMS, …)
  std::chrono::milliseconds time_limit{60000};
  std::filesystem::path program{};                 // the host to run (empty: build/kavro-host)
};

// One request line: {"id", "cmd", "args"}.
nlohmann::json host_request(std::string id, std::string command, nlohmann::json args = nlohmann::json::object());

HostRun run_host(const std::vector<nlohmann::json>& requests, const HostOptions& options);
// The same with the input lines given as text, for lines that no JSON value of the test's own
// should hold (too deep to build or print here).
HostRun run_host_lines(const std::vector<std::string>& lines, const HostOptions& options);
// The same with the whole input given as one text (lines ending in newlines), returning the output
// unparsed.
HostOutput run_host_text(const std::string& input, const HostOptions& options);

// The command host as a running child driven one request at a time: each call waits for its
// answer before the next request is written, for tests whose calls depend on the ones before
// (a listing after the task that opened the folder). Output is capped as in run_host; a call
// that gets no answer within the time limit throws, and the host's process group is killed.
class HostSession {
 public:
  explicit HostSession(const HostOptions& options);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Writes `request` (which must carry an "id") and returns its answer line.
  nlohmann::json call(const nlohmann::json& request);
  // The same, returning the answer line's text as the host wrote it (keys in its order).
  std::string call_text(const nlohmann::json& request);
  // Writes `request` without waiting; returns the number of lines read so far.
  std::size_t send(const nlohmann::json& request);
  // Reads until a line from index `from` on satisfies `wanted`, and returns it.
  nlohmann::json wait_line(const std::function<bool(const nlohmann::json&)>& wanted, std::size_t from = 0);
  // Ends the input and waits for the host to exit; its exit code (-1 when it was killed).
  int finish();
  // Kills the host (SIGKILL to its process group) where it stands, and reaps it.
  void kill_now();
  // Every line read so far, parsed.
  const std::vector<nlohmann::json>& lines() const { return lines_; }
  // The host's process id, while it runs.
  int pid() const { return pid_; }

 private:
  bool read_more(std::chrono::steady_clock::time_point deadline);
  std::size_t wait_index(const std::function<bool(const nlohmann::json&)>& wanted, std::size_t from);
  std::size_t answer_index(const nlohmann::json& request);
  HostOptions options_;
  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  std::size_t read_bytes_ = 0;
  bool ended_ = false;  // the host closed its output
  std::vector<nlohmann::json> lines_;
  std::vector<std::string> texts_;  // the same lines as written
  std::optional<int> exit_code_;
};

std::filesystem::path host_binary();

}  // namespace kavro::testing
