// A delegation to two specialists whose model answers each come 300 ms after the request, from the
// loopback fake of the cloud service: both run side by side (the second on a worker thread as the
// blocking pool would run it), each registering its start, its streamed answer and its end in the
// agent journal on disk. Beside it, the floor: one specialist alone with the same delayed answer.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "flow_control/agent_runtime.hpp"
#include "flow_control/pinned_clock.hpp"
#include "peers/cloud_fake.hpp"
#include "support/temp_folder.hpp"
#include "vertex/engine_tools/delegate_tool.hpp"
#include "vertex/engine_tools/specialist_loop.hpp"
#include "operation_areas/operation_areas.hpp"

namespace {

using namespace kavro;
using nlohmann::json;

constexpr std::chrono::milliseconds kAnswerDelay{300};

// Members are destroyed in reverse order, so the runtime and the cloud connection are released
// here before the journal's folder and the fake they were built on; keep the fake and the folder
// declared first.
struct DelegationBench {
  peers::CloudFake fake{"ana@example.com"};
  kavro::testing::TempDir folder;
  std::shared_ptr<vertex::CloudConnection> cloud;
  std::shared_ptr<flow_control::AgentRuntime> runtime;
  common::CancelFlag cancel = common::make_cancel_flag();
  const std::string chat = "chat-bench";
  const std::string token = "tok";
  const std::string model = "gemini-3.7-flash";

  DelegationBench() {
    vertex::CloudSettings settings;
    settings.host_map =
        std::make_shared<common::http::HostMap>(common::http::HostMap::make(fake.host_map_entries()).value());
    cloud = std::make_shared<vertex::CloudConnection>(std::move(settings));
    runtime = flow_control::agent_journal_restore(folder.path(),
                                                  std::make_shared<flow_control::PinnedClock>(1'760'000'000'000));
    runtime->operations = kavro::operation_areas::build_operation_registry().value();
  }

  // Queues one delayed answer for each model request expected in the coming iteration: two for the
  // pair, one for the specialist alone. The count has to match, because the queue belongs to the
  // fake, which lives for the whole benchmark, and leftovers would pass to the next iteration.
  void script(int answers) {
    for (int i = 0; i < answers; ++i) {
      fake.peer().enqueue("generate",
                          peers::delayed(peers::model_stream({peers::model_chunk(
                                             {peers::text_part("Hallazgo: el borrador no cita fuentes.")}, "STOP", 90)}),
                                         kAnswerDelay));
    }
  }

  // Both tasks share context and objective and differ only in role, so the two specialists have
  // like work.
  static json task(std::string role) {
    return json{{"context", "El borrador afirma que el puerto abre a las ocho."},
                {"objective", "Revisa el borrador"},
                {"role", std::move(role)}};
  }
};

void BM_TwoSpecialistsSideBySide(benchmark::State& state) {
  DelegationBench bench;
  const json args{{"tasks", json::array({DelegationBench::task("critic"), DelegationBench::task("research")})}};
  const std::optional<std::string> no_mission;
  const vertex::EventChannel channel = vertex::silent_channel();
  for (auto _ : state) {
    state.PauseTiming();
    bench.script(2);
    // Declared before the flag, the counter and the observations, so at the end of the scope it
    // would be destroyed after them; the explicit clear below joins the threads while those are
    // still alive.
    std::vector<std::jthread> workers;
    // Each job gets a thread of its own, whose start falls inside the timed part. The vector has
    // no lock, so jobs must be posted from one thread at a time.
    const std::function<void(std::function<void()>)> post = [&workers](std::function<void()> job) {
      workers.emplace_back(std::move(job));
    };
    // Fresh for each iteration, so one delegation's flag, token count and observations do not
    // carry into the next.
    bool used = false;
    std::uint64_t tokens = 0;
    std::vector<agent::Operation> observations;
    state.ResumeTiming();

    vertex::DelegationScope scope{.agent_runtime = bench.runtime,
                                  .conversation_id = bench.chat,
                                  .cloud = bench.cloud,
                                  .access_token = bench.token,
                                  .model = bench.model,
                                  .cancel_flag = bench.cancel,
                                  .on_event = channel,
                                  .adaptive_mission = no_mission,
                                  .post_blocking = post,
                                  .delegation_used = used,
                                  .turn_total_tokens = tokens,
                                  .observations = observations};
    const json result = vertex::run_delegate_tool(scope, args);
    // A result without a status reads as an empty string and so counts as a failure; the whole
    // result becomes the error text.
    if (result.value("status", "") != "COMPLETED") state.SkipWithError(result.dump().c_str());

    // Timing ends when the delegation returns; clearing the vector then joins each worker, so
    // whatever a thread still does after that is not counted.
    state.PauseTiming();
    workers.clear();
    state.ResumeTiming();
  }
}
// Wall time is what matters, since the threads mostly wait: two 300 ms answers overlap to about
// 300 ms, against 600 ms one after the other, while processor time would show little of either.
BENCHMARK(BM_TwoSpecialistsSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_OneSpecialistAlone(benchmark::State& state) {
  DelegationBench bench;
  for (auto _ : state) {
    state.PauseTiming();
    bench.script(1);
    // Built again in each iteration because the call below consumes it by move, and while timing
    // is paused so that its copies are not measured.
    vertex::SpecialistInput input{.task_index = 0,
                                  .task = {"critic", "Revisa el borrador", "El borrador afirma que el puerto abre a las ocho."},
                                  .mission_evidence = "",
                                  .delegation_id = "delegation-1",
                                  .agent_runtime = bench.runtime,
                                  .conversation_id = bench.chat,
                                  .cloud = bench.cloud,
                                  .access_token = bench.token,
                                  .model = bench.model,
                                  .cancel_flag = bench.cancel,
                                  .on_event = vertex::silent_channel()};
    state.ResumeTiming();
    auto result = vertex::run_specialist_analysis(std::move(input));
    // The first test guards the dereference; a missing status reads as null, which differs from
    // the expected text and is reported too.
    if (!result || (*result)["status"] != "COMPLETED") state.SkipWithError("the specialist did not complete");
  }
}
// Same clock, unit and iteration count as the pair, so the two times can be compared directly.
BENCHMARK(BM_OneSpecialistAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
