// The worker's run, with scripted workers in place of the real one: what it is started with, the
// limits it runs under, and what each way of ending and each receipt gives.
#include "pdf_processing/pdf_runtime.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

#include "pdf_test_support.hpp"

namespace kavro::pdf_processing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::RuntimeFolder;
using testing::scripted_worker;

std::expected<json, std::string> run_worker(const std::string& body, const json& request = json{{"operation", "x"}},
                                            common::WaitClock* clock = nullptr) {
  RuntimeFolder folder({{"worker.py", scripted_worker(body)}});
  std::atomic<bool> clear{false};
  return pdf_runtime_run(folder.runtime(clock), request, clear);
}

TEST(WorkerRunTest, TheWorkerGetsTheSortedCompactRequestAloneWithAnEmptyEnvironmentInTheRuntimeFolder) {
  RuntimeFolder folder({{"worker.py", scripted_worker(R"(
reply({"raw": RAW.decode(), "environment": dict(os.environ), "folder": os.getcwd(), "arguments": sys.argv,
       "flags": [sys.flags.isolated, sys.flags.dont_write_bytecode, sys.flags.no_site]})
)")}});
  std::atomic<bool> clear{false};
  auto result = pdf_runtime_run(folder.runtime(), json{{"zeta", "ñ"}, {"alpha", json{{"b", 1}, {"a", 2}}}}, clear);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["raw"], "{\"alpha\":{\"a\":2,\"b\":1},\"zeta\":\"ñ\"}");
  // The interpreter itself sets LC_CTYPE when it finds no locale (it coerces the C locale to UTF-8).
  json environment = (*result)["environment"];
  environment.erase("LC_CTYPE");
  EXPECT_EQ(environment, json::object());
  const std::string root = fs::canonical(folder.root()).string();
  EXPECT_EQ((*result)["folder"], root);
  EXPECT_EQ((*result)["arguments"], json::array({root + "/worker.py"}));
  EXPECT_EQ((*result)["flags"], json::array({1, 1, 1}));
  EXPECT_EQ((*result)["runtime_manifest_sha256"], common::sha256_hex(folder.manifest()));
  EXPECT_EQ((*result)["resource_limits"].dump(),
            R"({"active_process_limit":1,"assigned_before_input":true,"cpu_seconds":30,)"
            R"("isolation":"BOUNDED_LOCAL_PARSER_NOT_OS_SANDBOX","kill_on_close":true,)"
            R"("mechanism":"LINUX_PROCESS_GROUP_RLIMIT_SECCOMP","process_memory_bytes":805306368,)"
            R"("wall_timeout_seconds":45})");
}

TEST(WorkerRunTest, TheWorkerCannotStartProcessesAndRunsUnderItsCpuAndMemoryLimitsInItsOwnGroup) {
  auto result = run_worker(R"(
import resource, subprocess, threading
def refused(start):
    try:
        start()
        return "started"
    except OSError as error:
        return error.__class__.__name__
def fork():
    if os.fork() == 0:
        os._exit(0)
def allocate():
    try:
        block = bytearray(900 * 1024 * 1024)
        return "allocated"
    except MemoryError:
        return "MemoryError"
seen = []
thread = threading.Thread(target=lambda: seen.append("ran"))
thread.start()
thread.join()
reply({"fork": refused(fork), "subprocess": refused(lambda: subprocess.run(["/bin/true"])),
       "thread": seen, "cpu": list(resource.getrlimit(resource.RLIMIT_CPU)),
       "memory": list(resource.getrlimit(resource.RLIMIT_AS)), "allocation": allocate(),
       "own_group": os.getpgid(0) == os.getpid()})
)");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["fork"], "PermissionError");
  EXPECT_EQ((*result)["subprocess"], "PermissionError");
  EXPECT_EQ((*result)["thread"], json::array({"ran"}));
  EXPECT_EQ((*result)["cpu"], json::array({30, 30}));
  EXPECT_EQ((*result)["memory"], json::array({805306368, 805306368}));
  EXPECT_EQ((*result)["allocation"], "MemoryError");
  EXPECT_EQ((*result)["own_group"], true);
}

TEST(WorkerRunTest, EachReceiptGivesItsResultOrItsCode) {
  struct Case {
    std::string name;
    std::string body;
    std::string error;  // empty: the run succeeds
  };
  const Case cases[] = {
      {"result of an object", "reply({'text': 'hola'})", ""},
      {"result an array", "reply([])", "PDF_WORKER_RECEIPT_INVALID"},
      {"no result", "reply()", "PDF_WORKER_RECEIPT_INVALID"},
      {"rejected with a code", "reply(ok=False, error='ENCRYPTED', code=1)", "PDF_WORKER_REJECTED: ENCRYPTED"},
      {"ok false without a code", "reply(ok=False)", "PDF_WORKER_REJECTED: PROCESS_OR_RESOURCE_FAILURE"},
      {"ok with a failed exit", "reply({'text': 'x'}, code=3)", "PDF_WORKER_REJECTED: PROCESS_OR_RESOURCE_FAILURE"},
      {"ok not a boolean", "reply({'text': 'x'}, ok=1)", "PDF_WORKER_REJECTED: PROCESS_OR_RESOURCE_FAILURE"},
      {"code not a text", "reply(ok=False, error=7, code=1)", "PDF_WORKER_REJECTED: PROCESS_OR_RESOURCE_FAILURE"},
      {"nothing written", "sys.exit(0)", "PDF_WORKER_NO_VALID_RECEIPT_OR_RESOURCE_LIMIT"},
      {"not JSON", "print('{ok'); sys.exit(0)", "PDF_WORKER_NO_VALID_RECEIPT_OR_RESOURCE_LIMIT"},
      {"ended by a signal", "import signal; os.kill(os.getpid(), signal.SIGKILL)",
       "PDF_WORKER_NO_VALID_RECEIPT_OR_RESOURCE_LIMIT"},
      {"too much on standard error", "sys.stderr.write('e' * 70000); sys.stderr.flush(); reply({'text': 'x'})",
       "PDF_WORKER_OUTPUT_LIMIT"},
      {"no runtime named", "reply({'text': 'x'}, runtime=None)", "PDF_RUNTIME_IDENTITY_MISMATCH"},
      {"another package version",
       "reply({'text': 'x'}, runtime={'python': '3.11-scripted', 'dependencies': {'pypdf': '9', 'reportlab': 'scripted'}})",
       "PDF_RUNTIME_IDENTITY_MISMATCH"},
      {"a package missing",
       "reply(ok=False, error='X', code=1, runtime={'python': '3.11-scripted', 'dependencies': {'pypdf': None, "
       "'reportlab': 'scripted'}})",
       "PDF_RUNTIME_IDENTITY_MISMATCH"},
  };
  for (const Case& c : cases) {
    auto result = run_worker(c.body);
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
      EXPECT_EQ((*result)["text"], "hola") << c.name;
      EXPECT_EQ((*result)["resource_limits"], pdf_resource_limits()) << c.name;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
}

TEST(WorkerRunTest, AWorkerThatFloodsItsOutputIsEndedAsSoonAsTheCapIsPassed) {
  auto flooded = run_worker("sys.stdout.write('x' * 6000001); sys.stdout.flush(); time.sleep(3600)");
  EXPECT_EQ(flooded.error(), "PDF_WORKER_OUTPUT_LIMIT");
  // Exactly the cap is a receipt that is read (here, one that is not JSON).
  auto at_cap = run_worker("sys.stdout.write(' ' * 6000000); sys.exit(0)");
  EXPECT_EQ(at_cap.error(), "PDF_WORKER_NO_VALID_RECEIPT_OR_RESOURCE_LIMIT");
}

TEST(WorkerRunTest, AWorkerThatRunsPastTheWallClockLimitIsEnded) {
  // Each look at this clock is a second later: the forty-five seconds pass within a few polls.
  testing::TickingClock clock(std::chrono::seconds(1));
  auto result = run_worker("time.sleep(3600)", json{{"operation", "x"}}, &clock);
  EXPECT_EQ(result.error(), "PDF_WORKER_TIMEOUT");
}

TEST(WorkerRunTest, CancellingAWorkerThatRunsEndsIt) {
  testing::TempDir marks;
  const fs::path started = marks.path() / "started";
  RuntimeFolder folder({{"worker.py", scripted_worker("open(REQUEST['mark'], 'w').close(); time.sleep(3600)")}});
  std::atomic<bool> cancel{false};
  std::jthread canceller([&](std::stop_token stop) {
    while (!stop.stop_requested() && !fs::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel = true;
  });
  auto result = pdf_runtime_run(folder.runtime(), json{{"mark", started.string()}}, cancel);
  EXPECT_EQ(result.error(), "PDF_WORKER_CANCELLED");
}

TEST(WorkerRunTest, ARequestOverItsLimitIsRefusedBeforeAnyWorkerStarts) {
  testing::TempDir marks;
  const fs::path started = marks.path() / "started";
  RuntimeFolder folder(
      {{"worker.py", scripted_worker("open(REQUEST['mark'], 'w').close(); reply({'bytes': len(RAW)})")}});
  std::atomic<bool> clear{false};
  // {"mark":"…","pad":"…"}: 20 bytes besides the two texts.
  const std::string mark = started.string();
  const std::size_t pad = kRequestMaxBytes - 20 - mark.size();
  auto exact = pdf_runtime_run(folder.runtime(), json{{"mark", mark}, {"pad", std::string(pad, 'x')}}, clear);
  ASSERT_TRUE(exact.has_value()) << exact.error();
  EXPECT_EQ((*exact)["bytes"], kRequestMaxBytes);
  fs::remove(started);

  auto over = pdf_runtime_run(folder.runtime(), json{{"mark", mark}, {"pad", std::string(pad + 1, 'x')}}, clear);
  EXPECT_EQ(over.error(), "PDF_REQUEST_SIZE_LIMIT");
  EXPECT_FALSE(fs::exists(started));
  auto invalid = pdf_runtime_run(folder.runtime(), json{{"mark", mark}, {"pad", std::string("\xff")}}, clear);
  EXPECT_EQ(invalid.error(), "PDF_REQUEST_SERIALIZATION_FAILED");
  EXPECT_FALSE(fs::exists(started));
}

}  // namespace
}  // namespace kavro::pdf_processing
