#pragma once
// One agent turn against the scripted cloud fake over loopback HTTP: a real agent runtime in a
// temporary private folder, an authorised temporary workspace, a recording channel and a turn
// clock that moves only when the test or a retry's wait moves it (30 minutes pass in no time).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <vector>

#include "flow_control/agent_runtime.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/missions.hpp"
#include "vertex/connection/cloud_fixture.hpp"
#include "vertex/engine/agent_turn.hpp"
#include "peers/cloud_fake.hpp"
#include "support/fake_wait_clock.hpp"
#include "support/temp_dir.hpp"
#include "operation_areas/operation_areas.hpp"

namespace kavro::vertex {

// A turn's failure in a test's message: whether it was a stop, and its text.
inline std::ostream& operator<<(std::ostream& out, const TurnError& error) {
  return out << (error.end == TurnEnd::Stopped ? "[stopped] " : "") << error.text;
}

}  // namespace kavro::vertex

namespace kavro::vertex::testing {

using nlohmann::json;

inline json text_part(std::string text) { return json{{"text", std::move(text)}}; }
inline json call_part(std::string name, json args = json::object()) {
  return json{{"functionCall", {{"name", std::move(name)}, {"args", std::move(args)}}}};
}

// One server-sent event of a model turn: its parts, and a finish reason and usage when given.
inline std::string model_event(json parts, std::string_view finish = {}, json usage = nullptr) {
  json candidate{{"content", {{"role", "model"}, {"parts", std::move(parts)}}}};
  if (!finish.empty()) candidate["finishReason"] = finish;
  json event{{"candidates", json::array({candidate})}, {"modelVersion", "fake-model-001"}};
  if (!usage.is_null()) event["usageMetadata"] = std::move(usage);
  return peers::sse_event(event);
}

inline json usage_of(std::uint64_t total) { return json{{"totalTokenCount", total}}; }

// A whole model answer in one event.
inline peers::ScriptedAnswer model_turn(json parts, std::string_view finish = "STOP", json usage = usage_of(10)) {
  return peers::sse_stream({model_event(std::move(parts), finish, std::move(usage))});
}

class TurnFixture : public CloudFixture {
 protected:
  TurnFixture() {
    write_credentials(authorized_user_file());
    cloud_ = std::make_shared<CloudConnection>(settings());
    std::filesystem::create_directory(storage_root_);
    std::filesystem::permissions(storage_root_, std::filesystem::perms::owner_all);
    runtime_ = flow_control::agent_journal_restore(storage_root_, clock_);
    runtime_->operations = operation_areas::build_operation_registry().value();
    workspace_root_ = std::filesystem::canonical(workspace_.path()).string();
    kavro::testing::write_file(workspace_.path() / "notas.txt", "alfa\n");
    inputs_.on_event = EventChannel([this](const json& message) -> EventDelivery {
      std::function<void(const json&)> hook;
      {
        std::lock_guard lock(events_mutex_);
        events_.push_back(message);
        hook = on_message_;
      }
      if (hook) hook(message);
      return {};
    });
    inputs_.access_token = "tok-1";
    inputs_.model = "gemini-3.7-flash";
    inputs_.thinking_level = "LOW";
    inputs_.agent_runtime = runtime_;
    inputs_.conversation_id = "chat-1";
    inputs_.cancel_flag = flow_control::agent_chat_cancel_flag(runtime_->cancellation, "chat-1");
    inputs_.storage_root = storage_root_;
    inputs_.plan_state = &plan_state_;
    inputs_.public_progress = &public_progress_;
    inputs_.inference_ledger = &ledger_;
    inputs_.cloud = cloud_;
    inputs_.clock = turn_clock_;
    user_says("Resume este chat");
  }

  void user_says(std::string text) {
    inputs_.user_message = intent::prepare_message(text);
    inputs_.contents = json::array({json{{"role", "user"}, {"parts", {text_part(std::move(text))}}}});
  }

  void grant(agent::Mode mode) {
    ASSERT_TRUE(flow_control::agent_grant_permission(*runtime_, "chat-1", workspace_root_, mode).has_value());
    ASSERT_TRUE(flow_control::mission_ensure_none_active(*runtime_, "chat-1").has_value());
    inputs_.has_workspace_root = true;
  }

  void answer(peers::ScriptedAnswer a) { fake_.peer().enqueue("generate", std::move(a)); }
  void count_answer(std::uint64_t tokens) {
    fake_.peer().enqueue("count", peers::ScriptedAnswer::json(200, json{{"totalTokens", tokens}}.dump()));
  }

  TurnResult run() { return run_agent_turn(inputs_); }

  // Every generate request's body, in order.
  std::vector<json> generate_bodies() const {
    std::vector<json> bodies;
    for (const auto& request : fake_.peer().received("generate")) bodies.push_back(json::parse(request.body));
    return bodies;
  }

  std::vector<json> events() const {
    std::lock_guard lock(events_mutex_);
    return events_;
  }
  // The events that carry `key`.
  std::vector<json> events_with(std::string_view key) const {
    std::vector<json> out;
    for (const auto& e : events()) {
      if (e.contains(key)) out.push_back(e);
    }
    return out;
  }
  void clear_events() {
    std::lock_guard lock(events_mutex_);
    events_.clear();
  }
  // Called for every event on the turn's channel (from the thread that sends it).
  void on_message(std::function<void(const json&)> hook) {
    std::lock_guard lock(events_mutex_);
    on_message_ = std::move(hook);
  }

  kavro::testing::TempDir private_;
  const std::filesystem::path storage_root_ = private_.path() / "private-r8";
  kavro::testing::TempDir workspace_;
  std::string workspace_root_;
  std::shared_ptr<CloudConnection> cloud_;
  std::shared_ptr<flow_control::AgentRuntime> runtime_;
  std::shared_ptr<kavro::testing::FakeWaitClock> turn_clock_ = std::make_shared<kavro::testing::FakeWaitClock>();
  TurnPlanState plan_state_;
  std::vector<json> public_progress_;
  std::vector<json> ledger_;
  TurnInputs inputs_;

 private:
  mutable std::mutex events_mutex_;
  std::vector<json> events_;
  std::function<void(const json&)> on_message_;
};

}  // namespace kavro::vertex::testing
