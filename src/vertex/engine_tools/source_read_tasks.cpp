/*
 * Fans a batch of pages out to the blocking pool, one posted job per page, and returns futures
 * that carry each submission's result back to the caller.
 */
#include "vertex/engine_tools/source_read_tasks.hpp"

#include "agent/proposal.hpp"
#include "flow_control/operations.hpp"
#include "records/capability.hpp"

namespace kavro::vertex {

std::vector<SourceReadTask> spawn_source_read_tasks(std::span<const SourceReadCandidate> batch,
                                                    const std::shared_ptr<flow_control::AgentRuntime>& runtime,
                                                    std::string_view chat, const PostBlocking& post_blocking) {
  std::vector<SourceReadTask> tasks;
  tasks.reserve(batch.size());
  for (const auto& candidate : batch) {
    // Shared because `std::function` needs a copyable job and a promise can only be moved. If the
    // pool drops the job, the last owner goes and the future reports a broken promise.
    auto promise = std::make_shared<std::promise<SourceReadOutcome>>();
    tasks.push_back({candidate.domain, promise->get_future()});
    // Each task owns its handle to the runtime and its own copies of the texts.
    post_blocking([promise, runtime, chat = std::string(chat), url = candidate.url]() mutable {
      try {
        agent::Proposal proposal;
        proposal.capability = std::string(records::capability::kWebRead);
        proposal.query = std::move(url);
        promise->set_value(flow_control::agent_submit_proposal(*runtime, chat, std::move(proposal)));
      } catch (...) {
        // Without this the exception would escape into the pool; here it is rethrown by the
        // future's `get()`.
        promise->set_exception(std::current_exception());
      }
    });
  }
  return tasks;
}

}  // namespace kavro::vertex
