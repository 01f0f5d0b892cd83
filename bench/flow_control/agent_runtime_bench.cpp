// The agent runtime's costs: approve-and-run of small writes through the command host, the
// whole-journal save as the journal grows, against writing the same bytes once (the floor), and
// one observation recorded on an adaptive mission, against the journal save alone (the floor: an
// observation is a step appended in memory and one whole save).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "common/state_file.hpp"
#include "flow_control/adaptive_missions.hpp"
#include "flow_control/agent_runtime.hpp"
#include "host/host_client.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json request(int id, const std::string& cmd, json args) {
  return json{{"id", std::to_string(id)}, {"cmd", cmd}, {"args", std::move(args)}};
}

// A chat in Automatic mode with a granted folder, then one write per call; each answer is the
// completed operation (checkpoint, write, read-back, three journal saves).
void BM_HostApproveAndRunSmallWrites(benchmark::State& state) {
  const int writes = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    kavro::testing::TempDir home;
    kavro::testing::TempDir work;
    const std::string folder = fs::canonical(work.path()).string();
    kavro::testing::HostOptions options{home.path(), {}, std::chrono::milliseconds(600000)};
    options.environment["KAVRO_TEST_SEAMS"] = json{{"pick", {folder}}, {"dialogs", {"yes"}}}.dump();
    kavro::testing::HostSession host(options);
    int id = 0;
    host.call(request(id++, "vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}}));
    host.call(request(id++, "agent_mode", {{"id", "chat-1"}, {"mode", "Automatic"}, {"confirmed", true}}));
    auto scoped = host.call(request(id++, "agent_scope", {{"id", "chat-1"}}));
    if (!scoped.contains("ok")) {
      state.SkipWithError("the folder was not granted");
      return;
    }
    state.ResumeTiming();
    for (int i = 0; i < writes; ++i) {
      json proposal{{"capability", "write_file"}, {"path", "f" + std::to_string(i) + ".txt"}, {"text", "x\n"}, {"query", ""}};
      auto answer = host.call(request(id++, "agent_run", {{"id", "chat-1"}, {"proposal", proposal}, {"onEvent", {{"$channel", "p"}}}}));
      if (!answer.contains("ok") || answer["ok"]["status"] != "COMPLETED") {
        state.SkipWithError("a write did not complete");
        return;
      }
    }
    state.PauseTiming();
    host.finish();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * writes);
}
BENCHMARK(BM_HostApproveAndRunSmallWrites)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A journal of `count` completed small writes, each with its four events.
std::shared_ptr<kavro::flow_control::AgentRuntime> grown_runtime(const fs::path& root, int count) {
  auto runtime = kavro::flow_control::agent_journal_restore(root, nullptr);
  auto journal_state = runtime->journal_state.lock();
  for (int i = 0; i < count; ++i) {
    kavro::agent::Operation operation;
    operation.id = "op-1800000000000-" + std::to_string(i);
    operation.conversation = "chat-1";
    operation.proposal = kavro::agent::Proposal{"write_file", "f" + std::to_string(i) + ".txt", "x\n", ""};
    operation.status = kavro::records::OperationStatus::COMPLETED;
    operation.requested = 1'800'000'000'000;
    operation.expires = operation.requested + 600'000;
    operation.root = "/home/user/project";
    operation.grant_generation = 1;
    operation.diff = "--- f.txt\n+++ f.txt\n\n+x";
    operation.result = json{{"bytes", 2}, {"checkpoint", operation.id}, {"path", operation.proposal.path}};
    operation.checkpoint = operation.id;
    operation.after_hash = std::string(64, 'a');
    for (const char* status : {"REQUESTED", "APPROVED", "DISPATCHED", "COMPLETED"}) {
      kavro::flow_control::operation_set_status_with_event(*journal_state, operation, status);
    }
    journal_state->journal.operations.push_back(std::move(operation));
  }
  return runtime;
}

void BM_JournalSave(benchmark::State& state) {
  kavro::testing::TempDir dir;
  auto runtime = grown_runtime(dir.path(), static_cast<int>(state.range(0)));
  auto journal_state = runtime->journal_state.lock();
  // As in a running program, an earlier save (or the load) has told the size to set aside.
  (void)kavro::flow_control::agent_journal_save(*journal_state);
  for (auto _ : state) {
    if (!kavro::flow_control::agent_journal_save(*journal_state)) state.SkipWithError("save failed");
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(dir.path() / "agent-r7.json"));
}
BENCHMARK(BM_JournalSave)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor: the same journal bytes written once through the same atomic write.
void BM_JournalBytesWrittenOnce(benchmark::State& state) {
  kavro::testing::TempDir dir;
  auto runtime = grown_runtime(dir.path(), static_cast<int>(state.range(0)));
  std::string bytes = kavro::agent::journal_save_text(runtime->journal_state.lock()->journal).value();
  for (auto _ : state) {
    if (!kavro::common::write_state_file_atomically(dir.path(), "agent-r7.json", bytes)) state.SkipWithError("write failed");
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_JournalBytesWrittenOnce)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The 128th observation of an adaptive mission in a journal of 10,000 operations: the mission
// holds 127 observed steps before each timed call, which records one more and saves the journal.
void BM_AdaptiveObservationOnALongMission(benchmark::State& state) {
  namespace flow = kavro::flow_control;
  kavro::testing::TempDir dir;
  auto runtime = grown_runtime(dir.path(), 10'000);
  auto mission = flow::adaptive_mission_start(*runtime, "chat-1", "Revisa el proyecto y resume su estado");
  if (!mission) {
    state.SkipWithError(mission.error().c_str());
    return;
  }
  {
    auto journal_state = runtime->journal_state.lock();
    const std::uint64_t created = journal_state->journal.missions.back().created;
    for (int i = 0; i < 128; ++i) {
      kavro::agent::Operation read = journal_state->journal.operations.front();
      read.id = "op-read-" + std::to_string(i);
      read.proposal = kavro::agent::Proposal{"read_file", "f" + std::to_string(i) + ".txt", "", ""};
      read.requested = created + 1;
      journal_state->journal.operations.push_back(std::move(read));
    }
  }
  for (int i = 0; i < 127; ++i) {
    if (!flow::adaptive_mission_record_observation(*runtime, "chat-1", *mission, "op-read-" + std::to_string(i))) {
      state.SkipWithError("an observation was refused");
      return;
    }
  }
  const auto steps_before = runtime->journal_state.lock()->journal.missions.back().steps;
  for (auto _ : state) {
    state.PauseTiming();
    runtime->journal_state.lock()->journal.missions.back().steps = steps_before;
    state.ResumeTiming();
    if (!flow::adaptive_mission_record_observation(*runtime, "chat-1", *mission, "op-read-127")) {
      state.SkipWithError("the 128th observation was refused");
      return;
    }
  }
}
BENCHMARK(BM_AdaptiveObservationOnALongMission)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
