#pragma once
// Runtime folders holding scripted workers (a manifest written by the test, compiled-in copy
// included) for the runs a real worker cannot show on demand: time-outs, floods, cancels and bad
// receipts; and a clock that runs on by itself.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/digest.hpp"
#include "common/wait_clock.hpp"
#include "pdf_fixtures.hpp"
#include "pdf_processing/pdf_runtime.hpp"
#include "support/temp_dir.hpp"

namespace kavro::testing {

// A manifest in the runtime's form (two-space indentation, CRLF line ends) listing `files`.
inline std::string manifest_for(const std::map<std::string, std::string>& files, const std::string& python,
                                const nlohmann::ordered_json& dependencies) {
  nlohmann::ordered_json listed = nlohmann::ordered_json::array();
  std::uint64_t total = 0;
  for (const auto& [path, bytes] : files) {
    listed.push_back({{"path", path}, {"sha256", common::sha256_hex(bytes)}, {"bytes", bytes.size()}});
    total += bytes.size();
  }
  const nlohmann::ordered_json manifest{{"schema", 1},
                                        {"status", "PRIVATE_RUNTIME_INSTALLED"},
                                        {"classification", "CONTENT_PINNING_NOT_FORMAL_CERTIFICATION"},
                                        {"python", python},
                                        {"dependencies", dependencies},
                                        {"files", listed},
                                        {"total_bytes", total}};
  std::string text;
  for (char c : manifest.dump(2) + "\n") {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

// The identity every scripted worker reports, and the lines that start each of them: `REQUEST`
// holds the parsed request and reply(...) writes a receipt and exits.
inline constexpr const char* kScriptedPython = "3.11-scripted";
inline const nlohmann::ordered_json& scripted_dependencies() {
  static const nlohmann::ordered_json dependencies{{"pypdf", "scripted"}, {"reportlab", "scripted"}};
  return dependencies;
}
inline std::string scripted_worker(const std::string& body) {
  return R"(import json, os, sys, time
RUNTIME = {"python": "3.11-scripted", "dependencies": {"pypdf": "scripted", "reportlab": "scripted"}}
RAW = sys.stdin.buffer.read()
REQUEST = json.loads(RAW) if RAW else None
def reply(result=None, ok=True, error=None, code=0, runtime=RUNTIME):
    receipt = {"ok": ok}
    if result is not None: receipt["result"] = result
    if error is not None: receipt["error"] = error
    if runtime is not None: receipt["runtime"] = runtime
    sys.stdout.write(json.dumps(receipt))
    sys.stdout.flush()
    sys.exit(code)
)" + body + "\n";
}

// A runtime folder beside a pretend executable folder, with its manifest as compiled-in copy.
class RuntimeFolder {
 public:
  // `files` maps paths below runtime/pdf to their bytes; worker.py among them is what runs. The
  // manifest names the scripted identity.
  explicit RuntimeFolder(std::map<std::string, std::string> files) : files_(std::move(files)) {
    manifest_ = manifest_for(files_, kScriptedPython, scripted_dependencies());
    write_all();
  }
  // The same with a manifest text of the test's own (on disk and compiled in).
  struct Manifest {
    std::string text;
  };
  RuntimeFolder(std::map<std::string, std::string> files, Manifest manifest)
      : files_(std::move(files)), manifest_(std::move(manifest.text)) {
    write_all();
  }

  std::filesystem::path root() const { return folder_.path() / "runtime" / "pdf"; }
  std::filesystem::path executable_folder() const { return folder_.path(); }
  const std::string& manifest() const { return manifest_; }
  pdf_processing::PdfRuntime runtime(common::WaitClock* clock = nullptr) const {
    return pdf_processing::PdfRuntime{folder_.path(), manifest_, kPython, clock};
  }

 private:
  void write_all() {
    std::filesystem::create_directories(root());
    for (const auto& [path, bytes] : files_) {
      std::filesystem::create_directories((root() / path).parent_path());
      write_file(root() / path, bytes);
    }
    write_file(root() / "manifest.json", manifest_);
  }

  TempDir folder_;
  std::map<std::string, std::string> files_;
  std::string manifest_;
};

// A clock that moves on by `step` every time it is read, so a run's limits pass after a few
// looks at it, however fast the machine is.
class TickingClock final : public common::WaitClock {
 public:
  explicit TickingClock(std::chrono::milliseconds step) : step_(step) {}
  TimePoint now() override {
    now_ += step_;
    return now_;
  }
  void sleep_for(std::chrono::milliseconds duration) override { now_ += duration; }

 private:
  std::chrono::milliseconds step_;
  TimePoint now_{};
};

}  // namespace kavro::testing
