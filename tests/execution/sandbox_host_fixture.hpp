#pragma once
// The fixture of the tests that drive the rootless sandbox and the dependency cache through the
// real command host (build/kavro-host) as the sandbox user (UID 1000) in a fresh home, as the
// window drives them: a project folder authorised for one chat, operations proposed and approved.
#include "execution/sandbox_user.hpp"
#include "host/host_client.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace kavro::testing::sandbox_host {

namespace fs = std::filesystem;
using nlohmann::json;

inline constexpr std::uint64_t kNow = 1'800'000'000'000;

inline json request(const std::string& id, const std::string& cmd, json args) {
  return json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

inline json proposal(const std::string& capability, const std::string& query, const std::string& path) {
  return json{{"capability", capability}, {"path", path}, {"text", ""}, {"query", query}};
}

inline std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.insert(entry.path().string());
  return names;
}

// Hands `root` and everything in it to the sandbox user, modes unchanged.
inline void own_tree(const fs::path& root) {
  ASSERT_EQ(::lchown(root.c_str(), testing::kSandboxUid, testing::kSandboxUid), 0) << root;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), testing::kSandboxUid, testing::kSandboxUid), 0) << entry.path();
  }
}

class SandboxHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::can_become_sandbox_user()) GTEST_SKIP() << "needs root, setpriv, bwrap and user 1000";
    home_ = std::make_unique<SandboxHome>();
    project_ = home_->path() / "project";
    fs::create_directories(project_);
  }
  void write(const std::string& relative, const std::string& text) {
    fs::create_directories((project_ / relative).parent_path());
    testing::write_file(project_ / relative, text);
  }
  json seams(json extra = json::object()) const {
    json value = {{"pick", {project_.string()}}, {"dialogs", {"yes"}}, {"now_ms", kNow}};
    value.update(extra);
    return value;
  }
  // A session of the host as the sandbox user, with the project authorised for chat-1.
  std::unique_ptr<HostSession> open(json extra = json::object(), bool as_sandbox_user = true) {
    own_tree(project_);
    HostOptions options = as_sandbox_user ? testing::sandbox_host_options(*home_)
                                          : HostOptions{home_->path(), {}, std::chrono::milliseconds(300'000)};
    options.environment["KAVRO_TEST_SEAMS"] = seams(std::move(extra)).dump();
    auto host = std::make_unique<HostSession>(options);
    EXPECT_TRUE(host->call(request("n", "vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}}))
                    .contains("ok"));
    EXPECT_TRUE(host->call(request("s", "agent_scope", {{"id", "chat-1"}})).contains("ok"));
    return host;
  }
  // Proposes and, when asked, approves one operation; its final record.
  json operate(HostSession& host, const json& proposed) {
    const std::string id = "op" + std::to_string(++calls_);
    json answer = host.call(request(id, "agent_run", {{"id", "chat-1"}, {"proposal", proposed},
                                                      {"onEvent", {{"$channel", id}}}}));
    if (answer.contains("ok") && answer["ok"]["status"] == "PENDING") {
      answer = host.call(request(id + "d", "agent_decide",
                                 {{"id", "chat-1"}, {"operation", answer["ok"]["id"]}, {"decision", "approve"}}));
    }
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    return answer["ok"];
  }
  json run(HostSession& host, const std::string& profile, const std::string& path) {
    return operate(host, proposal("isolated_command", profile, path));
  }
  json fetch(HostSession& host, const std::string& ecosystem, const std::string& path) {
    return operate(host, proposal("dependency_fetch", ecosystem, path));
  }
  std::string error_of(const json& done) const { return done["result"].value("error", std::string()); }

  std::unique_ptr<SandboxHome> home_;
  fs::path project_;
  int calls_ = 0;
};

}  // namespace kavro::testing::sandbox_host
