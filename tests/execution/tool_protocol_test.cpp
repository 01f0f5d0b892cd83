// The tool-protocol exchange for real: the runner's client and the embedded text-statistics server
// in a throw-away root, the receipt it prints passing the check, and each tampering of that
// receipt caught with its code. The server alone answers its refusals.
#include "execution/runner_in_root.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

#include "common/digest.hpp"
#include "common/utf8.hpp"
#include "execution/mcp_receipt_check.hpp"
#include "execution/observation_markers.hpp"
#include "execution/sandbox_scripts.hpp"

namespace kavro::execution {
namespace {

using nlohmann::json;
using testing::run_runner_in_root;
using testing::snapshot_file;
using testing::TempDir;
namespace fs = std::filesystem;

const std::string kPath = "notes/a.txt";

struct Exchange {
  json snapshot;
  std::string out;
};

const Exchange& real_exchange() {
  static const Exchange exchange = [] {
    json snapshot = {{"files", {snapshot_file("notes/other.txt", "z"), snapshot_file(kPath, "a b\nc")}},
                     {"bytes", 6}, {"excluded", 0}};
    json request = {{"profile", "mcp_text_stats"}, {"files", snapshot["files"]}, {"path", kPath},
                    {"mcp_server", std::string(text_stats_server_script())},
                    {"mcp_server_sha256", common::sha256_hex(text_stats_server_script())}};
    auto run = run_runner_in_root(request);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return Exchange{snapshot, run.out};
  }();
  return exchange;
}

// The output with its receipt line changed by `change`; the transcript digest recomputed or not.
std::string tampered(const std::function<void(json&)>& change, bool recompute) {
  auto payloads = collect_marker_payloads(real_exchange().out, marker::kMcpObserved);
  json receipt = json::parse(payloads.at(0));
  change(receipt);
  if (recompute) receipt["transcript_sha256"] = common::sha256_hex(receipt["wire"].dump());
  return "KAVRO_MCP_OBSERVED " + receipt.dump() + "\n";
}

TEST(ToolProtocolTest, TheRealExchangeIsCheckedAndEnriched) {
  const auto& exchange = real_exchange();
  auto receipt = check_mcp_receipt(exchange.out, kPath, exchange.snapshot);
  ASSERT_TRUE(receipt) << receipt.error() << "\n" << exchange.out;
  const json stats = (*receipt)["wire"][3]["received"]["result"]["structuredContent"];
  EXPECT_EQ(stats["bytes"], 5);
  EXPECT_EQ(stats["characters"], 5);
  EXPECT_EQ(stats["lines"], 2);
  EXPECT_EQ(stats["words"], 3);
  EXPECT_EQ(stats["uid"], 10001);
  EXPECT_EQ((*receipt)["source"], (json{{"path", kPath}, {"sha256", common::sha256_hex("a b\nc")}, {"bytes", 5}}));
  EXPECT_EQ((*receipt)["verification"], "NATIVE_MATCHED_VALIDATED_SNAPSHOT_AND_FIXED_PROTOCOL_EXCHANGE");
  EXPECT_EQ((*receipt)["server_code_sha256"], common::sha256_hex(text_stats_server_script()));
  std::vector<std::string> keys;
  for (const auto& item : receipt->items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"client_pid", "external_server_host", "notification_count",
                                            "protocol_version", "provider", "request_count", "response_count",
                                            "server_code_sha256", "server_exit_code", "server_pid", "source",
                                            "specifications", "transcript_sha256", "transport", "verification", "wire"}));
  // A receipt line ended by a carriage return is the same receipt.
  EXPECT_TRUE(check_mcp_receipt(tampered([](json&) {}, false) + "\r\n", kPath, exchange.snapshot));
}

TEST(ToolProtocolTest, EachTamperingOfTheReceiptHasItsCode) {
  const auto& exchange = real_exchange();
  const std::string line = tampered([](json&) {}, false);
  const struct {
    const char* name;
    std::string output;
    std::string code;
  } cases[] = {
      {"no receipt", "hola\n", "MCP_RECEIPT_MISSING_DUPLICATE_OR_OVERSIZED"},
      {"two identical receipts", line + line, "MCP_RECEIPT_MISSING_DUPLICATE_OR_OVERSIZED"},
      {"an oversized receipt", tampered([](json& r) { r["padding"] = std::string(5000, 'x'); }, false),
       "MCP_RECEIPT_MISSING_DUPLICATE_OR_OVERSIZED"},
      {"not JSON", "KAVRO_MCP_OBSERVED {\n", "MCP_RECEIPT_INVALID"},
      {"a fractional count", tampered([](json& r) { r["request_count"] = 5.0; }, false), "MCP_RECEIPT_IDENTITY_INVALID"},
      {"one process for both", tampered([](json& r) { r["server_pid"] = r["client_pid"]; }, false),
       "MCP_RECEIPT_IDENTITY_INVALID"},
      {"another server", tampered([](json& r) { r["server_code_sha256"] = common::sha256_hex("x"); }, false),
       "MCP_RECEIPT_IDENTITY_INVALID"},
      {"no wire", tampered([](json& r) { r["wire"] = "x"; }, false), "MCP_WIRE_TRANSCRIPT_MISSING"},
      {"a short wire", tampered([](json& r) { r["wire"].erase(5); }, true), "MCP_WIRE_TRANSCRIPT_INVALID"},
      {"entries 5 and 6 swapped", tampered([](json& r) { std::swap(r["wire"][4], r["wire"][5]); }, true),
       "MCP_WIRE_REQUEST_INVALID"},
      {"a reply to another id", tampered([](json& r) { r["wire"][2]["received"]["id"] = 9; }, true),
       "MCP_WIRE_RESPONSE_INVALID"},
      {"an answered notification", tampered([](json& r) { r["wire"][1]["received"] = json::object(); }, true),
       "MCP_NOTIFICATION_HAS_RESPONSE"},
      {"an extra tool argument", tampered([](json& r) { r["wire"][3]["sent"]["params"]["arguments"]["x"] = 1; }, true),
       "MCP_PROTOCOL_EXCHANGE_INVALID"},
      {"a changed byte count",
       tampered([](json& r) { r["wire"][3]["received"]["result"]["structuredContent"]["bytes"] = 6; }, true),
       "MCP_RESULT_SOURCE_MISMATCH"},
      {"a root server", tampered([](json& r) { r["wire"][3]["received"]["result"]["structuredContent"]["uid"] = 0; }, true),
       "MCP_RESULT_SOURCE_MISMATCH"},
      {"a changed line count, digest kept",
       tampered([](json& r) { r["wire"][3]["received"]["result"]["structuredContent"]["lines"] = 7; }, false),
       "MCP_TRANSCRIPT_HASH_MISMATCH"},
      {"a changed line count, digest recomputed",
       tampered([](json& r) { r["wire"][3]["received"]["result"]["structuredContent"]["lines"] = 7; }, true), ""},
  };
  for (const auto& c : cases) {
    auto checked = check_mcp_receipt(c.output, kPath, exchange.snapshot);
    if (c.code.empty()) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error(), c.code) << c.name;
    }
  }
  EXPECT_EQ(check_mcp_receipt(line, "notes/b.txt", exchange.snapshot).error(), "MCP_SOURCE_NOT_IN_VALIDATED_SNAPSHOT");
  EXPECT_EQ(check_mcp_receipt(line, ".env", exchange.snapshot).error(), kMcpPathDenied);
}

// The server alone, over a folder of this machine standing as /workspace; its replies in order.
std::vector<json> serve(const fs::path& workspace, const std::string& selected, const std::vector<std::string>& lines) {
  common::ChildSpec spec;
  spec.program = KAVRO_THROWAWAY_ROOT;
  spec.args = {"python3", "-I", "-c", std::string(text_stats_server_script()), selected};
  spec.env = {"PATH=/usr/bin:/bin", "KAVRO_ROOT_WORKSPACE=" + workspace.string()};
  std::string input;
  for (const auto& line : lines) input += line + "\n";
  spec.stdin_bytes = input;
  spec.stdout_spec = {common::OutputMode::Capture, 1 << 20};
  spec.stderr_spec = {common::OutputMode::Capture, 1 << 20};
  spec.time_limit = std::chrono::seconds(60);
  auto run = common::run_child(spec);
  std::vector<json> replies;
  if (!run) return replies;
  EXPECT_EQ(run->exit_code, 0) << run->err;
  EXPECT_EQ(run->err, "");
  common::for_each_line(run->out, [&](std::size_t, std::string_view line) {
    replies.push_back(json::parse(line));
    return true;
  });
  return replies;
}

TEST(ToolProtocolTest, TheServerRefusesWhatTheExchangeMustNotDo) {
  TempDir work;
  testing::write_file(work.path() / "a.txt", "x\n");
  testing::write_file(work.path() / "empty.txt", "");
  testing::write_file(work.path() / "latin.txt", "caf\xe9");
  testing::write_file(work.path() / "big.txt", std::string(1048577, 'a'));
  testing::write_file(work.path() / "twice.txt", "t");
  fs::create_hard_link(work.path() / "twice.txt", work.path() / "twice2.txt");
  fs::create_symlink("a.txt", work.path() / "link.txt");
  const std::string init = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})";
  const std::string ready = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
  auto call = [](const std::string& path) {
    return json{{"jsonrpc", "2.0"}, {"id", 3}, {"method", "tools/call"},
                {"params", {{"name", "kavro.text_stats"}, {"arguments", {{"path", path}}}}}}.dump();
  };
  auto code_of = [](const json& reply) { return reply["error"]["code"].get<int>(); };

  auto early = serve(work.path(), "a.txt", {init, R"({"jsonrpc":"2.0","id":2,"method":"ping"})", init, "{", ready,
                                            R"({"jsonrpc":"2.0","id":4,"method":"ping"})", call("empty.txt")});
  ASSERT_EQ(early.size(), 6u);
  EXPECT_EQ(code_of(early[1]), -32002);
  EXPECT_EQ(early[2]["error"], (json{{"code", -32602}, {"message", "Unsupported initialization"}}));
  EXPECT_EQ(early[3], (json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "Invalid JSON"}}}}));
  EXPECT_EQ(early[4]["result"], json::object());
  EXPECT_EQ(early[5]["error"]["message"], "MCP_PATH_DENIED");

  for (const char* refused : {"latin.txt", "big.txt", "twice.txt", "link.txt"}) {
    auto replies = serve(work.path(), refused, {init, ready, call(refused)});
    ASSERT_EQ(replies.size(), 2u) << refused;
    EXPECT_EQ(replies[1]["error"], (json{{"code", -32602}, {"message", "MCP_SOURCE_UNAVAILABLE"}})) << refused;
  }
  auto empty = serve(work.path(), "empty.txt", {init, ready, call("empty.txt")});
  ASSERT_EQ(empty.size(), 2u);
  EXPECT_EQ(empty[1]["result"]["structuredContent"]["lines"], 0);
  EXPECT_EQ(empty[1]["result"]["structuredContent"]["words"], 0);
  auto one = serve(work.path(), "a.txt", {init, ready, call("a.txt")});
  EXPECT_EQ(one.at(1)["result"]["structuredContent"]["lines"], 1);
}

}  // namespace
}  // namespace kavro::execution
