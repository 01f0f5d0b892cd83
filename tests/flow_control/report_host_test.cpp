// A report proposed through the command host is bound to the chat's earlier write: its diff
// block becomes the recorded diff before the person sees it, and the file written is that text.
#include "host/host_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "common/digest.hpp"

namespace kavro::flow_control {
namespace {

using nlohmann::json;
using testing::HostOptions;
using testing::HostSession;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The envelope each host command in this test travels in. Args is taken by value and moved in, so
// callers can pass a braced literal.
json request(const std::string& id, const std::string& cmd, json args) {
  return json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

// Proposes one operation for chat-1. The request id doubles as the channel name for events, so
// each call needs an id of its own. Capability decides whether the text is a file body or a
// report; query is sent but left empty for both.
json run(const std::string& id, const std::string& capability, const std::string& path, const std::string& text) {
  return request(id, "agent_run",
                 {{"id", "chat-1"},
                  {"proposal", {{"capability", capability}, {"path", path}, {"text", text}, {"query", ""}}},
                  {"onEvent", {{"$channel", id}}}});
}

TEST(ReportHostTest, AReportProposalShowsTheRecordedDiffOfAnEarlierWrite) {
  TempDir home;
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  write_file(folder / "a.txt", "antes\n");
  HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
  // The seams have to be in the environment before the session is constructed from these options.
  // Pick supplies the folder, which is why the agent_scope call below carries no path.
  options.environment["KAVRO_TEST_SEAMS"] =
      json{{"pick", {folder.string()}}, {"dialogs", json::array()}, {"now_ms", 1'800'000'000'000}}.dump();
  HostSession host(options);
  ASSERT_TRUE(host.call(request("n", "vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}})).contains("ok"));
  ASSERT_TRUE(host.call(request("s", "agent_scope", {{"id", "chat-1"}})).contains("ok"));

  // This write only reaches PENDING: nothing lands on disk until agent_decide approves it. It has
  // to complete before the report is proposed, because the report's diff is taken from it.
  auto write = host.call(run("w", "write_file", "a.txt", "después\n"));
  ASSERT_EQ(write["ok"]["status"], "PENDING") << write.dump();
  // Kept because the evidence event must name this very operation as its source.
  const std::string write_id = write["ok"]["id"];
  auto written = host.call(request("d", "agent_decide", {{"id", "chat-1"}, {"operation", write_id}, {"decision", "approve"}}));
  ASSERT_EQ(written["ok"]["status"], "COMPLETED") << written.dump();

  // Naming a file the agent never wrote is refused, and nothing is recorded.
  auto unbound = host.call(run("r0", "report", "informe.md", "```diff\n+++ b.txt\n```\n"));
  EXPECT_EQ(unbound.value("error", ""),
            "NATIVE_DIFF_BINDING: no existe cambio nativo verificado para b.txt; usa las rutas y diffs observados");

  // The model's block names b/a.txt, has no "---" line and carries an invented -x/+y body. The
  // host matches it to a.txt, supplies both headers and swaps the body for the recorded
  // antes/después, leaving the heading outside the block alone.
  auto report = host.call(run("r", "report", "informe.md", "# Cambios\n\n```diff\n+++ b/a.txt\n-x\n+y\n```\n"));
  ASSERT_EQ(report["ok"]["status"], "PENDING") << report.dump();
  // The diff shown for the report marks each of these lines as added, so "+++ a.txt" appears there
  // as "++++ a.txt" and "+después" as "++después".
  const std::string prepared = "# Cambios\n\n```diff\n--- a.txt\n+++ a.txt\n-antes\n+después\n```\n";
  EXPECT_EQ(report["ok"]["proposal"]["text"], prepared);
  // The person is shown the prepared text, not the one the model wrote.
  EXPECT_EQ(report["ok"]["diff"], std::string("--- informe.md\n+++ informe.md\n\n+# Cambios\n+\n+```diff\n+--- a.txt\n"
                                              "++++ a.txt\n+-antes\n++después\n+```"));
  auto approved =
      host.call(request("d2", "agent_decide", {{"id", "chat-1"}, {"operation", report["ok"]["id"]}, {"decision", "approve"}}));
  ASSERT_EQ(approved["ok"]["status"], "COMPLETED") << approved.dump();
  EXPECT_EQ(read_file(folder / "informe.md"), prepared);

  auto snapshot = host.call(request("snap", "agent_snapshot", {{"id", "chat-1"}}));
  std::vector<json> evidence;
  for (const auto& event : snapshot["ok"]["events"]) {
    if (event["capability"] == "report_evidence") evidence.push_back(event);
  }
  // Exactly one event: the refused r0 proposal must leave none, and the accepted report must not
  // be recorded twice.
  ASSERT_EQ(evidence.size(), 1u) << snapshot.dump();
  EXPECT_EQ(evidence[0]["execution_status"], "DIFF_BOUND_TO_NATIVE_RECEIPTS");
  EXPECT_EQ(evidence[0]["safe_details"]["source_operations"], json::array({write_id}));
  // The hash covers the prepared text that was shown and written, not the text the model
  // submitted.
  EXPECT_EQ(evidence[0]["safe_details"]["prepared_sha256"], common::sha256_hex(prepared));
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace kavro::flow_control
