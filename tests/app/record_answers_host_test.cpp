// Records that commands answer reach the page with their keys in declared order, as their
// files hold them, while JSON values (snapshots built member by member, operation results)
// keep their keys in ascending byte order. Read from the host's own output text.
#include "host/host_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace kavro::app {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::HostOptions;
using testing::HostSession;
using testing::TempDir;

// Runs one command host over a temporary home, sends it a table of requests and compares the key
// order of each answer's text with a written-out list. Requests are plain json, whose own key
// order does not matter here; answers are read from the raw line by keys_at, which keeps the order
// of the text. The rows share one session and are sent in table order, and later rows need what
// earlier ones made: c1 must exist before the runs and the first mission, c2 before the second.
json request(const std::string& id, const std::string& cmd, json args) {
  return json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

// The keys of the object at `pointer` in the answer, in the order the text holds them.
std::vector<std::string> keys_at(const std::string& line, const std::string& pointer) {
  // ordered_json keeps keys as they were read. Plain json would sort them while parsing, and the
  // declared order could no longer be told from the sorted one.
  const ordered_json answer = ordered_json::parse(line);
  std::vector<std::string> keys;
  // An answer without "ok" is reported here and gives an empty list, so the caller's comparison
  // fails as well and the loop still goes on to the next row.
  if (!answer.contains("ok")) {
    ADD_FAILURE() << line;
    return keys;
  }
  // An empty pointer selects the whole "ok" value, while "/conversations/0" selects the first
  // element of that array. A path that is not there makes at() throw.
  const ordered_json& value = answer["ok"].at(ordered_json::json_pointer(pointer));
  for (const auto& [key, member] : value.items()) keys.push_back(key);
  return keys;
}

TEST(RecordAnswersHostTest, RecordsKeepTheirDeclaredKeyOrderAndJsonValuesTheirSortedOrder) {
  TempDir home;
  const std::filesystem::path folder = home.path() / "work";
  // The inner folder gives workspace_list an entry to answer, which the "/0" row then points at.
  std::filesystem::create_directories(folder / "src");
  HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
  options.environment["KAVRO_TEST_SEAMS"] = json{{"dialogs", {"yes"}}}.dump();
  HostSession host(options);

  const json proposal{{"capability", "analyze_text"}, {"path", ""}, {"text", "uno dos"}, {"query", ""}};
  const json stage{{"id", "s1"}, {"dependencies", json::array()}, {"proposal", proposal}};
  auto manage_new = [](const std::string& id, const std::string& chat) {
    return request(id, "vertex_manage", {{"action", "new"}, {"id", chat}, {"value", ""}});
  };
  auto run = [&](const std::string& id) {
    return request(id, "agent_run", {{"id", "c1"}, {"proposal", proposal}, {"onEvent", {{"$channel", id}}}});
  };
  auto create = [&](const std::string& id, const std::string& chat) {
    return request(id, "mission_create", {{"id", chat}, {"objective", "Resumir"}, {"steps", {stage}}});
  };
  ASSERT_TRUE(host.call(request("open", "workspace_open",
                                {{"path", folder.string()}, {"consent", true}, {"workspaceId", "ws"}}))
                  .contains("ok"));

  // Here schedules and chat_metadata come first, while the answer to a change places them later
  // and adds keys such as revision and tails, so the two rows cannot share one list.
  const std::vector<std::string> data_keys{"schedules", "chat_metadata", "version",  "consent",       "principal",
                                           "project",   "retain",        "selected", "conversations", "activity"};
  // Building the table sends nothing: each row only holds a request value, and the calls happen in
  // the loop below. Moving a row therefore changes the order of the calls. Request ids differ from
  // row to row.
  const struct {
    std::string what;
    json request;
    std::string pointer;
    // The lists tell the two orders apart: a proposal has text before query, which sorting would
    // swap, and after_hash ends an operation answered as a record but opens the same kind of
    // operation inside the agent snapshot.
    std::vector<std::string> keys;
  } rows[] = {
      {"the store", request("snapshot", "vertex_snapshot", json::object()), "", data_keys},
      {"the store after a change", manage_new("new", "c1"), "",
       {"revision", "whole", "version", "consent", "principal", "project", "retain", "selected", "conversations",
        "tails", "rows", "chat_metadata", "removed", "order", "schedules", "activity"}},
      {"a conversation", manage_new("new-2", "c2"), "/conversations/0",
       {"id", "name", "project", "model", "thinking", "messages", "compacted", "summary", "summary_hash",
        "context_tokens", "compaction_tokens"}},
      {"a folder entry", request("list", "workspace_list", {{"rootId", "root-0"}, {"relative", ""}}), "/0",
       {"name", "path", "directory", "bytes"}},
      {"an operation", run("run"), "",
       {"id", "conversation", "proposal", "status", "requested", "expires", "root", "grant_generation", "before_hash",
        "diff", "result", "duration_ms", "checkpoint", "after_hash"}},
      {"an operation's proposal", run("run-2"), "/proposal", {"capability", "path", "text", "query"}},
      {"an operation's result, a JSON value", run("run-3"), "/result", {"characters", "lines", "sha256", "words"}},
      {"a mission", create("mission", "c1"), "",
       {"id", "conversation", "objective", "status", "steps", "created", "updated", "controls", "control_events",
        "attempts", "error", "final_response", "adaptive", "children", "input_sha256"}},
      {"a mission's stage", create("mission-2", "c2"), "/steps/0",
       {"id", "dependencies", "proposal", "operation", "status"}},
      {"the agent snapshot, a JSON value", request("agent", "agent_snapshot", {{"id", "c1"}}), "",
       {"events", "expires", "missions", "mode", "operations", "root"}},
      {"an operation inside the agent snapshot, a JSON value", request("agent-2", "agent_snapshot", {{"id", "c1"}}),
       "/operations/0",
       {"after_hash", "before_hash", "checkpoint", "conversation", "diff", "duration_ms", "expires",
        "grant_generation", "id", "proposal", "requested", "result", "root", "status"}},
  };
  // One call per row, checked with EXPECT so that a wrong row does not hide the ones after it.
  for (const auto& row : rows) {
    const std::string line = host.call_text(row.request);
    EXPECT_EQ(keys_at(line, row.pointer), row.keys) << row.what << ": " << line;
  }
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace kavro::app
