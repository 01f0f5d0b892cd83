/*
 * Lets a schedule test call vertex_schedule against a store loaded from its own temporary folder.
 * A call goes through run, which builds the services, passes the command on and turns a good
 * answer into JSON; ok and error wrap run for the two outcomes a test can expect. The callbacks
 * write into the fixture's own counters, so a test reads there what the command asked for. Other
 * helpers look at the state in memory, or at the store file on disk.
 */
#pragma once
// A conversation store in a temporary private folder, consented, with two chats, a pinned clock
// and the scheduled-chat services recording what the supervisor's task is told.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <vector>

#include "flow_control/pinned_clock.hpp"
#include "records/record_table.hpp"
#include "support/temp_dir.hpp"
#include "support/stored_store.hpp"
#include "vertex/store/store_file.hpp"
#include "vertex/schedule/schedule_command.hpp"

namespace kavro::vertex::schedule::testing {

using nlohmann::json;

inline constexpr std::uint64_t kNow = 1'760'000'000'000;
// 24 * 60 * 60 * 1000, so times here count milliseconds.
inline constexpr std::uint64_t kDay = 86'400'000;
inline const ConfiguredIdentity kIdentity{"ana@example.com", "proyecto-7"};

class ScheduleFixture : public ::testing::Test {
 protected:
  // The members are initialised before this body runs, so the store is already loaded when consent
  // and the conversations are added to it.
  ScheduleFixture() {
    auto store = state_.lock();
    store->data.consent = true;
    for (const char* id : {"c1", "c2", "c3"}) {
      records::Conversation conversation;
      conversation.id = id;
      store->data.conversations.push_back(std::move(conversation));
    }
  }

  // Both callbacks capture this, so the services must not outlive the fixture. Each status query
  // is counted and each wish kept in order, repeats included.
  ScheduleServices services() {
    return ScheduleServices{clock_, &dictation_,
                            [this] {
                              ++status_queries_;
                              return json{{"registered", true}, {"task", "kavro-supervisor.timer"}};
                            },
                            [this](bool wanted) { wishes_.push_back(wanted); }};
  }
  // The answer as the command sends it: a JSON value, keys sorted.
  static json sent(const ScheduleAnswer& answer) {
    auto value = records::to_json_value_as(answer);
    EXPECT_TRUE(value.has_value()) << value.error();
    return value ? *value : json();
  }
  std::expected<json, std::string> run(std::string_view action, std::string_view id, const json& request = nullptr) {
    auto answer = vertex_schedule(state_, services(), action, id, request);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return sent(*answer);
  }
  json ok(std::string_view action, std::string_view id, const json& request = nullptr) {
    auto answer = run(action, id, request);
    EXPECT_TRUE(answer.has_value()) << action << " " << id << ": " << answer.error();
    return answer ? *answer : json();
  }
  // An unexpected success fails the test and gives an empty string, so a comparison with the
  // message that follows fails too instead of reading a missing error.
  std::string error(std::string_view action, std::string_view id, const json& request = nullptr) {
    auto answer = run(action, id, request);
    EXPECT_FALSE(answer.has_value()) << action << " " << id << ": " << (answer ? answer->dump() : "");
    return answer ? std::string() : answer.error();
  }
  // A create request for chat c1, due now, once, in the foreground.
  static json request(std::string id, json changes = json::object()) {
    json out{{"id", std::move(id)}, {"chat", "c1"}, {"message", "Resume las noticias"}, {"next", kNow}, {"cadence", 0}};
    // Keys in changes replace the defaults and new keys are added: {"cadence", 5} gives cadence 5
    // and leaves the other four fields as they were.
    out.update(changes);
    return out;
  }
  json schedules() {
    json out = json::array();
    for (const auto& entry : state_.lock()->data.schedules) out.push_back(*entry);
    return out;
  }
  std::set<std::string> authorised() { return state_.lock()->authorised_schedules; }
  std::filesystem::path store_file() const { return temp_.path() / "gateway-r7.json"; }
  json stored() const { return json::parse(kavro::testing::read_store_file(store_file())); }
  void run_turn(const std::string& chat) { state_.lock()->running[chat] = common::make_cancel_flag(); }

  // Must stay declared before state_, which loads from this path while the members are initialised
  // in order.
  kavro::testing::TempDir temp_;
  flow_control::PinnedClock clock_{kNow};
  VertexState state_{load_vertex_store(temp_.path(), kIdentity)};
  std::atomic<bool> dictation_{false};
  int status_queries_ = 0;
  std::vector<bool> wishes_;
};

}  // namespace kavro::vertex::schedule::testing
