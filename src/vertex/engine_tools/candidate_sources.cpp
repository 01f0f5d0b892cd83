/*
 * Walks the candidate list in rounds: pick a small batch, start its reads together, collect them
 * in batch order, then choose the next batch. The rounds are tied together by `observations`:
 * operations appended in one round decide in the next which sites and addresses are skipped and
 * whether enough hosts were read. A read that yields no operation only raises a counter, while a
 * returned operation is recorded, narrated, sorted by status and stored, in that order.
 */
#include "vertex/engine_tools/candidate_sources.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "common/try.hpp"
#include "common/utf8.hpp"
#include "flow_control/adaptive_missions.hpp"
#include "flow_control/cancel_and_locks.hpp"
#include "records/capability.hpp"
#include "records/json_members.hpp"
#include "vertex/engine_tools/progress_narration.hpp"
#include "vertex/events/turn_event_kind.hpp"
#include "vertex/events/turn_event_messages.hpp"
#include "vertex/evidence/evidence_sets.hpp"

namespace kavro::vertex {

using nlohmann::json;
using records::member;

namespace {

// The dot before the suffix keeps the match on a label boundary: with docs.example.org read,
// example.org counts as read, but a read of myexample.org does not cover it. It works one way
// only, so a read of example.org leaves docs.example.org open.
bool already_read_site(const std::set<std::string>& read_hosts, std::string_view domain) {
  if (read_hosts.contains(std::string(domain))) return true;
  return std::any_of(read_hosts.begin(), read_hosts.end(), [domain](const std::string& host) {
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
  });
}

// A read withdrawn by a stop was never decided: a research taken up again may ask for it again.
bool already_proposed(const std::vector<agent::Operation>& observations, std::string_view url) {
  // The address must match byte for byte, and a failed, denied or still waiting read counts too,
  // so it is not proposed a second time.
  return std::any_of(observations.begin(), observations.end(), [url](const agent::Operation& operation) {
    return operation.proposal.capability == records::capability::kWebRead && operation.proposal.query == url &&
           operation.status != records::OperationStatus::REVOKED;
  });
}

// The next batch from `position` on, which moves past every candidate looked at.
std::vector<SourceReadCandidate> next_batch(const std::vector<json>& candidates, std::size_t& position,
                                            const std::set<std::string>& read_hosts,
                                            const std::vector<agent::Operation>& observations) {
  std::vector<SourceReadCandidate> batch;
  while (batch.size() < kSourceReadBatch && position < candidates.size()) {
    // The index moves before the checks, so a skipped candidate is gone for the whole run, and the
    // caller's loop is sure to end. That includes a second page of a site already in this batch:
    // it is not put off to the next one.
    const json& candidate = candidates[position++];
    SourceReadCandidate read{std::string(records::text_or_empty(member(candidate, "uri"))),
                             std::string(records::text_or_empty(member(candidate, "domain")))};
    if (read.url.empty() || already_read_site(read_hosts, read.domain) || already_proposed(observations, read.url)) {
      continue;
    }
    const bool same_site_in_batch = std::any_of(batch.begin(), batch.end(), [&read](const SourceReadCandidate& taken) {
      return taken.domain == read.domain;
    });
    if (!same_site_in_batch) batch.push_back(std::move(read));
  }
  return batch;
}

std::string batch_notice(const std::vector<SourceReadCandidate>& batch) {
  std::vector<std::string> domains;
  for (const SourceReadCandidate& read : batch) domains.push_back(read.domain);
  return reading_domains_stage(domains);
}

bool substantive_page(const agent::Operation& operation) {
  return operation.status == records::OperationStatus::COMPLETED &&
         member(operation.result.get(), "substantive_text") == json(true);
}

}  // namespace

json candidate_page_record(const agent::Operation& operation, std::string_view domain) {
  const json& result = operation.result.get();
  const json& text = member(result, "text");
  json excerpt = nullptr;
  json available = nullptr;
  if (text.is_string()) {
    const std::string_view whole = text.get_ref<const std::string&>();
    excerpt = std::string(common::first_scalars(whole, kPageExcerptCharacters));
    // Counted over the whole text, not the excerpt: a page of 9,000 characters gives an excerpt of
    // 7,000 and 9,000 available.
    available = common::scalar_count(whole);
  }
  return json{{"available_characters", std::move(available)},
              {"domain", domain},
              {"model_coverage", kPageExcerptCoverage},
              {"operation_id", operation.id},
              {"text", std::move(excerpt)},
              {"title", member(result, "title")},
              {"url", member(result, "url")}};
}

std::expected<CandidateReading, std::string> read_candidate_sources(
    const std::optional<std::string>& adaptive_mission, const std::shared_ptr<flow_control::AgentRuntime>& agent_runtime,
    const std::string& conversation_id, const std::vector<json>& candidates, const EventChannel& on_event,
    const common::CancelFlag& cancel_flag, std::vector<agent::Operation>& observations,
    std::vector<json>& public_progress, const PostBlocking& post_blocking) {
  // Without a pool the reads run one after another on this thread.
  const PostBlocking run_here = [](std::function<void()> job) { job(); };
  const PostBlocking& post = post_blocking ? post_blocking : run_here;

  CandidateReading reading;
  std::size_t position = 0;
  std::size_t dispatched = 0;
  while (position < candidates.size()) {
    const std::set<std::string> read_hosts = collect_substantive_read_hosts(observations);
    // Both limits stop the run only when exceeded, and they are tested between batches: 20 reads
    // started allow another batch, 24 do not; nine hosts still allow one, ten do not.
    if (read_hosts.size() > kReadHostsBeforeStop || dispatched > kSourceReadsBeforeStop) break;
    // The flag is looked at between batches, so reads already started are waited for. Stopping
    // drops `reading`, but operations and progress of earlier batches are already in the caller's
    // vectors.
    if (common::cancelled(cancel_flag)) {
      if (agent_runtime != nullptr) {
        flow_control::agent_chat_cancel_flag(agent_runtime->cancellation, conversation_id)->store(true);
      }
      return std::unexpected(std::string(kStoppedBeforeReading));
    }
    const std::vector<SourceReadCandidate> batch = next_batch(candidates, position, read_hosts, observations);
    // An empty batch means next_batch ran through the remaining candidates, so the loop condition
    // ends the run here.
    if (batch.empty()) continue;
    dispatched += batch.size();
    (void)on_event_channel_send(on_event, json{{"kind", turn_event_kind::kStatus}, {"stage", batch_notice(batch)}});

    std::vector<SourceReadTask> tasks = spawn_source_read_tasks(batch, agent_runtime, conversation_id, post);
    for (SourceReadTask& task : tasks) {
      SourceReadOutcome outcome = std::unexpected(std::string());
      try {
        outcome = task.handle.get();
      } catch (...) {
        reading.pages_not_read += 1;
        continue;
      }
      if (!outcome) {
        reading.pages_not_read += 1;
        continue;
      }
      agent::Operation& operation = *outcome;
      if (adaptive_mission) {
        // Recorded before it is narrated or stored: on a refusal the function returns at once, and
        // this operation reaches neither public_progress nor observations. A mission id needs a
        // non-null agent_runtime.
        KAVRO_TRY(flow_control::adaptive_mission_record_observation(*agent_runtime, conversation_id,
                                                                    *adaptive_mission, operation.id));
      }
      const std::string narration = vertex_progress_narration(operation.proposal, &operation);
      public_progress.push_back(json{{"operation", operation.id}, {"status", operation.status.text()}, {"text", narration}});
      (void)on_event_channel_send(on_event, json{{"kind", turn_event_kind::kStep},
                                                 {"operation_id", operation.id},
                                                 {"operation_status", operation.status.text()},
                                                 {"stage", narration}});
      if (substantive_page(operation)) {
        reading.pages.push_back(candidate_page_record(operation, task.domain));
      } else if (operation.status == records::OperationStatus::PENDING) {
        reading.pages_waiting += 1;
      } else {
        reading.pages_not_read += 1;
      }
      // Moved last, because the narration, the page record and the status tests above read the
      // operation. It is kept whatever its status, so already_proposed sees it in the next round.
      observations.push_back(std::move(operation));
    }
  }
  return reading;
}

}  // namespace kavro::vertex
