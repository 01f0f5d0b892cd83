// The governance commands through the real command host, with scripted native answers: the
// policy command, the memory command, and a stored state file that must be kept aside.
#include "host/host_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kavro {
namespace {

using nlohmann::json;
using testing::HostOptions;
using testing::HostRun;
using testing::TempDir;

// Reads in binary so that a file can be compared byte for byte. A file that cannot be opened gives
// an empty string, not an error.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The version 99 and the reservation of 5 are values the host must not take from the caller.
// Finding either in an answer or in the stored file would show that it did.
json policy(std::string workspace, std::string privacy = "PUBLIC", std::uint64_t budget = 2'500'000,
            bool retain = true) {
  return json{{"workspace", std::move(workspace)},
              {"version", 99},
              {"privacy", std::move(privacy)},
              {"allowed_providers", {"groq", "ollama"}},
              {"allowed_regions", {"PROVIDER_MANAGED", "LOCAL"}},
              {"budget_micro_usd", budget},
              {"reserved_micro_usd", 5},
              {"retain", retain},
              {"allow_fallback", false}};
}

using kavro::testing::host_request;

// `more` brings the arguments of the one action, such as text or score. Workspace and action are
// set last, so they win over equal keys in it.
json memory(std::string id, std::string workspace, std::string action, json more = json::object()) {
  more["workspace"] = std::move(workspace);
  more["action"] = std::move(action);
  return host_request(std::move(id), "gateway_memory", std::move(more));
}

// GoogleTest builds a new fixture for each test, so each test starts with an empty home. Runs
// inside one test share that home, and since each run is a new process, what a later one knows of
// earlier ones comes from disk.
class GatewayHostTest : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return home_.path() / ".kavro" / "private-r8"; }
  std::filesystem::path state_file() const { return folder() / "gateway-r4.json"; }

  // One host process: gateway_policy runs as a task, so calls whose order matters go to
  // separate runs.
  HostRun run(const std::vector<json>& requests, const std::vector<std::string>& dialogs = {}) {
    HostOptions options{home_.path(), {}, std::chrono::milliseconds(60000)};
    // `dialogs` holds the answers to the host's questions in the order they are asked, and
    // `now_ms` pins the clock so that stored timestamps can be compared exactly.
    options.environment["KAVRO_TEST_SEAMS"] = json{{"dialogs", dialogs}, {"now_ms", 1'792'454'400'000ull}}.dump();
    HostRun result = testing::run_host(requests, options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0);
    return result;
  }
  json answer(const HostRun& result, const std::string& id) {
    // A function that returns a value cannot use ASSERT_TRUE. A missing answer is recorded as a
    // failure and returned as null, so the caller's lookup of "ok" or "error" reads null and does
    // not crash.
    auto line = result.answer(id);
    EXPECT_TRUE(line) << id;
    return line ? *line : json();
  }
  // Reads the file anew on each call, so it shows the state after the latest run. It throws if the
  // file does not exist, because empty text is not JSON.
  json stored() { return json::parse(read_bytes(state_file())); }

  TempDir home_;
};

TEST_F(GatewayHostTest, APolicyIsStoredOnlyAfterYesWithTheSystemsVersionAndReservation) {
  // Refused inputs never show the question: the one scripted "yes" is still there afterwards.
  json nine_regions = policy("w1");
  // Nine entries, each with the same region name, so that the length of the list is what stands
  // out. The next policy has a short list with a region that is not accepted.
  nine_regions["allowed_regions"] = json(std::vector<std::string>(9, "SG"));
  json unknown_region = policy("w1");
  unknown_region["allowed_regions"] = {"EU"};
  // In order: an id of 101 characters, an id with a space, a budget one micro USD over
  // 100,000,000, the nine regions and the region "EU". The index printed on failure points into
  // this list.
  const std::vector<json> refused = {policy(std::string(101, 'w')), policy("w 1"), policy("w1", "PUBLIC", 100'000'001),
                                     nine_regions, unknown_region};
  for (std::size_t i = 0; i < refused.size(); ++i) {
    // Every refused policy gets a host of its own with a "yes" at hand, so the error cannot come
    // from missing consent.
    auto result = run({host_request("p", "gateway_policy", {{"policy", refused[i]}})}, {"yes"});
    EXPECT_EQ(answer(result, "p")["error"], "POLICY_INPUT_DENIED") << i;
  }
  EXPECT_FALSE(std::filesystem::exists(state_file()));

  // The policy itself is acceptable here; only the answer differs. That no file appears shows that
  // nothing is written ahead of the consent.
  auto denied = run({host_request("p", "gateway_policy", {{"policy", policy("w1")}, {"locale", "en"}})}, {"no"});
  EXPECT_EQ(answer(denied, "p")["error"], "POLICY_CONSENT_DENIED");
  EXPECT_FALSE(std::filesystem::exists(state_file()));

  auto approved = run({host_request("p", "gateway_policy", {{"policy", policy("w1")}})}, {"yes"});
  // Starts from the policy as sent and replaces two fields, so all the others must come back
  // unchanged. A workspace with no stored policy gets version 2, whatever version the caller
  // sends.
  json expected = policy("w1");
  expected["version"] = 2;
  expected["reserved_micro_usd"] = 0;
  EXPECT_EQ(answer(approved, "p")["ok"], expected);
  EXPECT_EQ(stored()["policies"]["w1"], expected);
  struct stat info {};
  ASSERT_EQ(::stat(state_file().c_str(), &info), 0);
  // The mask drops the file type and keeps the permission, set-id and sticky bits. What is left
  // must be read and write for the owner and nothing else.
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // A policy argument with an unknown privacy class is the shell's argument error.
  json bad = policy("w1", "SECRET");
  // rfind from position 0 can match only at the start, so this is a prefix test, and the reason
  // after the colon is left open. The error differs from POLICY_INPUT_DENIED because the argument
  // cannot even be read as a policy.
  auto unread = run({host_request("p", "gateway_policy", {{"policy", bad}})}, {"yes"});
  EXPECT_EQ(answer(unread, "p")["error"].get<std::string>().rfind("invalid args `policy` for command `gateway_policy`: ", 0),
            0u);
}

TEST_F(GatewayHostTest, VersionsGrowReservationsStayAndAPrivacyChangePurges) {
  std::filesystem::create_directories(folder());
  {
    // The inner block closes the stream, so the whole file is on disk before a host starts.
    std::ofstream out(state_file(), std::ios::binary);
    // The seeded policy is at version 5 with 3,000 of its 9,000 micro USD reserved. The workspace
    // also has one conversation and one note, which the later steps keep or purge.
    out << R"({"policies":{"w1":{"workspace":"w1","version":5,"privacy":"PUBLIC","allowed_providers":["groq"],)"
           R"("allowed_regions":["PROVIDER_MANAGED"],"budget_micro_usd":9000,"reserved_micro_usd":3000,"retain":true,)"
           R"("allow_fallback":false}},"history":{"w1:s1":[{"role":"user","content":"hola"}],)"
           R"("w10:s1":[{"role":"user","content":"otro"}]},"notes":[{"id":1,"workspace":"w1","text":"nota",)"
           R"("created_ms":1,"source":"USER_DATA_UNTRUSTED_NOT_POLICY"}],"evaluations":[],"traces":[],"sequence":1})";
  }
  // A budget of 2,999 is one less than the 3,000 already reserved and is refused in spite of the
  // "yes". The next run shows that a budget equal to the reservation is enough.
  auto below = run({host_request("p", "gateway_policy", {{"policy", policy("w1", "PUBLIC", 2'999)}})}, {"yes"});
  EXPECT_EQ(answer(below, "p")["error"], "BUDGET_BELOW_EXISTING_RESERVATIONS");

  auto kept = run({host_request("p", "gateway_policy", {{"policy", policy("w1", "PUBLIC", 3'000)}})}, {"yes"});
  // 5 becomes 6, so the refused attempt used up no version. The reservation stays at the stored
  // 3,000 and does not become the 5 that was sent.
  EXPECT_EQ(answer(kept, "p")["ok"]["version"], 6);
  EXPECT_EQ(answer(kept, "p")["ok"]["reserved_micro_usd"], 3'000);
  EXPECT_EQ(stored()["notes"].size(), 1u);  // same privacy, still retained

  // Only the privacy class differs from the policy of the run before, so the purge checked below
  // comes from that change and not from the budget.
  auto changed = run({host_request("p", "gateway_policy", {{"policy", policy("w1", "PRIVATE", 3'000)}})}, {"yes"});
  EXPECT_EQ(answer(changed, "p")["ok"]["version"], 7);
  const json file = stored();
  EXPECT_EQ(file["notes"], json::array());
  EXPECT_FALSE(file["history"].contains("w1:s1"));
  // The seeded list was empty and two policies were approved, so two traces also means that the
  // refused budget left none. Index 1 is the later one, from the change to PRIVATE.
  ASSERT_EQ(file["traces"].size(), 2u);
  EXPECT_EQ(file["traces"][1]["event"], "POLICY");
  EXPECT_EQ(file["traces"][1]["status"], "USER_APPROVED");
  EXPECT_EQ(file["traces"][1]["timestamp_ms"], 1'792'454'400'000ull);
}

TEST_F(GatewayHostTest, MemoryNotesFeedbackExportAndDelete) {
  // Notes need a stored policy that retains data, so this has to succeed first; the test stops
  // here if it does not.
  ASSERT_EQ(answer(run({host_request("p", "gateway_policy", {{"policy", policy("w1")}})}, {"yes"}), "p")["ok"]["version"], 2);

  const std::string long_note(4'001, 'n');
  // All of these go to one process. The export stands after the notes because it must show the
  // single accepted one, which relies on memory commands being handled in the order sent. No
  // dialog is scripted, so none of these commands may depend on a "yes".
  auto notes = run({memory("ok", "w1", "note", {{"text", "usa tablas"}}),
                    memory("long", "w1", "note", {{"text", long_note}}),
                    memory("blank", "w1", "note", {{"text", " \n "}}),
                    memory("secret", "w1", "note", {{"text", "password=hunter2"}}),
                    memory("none", "w1", "note"),
                    memory("nopolicy", "w2", "note", {{"text", "x"}}),
                    memory("id", std::string(101, 'w'), "note", {{"text", "x"}}),
                    memory("space", "w 1", "export"),
                    memory("score", "w1", "feedback", {{"traceId", 1}, {"score", 0}}),
                    memory("result", "w1", "feedback", {{"traceId", 1}, {"score", 5}}),
                    memory("action", "w1", "Export"),
                    memory("export", "w1", "export"),
                    host_request("cancel", "gateway_cancel", {{"workspace", "w1"}, {"requestId", "r1"}})});
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(answer(notes, "ok")["ok"], (json{{"authority_changed", false}, {"status", "LOCAL_CHANGE"}}));
  EXPECT_EQ(answer(notes, "long")["error"], "NOTE_POLICY_DENIED");
  EXPECT_EQ(answer(notes, "blank")["error"], "NOTE_POLICY_DENIED");
  EXPECT_EQ(answer(notes, "secret")["error"], "NOTE_POLICY_DENIED");
  // Leaving the text out is a different error from sending a text that is refused, such as the
  // blank one.
  EXPECT_EQ(answer(notes, "none")["error"], "NOTE_REQUIRED");
  EXPECT_EQ(answer(notes, "nopolicy")["error"], "RETENTION_CONSENT_REQUIRED");
  EXPECT_EQ(answer(notes, "id")["error"], "WORKSPACE_ID_DENIED");
  EXPECT_EQ(answer(notes, "space")["error"], "WORKSPACE_ID_DENIED");
  // Both feedback calls name trace 1, and no generation has run, so there is no result to rate.
  // The score of 0 is still reported as a bad score: the score is checked first, and only a valid
  // one such as 5 gets as far as the trace.
  EXPECT_EQ(answer(notes, "score")["error"], "FEEDBACK_SCORE_DENIED");
  EXPECT_EQ(answer(notes, "result")["error"], "REAL_RESULT_REQUIRED");
  // Only the capital letter separates this from the export that works, so actions are matched by
  // case.
  EXPECT_EQ(answer(notes, "action")["error"], "MEMORY_ACTION_DENIED");
  EXPECT_EQ(answer(notes, "cancel")["error"], "REQUEST_NOT_ACTIVE");
  const json exported = answer(notes, "export")["ok"];
  ASSERT_EQ(exported["notes"].size(), 1u);
  EXPECT_EQ(exported["notes"][0]["text"], "usa tablas");
  EXPECT_EQ(exported["notes"][0]["created_ms"], 1'792'454'400'000ull);
  // The export shows what the process holds; this checks that the accepted note also reached the
  // disk and that none of the refused ones did.
  EXPECT_EQ(stored()["notes"].size(), 1u);

  auto kept = run({memory("delete", "w1", "delete", {{"locale", "en"}})}, {"no"});
  EXPECT_EQ(answer(kept, "delete")["error"], "MEMORY_DELETE_DENIED");
  EXPECT_EQ(stored()["notes"].size(), 1u);

  // One answer serves two commands: the export in the earlier batch needed none, so the "yes" is
  // for the delete. The export after it shows the result within the same process.
  auto deleted = run({memory("delete", "w1", "delete"), memory("export", "w1", "export")}, {"yes"});
  EXPECT_EQ(answer(deleted, "delete")["ok"]["status"], "LOCAL_CHANGE");
  // An emptied workspace still exports all its members, as empty lists and an empty object, rather
  // than leaving them out.
  EXPECT_EQ(answer(deleted, "export")["ok"],
            (json{{"workspace", "w1"}, {"notes", json::array()}, {"evaluations", json::array()}, {"history", json::object()}}));
  const json file = stored();
  EXPECT_EQ(file["notes"], json::array());
  // Deleting the memory leaves the policy and its version alone, so the workspace needs no new
  // consent to go on. The deletion itself is the last trace.
  EXPECT_EQ(file["policies"]["w1"]["version"], 2);
  EXPECT_EQ(file["traces"].back()["event"], "MEMORY");
}

// A stored file that cannot be accepted is never written: every command that would write or
// read governance data refuses, and the bytes and modification time stay.
TEST_F(GatewayHostTest, AnUnacceptableStateFileIsKeptAside) {
  // The first file is a complete state followed by a stray " x". The second repeats the key
  // "workspace" inside one policy, which a default nlohmann parse takes without an error, so it
  // needs a stricter reader to be noticed.
  const std::vector<std::string> files = {
      R"({"policies":{},"history":{},"notes":[],"evaluations":[],"traces":[],"sequence":0} x)",
      R"({"policies":{"w1":{"workspace":"w1","workspace":"w2","version":2,"privacy":"PUBLIC","allowed_providers":[],)"
      R"("allowed_regions":[],"budget_micro_usd":0,"reserved_micro_usd":0,"retain":true,"allow_fallback":false}},)"
      R"("history":{},"notes":[],"evaluations":[],"traces":[],"sequence":0})"};
  for (const auto& bytes : files) {
    std::filesystem::create_directories(folder());
    {
      // Both rounds use the same home, so the second has to replace the file of the first
      // completely.
      std::ofstream out(state_file(), std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    // An old time makes a rewrite visible even if it wrote the same bytes. It is set after the
    // stream has closed, since a late flush would move the modification time again.
    const timespec old_time[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, state_file().c_str(), old_time, 0), 0);

    // The two "yes" answers are for the policy and the delete, the two commands that ask. Without
    // them a refusal might be about consent and not about the file.
    auto result = run({host_request("p", "gateway_policy", {{"policy", policy("w1")}}), memory("n", "w1", "note", {{"text", "x"}}),
                       memory("e", "w1", "export"), memory("d", "w1", "delete")},
                      {"yes", "yes"});
    for (const char* id : {"p", "n", "e", "d"}) {
      EXPECT_EQ(answer(result, id)["error"], "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH") << id;
    }
    EXPECT_EQ(read_bytes(state_file()), bytes);
    struct stat info {};
    ASSERT_EQ(::stat(state_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1'600'000'000);
    // No side file may be left next to the preserved one either, so a save that was begun and then
    // dropped would be noticed.
    EXPECT_FALSE(std::filesystem::exists(folder() / "gateway-r4.pending"));
  }
}

}  // namespace
}  // namespace kavro
