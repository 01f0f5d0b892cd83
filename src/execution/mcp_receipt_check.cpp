/*
 * Decides whether a tool-protocol run may be believed, using the one receipt found in its output.
 * The path is first matched to a file of the snapshot; the receipt is then parsed and passed
 * through the checks of identity, message schedule, message contents and result, and its
 * transcript hash is compared last. The order is needed because later checks index into the
 * transcript without testing its shape again. A receipt that passes is returned with a few fields
 * added here.
 */
#include "execution/mcp_receipt_check.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "execution/observation_markers.hpp"
#include "execution/sandbox_scripts.hpp"
#include "execution/source_snapshot.hpp"
#include "records/json_members.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::execution {
namespace {

using common::fail;
using nlohmann::json;

// Where the protocol's site publishes its revisions, each under its version.
constexpr std::string_view kProtocolRevisions = "https://modelcontextprotocol.io/specification";

using records::member;

// Walks down nested members one key at a time: at(entry, "sent", "id") looks up "sent" in entry
// and then "id" in what that gave.
template <typename... Keys>
const json& at(const json& value, const char* key, Keys... rest) {
  const json& next = member(value, key);
  if constexpr (sizeof...(rest) == 0) {
    return next;
  } else {
    return at(next, rest...);
  }
}

bool is_integer(const json& value) { return value.is_number_integer(); }
bool is_integer_equal(const json& value, std::int64_t wanted) {
  return is_integer(value) && value.get<std::int64_t>() == wanted;
}
bool is_positive_integer(const json& value) { return is_integer(value) && value.get<std::int64_t>() > 0; }
bool is_non_negative_integer(const json& value) { return is_integer(value) && value.get<std::int64_t>() >= 0; }
bool is_text(const json& value, std::string_view wanted) {
  return value.is_string() && value.get_ref<const std::string&>() == wanted;
}

struct Scheduled {
  const char* method;
  int id;  // -1 for the notification
};
// The transcript must hold these six messages in this order. Five carry an id and one does not,
// which matches the counts of 5, 5 and 1 that check_identity requires; a change here needs a
// change there and in the entries check_exchange reads by position.
constexpr Scheduled kSchedule[] = {{"initialize", 1},        {"notifications/initialized", -1}, {"tools/list", 2},
                                   {"tools/call", 3},        {"kavro.unsupported", 4},          {"tools/call", 5}};

// The hash of the server script ties the receipt to the script this program supplies. The two
// process ids must differ, so that client and server were separate processes.
std::expected<void, std::string> check_identity(const json& receipt) {
  const bool identity =
      is_text(member(receipt, "protocol_version"), kMcpProtocolVersion) && is_text(member(receipt, "transport"), "stdio") &&
      is_integer_equal(member(receipt, "server_exit_code"), 0) &&
      is_text(member(receipt, "server_code_sha256"), common::sha256_hex(text_stats_server_script())) &&
      is_integer_equal(member(receipt, "request_count"), 5) && is_integer_equal(member(receipt, "response_count"), 5) &&
      is_integer_equal(member(receipt, "notification_count"), 1) && is_positive_integer(member(receipt, "client_pid")) &&
      is_positive_integer(member(receipt, "server_pid")) && member(receipt, "client_pid") != member(receipt, "server_pid");
  if (!identity) return fail("MCP_RECEIPT_IDENTITY_INVALID");
  return {};
}

std::expected<void, std::string> check_wire_schedule(const json& wire) {
  if (!wire.is_array()) return fail("MCP_WIRE_TRANSCRIPT_MISSING");
  // The exact length is what lets check_exchange and check_binding use the positions 0 to 5
  // without a test of their own.
  if (wire.size() != std::size(kSchedule)) return fail("MCP_WIRE_TRANSCRIPT_INVALID");
  for (std::size_t i = 0; i < wire.size(); ++i) {
    const json& entry = wire[i];
    const Scheduled& scheduled = kSchedule[i];
    if (!is_text(at(entry, "sent", "jsonrpc"), "2.0") || !is_text(at(entry, "sent", "method"), scheduled.method)) {
      return fail("MCP_WIRE_REQUEST_INVALID");
    }
    const json& id = at(entry, "sent", "id");
    // A message with an id must have the scheduled one and an answer that repeats it: id 2 in the
    // first entry fails, because 1 is scheduled there. A message without one is accepted only at
    // the notification's place, and must have no answer.
    if (is_non_negative_integer(id)) {
      if (scheduled.id < 0 || id.get<std::int64_t>() != scheduled.id) return fail("MCP_WIRE_REQUEST_INVALID");
      if (!is_text(at(entry, "received", "jsonrpc"), "2.0") || !is_integer_equal(at(entry, "received", "id"), scheduled.id)) {
        return fail("MCP_WIRE_RESPONSE_INVALID");
      }
    } else {
      if (scheduled.id >= 0) return fail("MCP_WIRE_REQUEST_INVALID");
      if (entry.is_object() && entry.contains("received")) return fail("MCP_NOTIFICATION_HAS_RESPONSE");
    }
  }
  return {};
}

// Needs a transcript that check_wire_schedule has accepted. Besides the successful call it demands
// two refusals: the unknown method must be answered with -32601, the JSON-RPC code for a method
// not found, and the path outside the workspace with -32602, the code for invalid parameters.
std::expected<void, std::string> check_exchange(const json& wire, std::string_view path) {
  // Compared as a whole object, so an extra or missing parameter in the call fails as surely as a
  // wrong path.
  const json expected_call = {{"name", "kavro.text_stats"}, {"arguments", {{"path", std::string(path)}}}};
  const json& tools = at(wire[2], "received", "result", "tools");
  const bool exchange =
      is_text(at(wire[0], "sent", "params", "protocolVersion"), kMcpProtocolVersion) &&
      is_text(at(wire[0], "received", "result", "protocolVersion"), kMcpProtocolVersion) &&
      at(wire[0], "received", "result", "capabilities", "tools").is_object() &&
      tools.is_array() && tools.size() == 1 && is_text(member(tools[0], "name"), "kavro.text_stats") &&
      at(wire[3], "sent", "params") == expected_call && at(wire[3], "received", "result", "isError") == json(false) &&
      is_integer_equal(at(wire[4], "received", "error", "code"), -32601) &&
      is_integer_equal(at(wire[5], "received", "error", "code"), -32602) &&
      is_text(at(wire[5], "sent", "params", "arguments", "path"), "../outside.txt");
  if (!exchange) return fail("MCP_PROTOCOL_EXCHANGE_INVALID");
  return {};
}

// Relies on the earlier checks for the transcript's fourth entry and on the caller for a "text"
// that is a string. Bytes and characters are recounted from the snapshot's text and differ when it
// holds characters outside ASCII.
std::expected<void, std::string> check_binding(const json& receipt, const json& source, std::string_view path) {
  const json& stats = at(receipt["wire"][3], "received", "result", "structuredContent");
  const std::string& text = source["text"].get_ref<const std::string&>();
  const json& sha256 = member(source, "sha256");
  const bool bound =
      is_text(member(stats, "path"), path) && member(stats, "sha256") == sha256 &&
      is_integer_equal(member(stats, "bytes"), static_cast<std::int64_t>(text.size())) &&
      is_integer_equal(member(stats, "characters"), static_cast<std::int64_t>(common::scalar_count(text))) &&
      is_integer(member(stats, "server_pid")) && member(stats, "server_pid") == member(receipt, "server_pid") &&
      is_positive_integer(member(stats, "uid")) &&
      is_non_negative_integer(member(stats, "lines")) && is_non_negative_integer(member(stats, "words")) &&
      is_text(sha256, common::sha256_hex(text));
  if (!bound) return fail("MCP_RESULT_SOURCE_MISMATCH");
  return {};
}

}  // namespace

std::vector<std::string> mcp_observed_payloads(std::string_view output) {
  return collect_marker_payloads(output, marker::kMcpObserved);
}

std::expected<json, std::string> check_mcp_receipt(std::string_view output, std::string_view path, const json& snapshot) {
  KAVRO_TRY(check_mcp_path(path));
  const json& files = member(snapshot, "files");
  const json* source = nullptr;
  if (files.is_array()) {
    for (const auto& file : files) {
      if (is_text(member(file, "path"), path)) {
        source = &file;
        break;
      }
    }
  }
  // A missing source is reported before the output is looked at, so this failure does not depend
  // on what the container printed.
  if (source == nullptr) return fail("MCP_SOURCE_NOT_IN_VALIDATED_SNAPSHOT");
  if (!member(*source, "text").is_string()) return fail("MCP_SOURCE_INVALID");

  auto payloads = mcp_observed_payloads(output);
  // Exactly one payload is accepted, since with two there would be no telling which is the real
  // one. The size is tested before the text is parsed.
  if (payloads.size() != 1 || payloads.front().size() > kMcpReceiptMaxBytes) {
    return fail("MCP_RECEIPT_MISSING_DUPLICATE_OR_OVERSIZED");
  }
  json receipt = records::read_json_text_or_discarded(payloads.front());
  if (receipt.is_discarded()) return fail("MCP_RECEIPT_INVALID");
  KAVRO_TRY(check_identity(receipt));
  const json& wire = member(receipt, "wire");
  KAVRO_TRY(check_wire_schedule(wire));
  KAVRO_TRY(check_exchange(wire, path));
  KAVRO_TRY(check_binding(receipt, *source, path));

  std::string transcript;
  try {
    // The hash is taken over the transcript written out again: compact, object keys sorted,
    // characters outside ASCII left unescaped. The script in the container must hash that same
    // form, or a correct run fails the comparison.
    transcript = wire.dump();
  } catch (const std::exception&) {
    return fail("MCP_WIRE_TRANSCRIPT_INVALID");
  }
  if (!is_text(member(receipt, "transcript_sha256"), common::sha256_hex(transcript))) {
    return fail("MCP_TRANSCRIPT_HASH_MISMATCH");
  }

  const std::string& text = (*source)["text"].get_ref<const std::string&>();
  // These fields are set after every check has passed, and assignment replaces whatever the
  // receipt itself carried under the same names.
  receipt["source"] = {{"path", std::string(path)}, {"sha256", member(*source, "sha256")},
                       {"bytes", static_cast<std::uint64_t>(text.size())}};
  receipt["verification"] = "NATIVE_MATCHED_VALIDATED_SNAPSHOT_AND_FIXED_PROTOCOL_EXCHANGE";
  receipt["provider"] = "IMPLEMENTED_NEW_INCORPORATED_MCP_TEXT_STATS_PROVIDER";
  receipt["external_server_host"] = false;
  // The pages of the revision the exchange follows.
  const std::string base = fmt::format("{}/{}", kProtocolRevisions, kMcpProtocolVersion);
  receipt["specifications"] = json::array({base + "/basic/lifecycle", base + "/basic/transports", base + "/server/tools"});
  return receipt;
}

}  // namespace kavro::execution
