#pragma once
// The reading of the pages a grounded search found: one web read per candidate, all of a batch
// at once on the blocking pool. Every read is submitted as an ordinary web-read proposal of the
// chat, so it runs only as the chat's grant allows and every page passes the web reader's
// guard (public https addresses only, every redirect checked, size and time capped).
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/operation.hpp"
#include "flow_control/agent_runtime.hpp"

namespace kavro::vertex {

// A page to read: its address and the domain it was found under.
struct SourceReadCandidate {
  std::string url;
  std::string domain;
};

// What a reading task ends with: the recorded operation, or agent_submit_proposal's error text.
using SourceReadOutcome = std::expected<agent::Operation, std::string>;

struct SourceReadTask {
  std::string domain;
  // Yields the outcome, or throws when the task itself failed (it threw, or the pool dropped it).
  std::future<SourceReadOutcome> handle;
};

// Runs a job on the blocking pool.
using PostBlocking = std::function<void(std::function<void()> job)>;

// Starts one task per candidate, in order, without waiting: each submits {capability "web_read",
// query the url, empty path and text} for `chat` through agent_submit_proposal. The tasks, one
// per candidate in candidate order, are awaited by the caller in that order.
std::vector<SourceReadTask> spawn_source_read_tasks(std::span<const SourceReadCandidate> batch,
                                                    const std::shared_ptr<flow_control::AgentRuntime>& runtime,
                                                    std::string_view chat, const PostBlocking& post_blocking);

}  // namespace kavro::vertex
