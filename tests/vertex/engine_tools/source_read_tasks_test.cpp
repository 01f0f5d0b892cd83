// The reading of search candidates through the real agent runtime and web reader: every page is
// an ordinary web-read proposal of the chat, so the reader's guard refuses addresses that are not
// public, and the outcomes come back in candidate order whatever order the tasks ran in.
#include "vertex/engine_tools/source_read_tasks.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <vector>

#include "common/http/host_map.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/agent_runtime.hpp"
#include "flow_control/pinned_clock.hpp"
#include "peers/scripted_peer.hpp"
#include "support/temp_dir.hpp"
#include "operation_areas/operation_areas.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// Joins a runtime with real operations to a scripted site that stands in for news.example, and
// opens the chat to new work, so that a candidate read can run to its end without a real network.
class SourceReadTasksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.route("page", "GET", "/nota", [](const peers::ReceivedRequest&) {
      return peers::ScriptedAnswer::text(200, "text/html; charset=utf-8",
                                         "<html><head><title>Nota</title></head><body><p>El puerto abre el martes.</p>"
                                         "</body></html>");
    });
    site_.start();
    // The runtime must exist before its operations and host map are filled in, and both must be
    // set before a test spawns a read.
    runtime_ = flow_control::agent_journal_restore(private_.path(), clock_);
    runtime_->operations = operation_areas::build_operation_registry().value();
    auto hosts = common::http::HostMap::make({{"news.example", site_.base_url()}});
    ASSERT_TRUE(hosts.has_value()) << hosts.error();
    runtime_->host_map = std::make_shared<const common::http::HostMap>(std::move(*hosts));
    // The canonical path resolves symbolic links, so the grant names the real folder even where
    // the temporary directory is reached through a link.
    const std::string root = std::filesystem::canonical(work_.path()).string();
    // The grant comes first, then the chat is cleared for new agent work. Automatic mode lets the
    // reads finish here with nobody approving them.
    ASSERT_TRUE(flow_control::agent_grant_permission(*runtime_, "chat-1", root, agent::Mode::Automatic).has_value());
    ASSERT_TRUE(flow_control::mission_ensure_none_active(*runtime_, "chat-1").has_value());
  }

  // Members are destroyed in reverse order, so the runtime goes before the folders and the site it
  // uses.
  peers::ScriptedPeer site_;
  testing::TempDir private_;
  testing::TempDir work_;
  std::shared_ptr<flow_control::PinnedClock> clock_ = std::make_shared<flow_control::PinnedClock>(1'760'000'000'000);
  std::shared_ptr<flow_control::AgentRuntime> runtime_;
};

TEST_F(SourceReadTasksTest, EveryCandidatePassesTheReadersGuardAndComesBackInOrder) {
  // The second candidate carries the site's own port: if the guard let it through, it would reach
  // the peer and raise the request count at the end. The others try loopback without a port and a
  // private address.
  const std::vector<SourceReadCandidate> batch{{"https://news.example/nota", "news.example"},
                                               {"https://127.0.0.1:" + std::to_string(site_.port()) + "/nota", "127.0.0.1"},
                                               {"https://127.0.0.1/nota", "127.0.0.1"},
                                               {"https://10.0.0.7/nota", "10.0.0.7"}};
  // The pool runs the tasks last first.
  std::vector<std::function<void()>> jobs;
  // The executor only stores the jobs, so nothing has run when the tasks are returned. They must
  // be run before a handle is read, or get() would wait forever.
  auto tasks = spawn_source_read_tasks(batch, runtime_, "chat-1", [&jobs](std::function<void()> job) {
    jobs.push_back(std::move(job));
  });
  ASSERT_EQ(tasks.size(), 4u);
  for (auto job = jobs.rbegin(); job != jobs.rend(); ++job) (*job)();

  // The domains are known from the tasks themselves, before any result is taken, and repeated ones
  // are not merged.
  std::vector<std::string> domains;
  for (const auto& task : tasks) domains.push_back(task.domain);
  EXPECT_EQ(domains, (std::vector<std::string>{"news.example", "127.0.0.1", "127.0.0.1", "10.0.0.7"}));

  auto read = tasks[0].handle.get();
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->status.text(), "COMPLETED") << read->result->dump();
  EXPECT_EQ(read->proposal, (agent::Proposal{"web_read", "", "", "https://news.example/nota"}));
  EXPECT_EQ(read->result->at("url"), "https://news.example/nota");
  EXPECT_NE(read->result->at("text").get<std::string>().find("El puerto abre el martes."), std::string::npos);
  // The guard refuses the loopback and private addresses before connecting.
  for (std::size_t i = 1; i < tasks.size(); ++i) {
    // A refused address is a FAILED operation with its error in the result, not an error of the
    // task, so has_value() still holds.
    auto refused = tasks[i].handle.get();
    ASSERT_TRUE(refused.has_value()) << refused.error();
    EXPECT_EQ(refused->status.text(), "FAILED") << batch[i].url;
    const std::string error = refused->result->value("error", "");
    EXPECT_NE(error.find("público"), std::string::npos) << batch[i].url << ": " << error;
  }
  // Only the public page was fetched; the loopback address never reached the site.
  EXPECT_EQ(site_.received("page").size(), 1u);
}

TEST_F(SourceReadTasksTest, ATaskThePoolDropsFailsAsATask) {
  const std::vector<SourceReadCandidate> batch{{"https://news.example/nota", "news.example"}};
  // The executor destroys the job without running it. Its promise is then broken, and get() throws
  // std::future_error instead of blocking.
  auto tasks = spawn_source_read_tasks(batch, runtime_, "chat-1", [](std::function<void()>) {});
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_THROW(tasks[0].handle.get(), std::future_error);
  EXPECT_TRUE(site_.received("page").empty());
}

}  // namespace
}  // namespace kavro::vertex
