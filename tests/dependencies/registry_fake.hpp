#pragma once
// The package registries of the dependency tests: one loopback server standing for the crates
// download host, the npm registry, the package index and its file host (the test build's host
// map sends all four here), serving archives made by make_archive.py and JSON metadata, and
// recording every request.
#include <memory>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/child_process.hpp"
#include "peers/scripted_peer.hpp"

namespace kavro::testing {

struct Archive {
  std::string bytes;
  std::string sha256;     // hex
  std::string integrity;  // "sha512-" and Base64, as an npm lock gives it
};

// One archive (`kind` "tgz" or "zip") holding `members`.
inline Archive make_archive(const std::string& kind, const nlohmann::json& members) {
  common::ChildSpec spec;
  spec.program = "/usr/bin/python3";
  spec.args = {"-I", KAVRO_MAKE_ARCHIVE};
  spec.stdin_bytes = nlohmann::json{{"kind", kind}, {"members", members}}.dump();
  spec.stdout_spec = {common::OutputMode::Capture, 8'000'000};
  spec.time_limit = std::chrono::seconds(60);
  auto run = common::run_child(spec);
  if (!run || run->exit_code != 0) throw std::runtime_error("make_archive.py failed");
  const nlohmann::json made = nlohmann::json::parse(run->out);
  return {common::base64_decode_strict(made["base64"].get<std::string>()).value(), made["sha256"], made["integrity"]};
}

class RegistryFake {
 public:
  RegistryFake() {
    for (const char* route : {"crates", "npm", "pypi", "files"}) {
      const std::string pattern = std::string(route) == "crates" ? "/crates/.*"
                                  : std::string(route) == "pypi" ? "/pypi/.*"
                                  : std::string(route) == "files" ? "/packages/.*"
                                                                  : "/[^/]+/-/.*";
      peer_.route(route, "GET", pattern, [this](const peers::ReceivedRequest& request) {
        const std::lock_guard lock(mutex_);
        auto found = served_.find(request.path);
        if (found == served_.end()) return peers::ScriptedAnswer::text(404, "text/plain", "not found");
        return peers::ScriptedAnswer::text(200, "application/octet-stream", found->second);
      });
    }
    peer_.start();
  }
  // Serves `bytes` at `path` from now on.
  void serve(const std::string& path, std::string bytes) {
    const std::lock_guard lock(mutex_);
    served_[path] = std::move(bytes);
  }
  peers::ScriptedPeer& peer() { return peer_; }
  // The seams' host entries that send the four registries here.
  nlohmann::json hosts() const {
    const std::string base = peer_.base_url();
    return {{"static.crates.io", base}, {"registry.npmjs.org", base}, {"pypi.org", base},
            {"files.pythonhosted.org", base}};
  }

 private:
  peers::ScriptedPeer peer_;
  // Guards `served_`, read on the server's thread.
  std::mutex mutex_;
  std::map<std::string, std::string> served_;
};

}  // namespace kavro::testing
