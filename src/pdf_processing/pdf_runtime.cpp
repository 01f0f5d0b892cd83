#include "pdf_processing/pdf_runtime.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <array>

#include <nlohmann/json.hpp>

#include "common/child_process.hpp"
#include "common/child_run_codes.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "pdf_processing/compiled_manifest.hpp"
#include "pdf_processing/pdf_codes.hpp"
#include "pdf_processing/runtime_check.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::pdf_processing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::string_view kInterpreter = "/usr/bin/python3";
constexpr std::string_view kWorkerName = "worker.py";
// The name of the limits' mechanism in every run result: the worker's own process group, killed
// when the run ends, and the parent-death signal; CPU time and address space limits; a seccomp
// filter that refuses new processes. All are in force before the worker reads its request.
constexpr std::string_view kMechanism = "LINUX_PROCESS_GROUP_RLIMIT_SECCOMP";

using common::fail;

std::expected<fs::path, std::string> executable_folder() {
  std::array<char, 4096> target{};
  const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
    return fail(code::kExecutablePathUnavailable);
  }
  const fs::path executable(std::string(target.data(), static_cast<std::size_t>(length)));
  if (!executable.has_relative_path() || !executable.has_parent_path()) {
    return fail(code::kExecutableParentUnavailable);
  }
  return executable.parent_path();
}

// The versions the worker reports it runs with, in the form the manifest names them.
std::optional<RuntimeIdentity> reported_identity(const json& receipt) {
  const auto runtime = receipt.find("runtime");
  if (runtime == receipt.end() || !runtime->is_object()) return std::nullopt;
  const auto python = runtime->find("python");
  const auto dependencies = runtime->find("dependencies");
  if (python == runtime->end() || !python->is_string() || dependencies == runtime->end() ||
      !dependencies->is_object()) {
    return std::nullopt;
  }
  RuntimeIdentity identity;
  identity.python = python->get<std::string>();
  for (const auto& [name, version] : dependencies->items()) {
    if (!version.is_string()) return std::nullopt;
    identity.dependencies.emplace(name, version.get<std::string>());
  }
  return identity;
}

common::ChildSpec worker_spec(const PdfRuntime& runtime, const fs::path& root, std::string request,
                              const std::atomic<bool>& cancel) {
  common::ChildSpec spec;
  spec.program = runtime.interpreter;
  // Isolated mode, no bytecode files, no site module: the worker adds Debian's package folder
  // to its path itself.
  spec.args = {"-I", "-B", "-S", (root / kWorkerName).string()};
  spec.env = {};
  spec.cwd = root.string();
  spec.stdin_bytes = std::move(request);
  spec.stdout_spec = {common::OutputMode::Capture, kReceiptMaxBytes};
  spec.stderr_spec = {common::OutputMode::Capture, kWorkerErrorMaxBytes};
  spec.time_limit = kWorkerWallTime;
  spec.cancel = &cancel;
  spec.poll_interval = kWorkerPoll;
  spec.limits = {{RLIMIT_CPU, kWorkerCpuSeconds}, {RLIMIT_AS, kWorkerMemoryBytes}};
  spec.forbid_new_processes = true;
  spec.stop_on_overflow = true;
  spec.clock = runtime.clock;
  return spec;
}

// Steps 8 to 13: what the worker's end and receipt mean.
std::expected<json, std::string> receipt_result(const common::ChildResult& run, const CheckedRuntime& checked,
                                                const std::atomic<bool>& cancel) {
  // A run that was being cancelled when it timed out or overflowed counts as cancelled.
  const bool cancelling = cancel.load();
  const common::ChildStopCodes stop_codes{
      .cancelled = code::kWorkerCancelled,
      .timed_out = cancelling ? code::kWorkerCancelled : code::kWorkerTimeout,
      .output_limit = cancelling ? code::kWorkerCancelled : code::kWorkerOutputLimit,
  };
  if (const auto stopped = common::child_stop_code(run.end, stop_codes)) return fail(*stopped);
  if (run.out_overflow || run.err_overflow) return fail(code::kWorkerOutputLimit);
  json receipt = records::read_json_text_or_discarded(run.out);
  if (receipt.is_discarded()) return fail(code::kNoValidReceipt);
  // The versions in use must be the ones the runtime was built with.
  if (!receipt.is_object() || reported_identity(receipt) != checked.identity) {
    return fail(code::kIdentityMismatch);
  }
  const bool succeeded = common::child_exit_code(run) == 0;
  const auto ok = receipt.find("ok");
  if (succeeded && ok != receipt.end() && *ok == true) {
    const auto result = receipt.find("result");
    if (result == receipt.end() || !result->is_object()) return fail(code::kReceiptInvalid);
    json out = std::move(*result);
    out["runtime_manifest_sha256"] = checked.manifest_sha256;
    out["resource_limits"] = pdf_resource_limits();
    return out;
  }
  const auto error = receipt.find("error");
  std::string text(code::kWorkerRejectedPrefix);
  text += error != receipt.end() && error->is_string() ? error->get<std::string>()
                                                       : std::string(code::kProcessOrResourceFailure);
  return std::unexpected(std::move(text));
}

}  // namespace

PdfRuntime pdf_runtime_from_process() {
  return PdfRuntime{executable_folder(), compiled_runtime_manifest(), std::string(kInterpreter), nullptr};
}

json pdf_resource_limits() {
  return json{{"active_process_limit", 1},
              {"assigned_before_input", true},
              {"cpu_seconds", kWorkerCpuSeconds},
              {"isolation", "BOUNDED_LOCAL_PARSER_NOT_OS_SANDBOX"},
              {"kill_on_close", true},
              {"mechanism", kMechanism},
              {"process_memory_bytes", kWorkerMemoryBytes},
              {"wall_timeout_seconds", kWorkerWallTime.count()}};
}

std::expected<json, std::string> pdf_runtime_run(const PdfRuntime& runtime, const json& request,
                                                 const std::atomic<bool>& cancel) {
  // Held until the worker has ended: the runtime's folders and files stay open for the run.
  const auto checked = KAVRO_TRY(pdf_runtime_check(runtime, cancel));
  if (cancel.load()) return fail(code::kCancelledBeforeDispatch);

  std::string bytes;
  try {
    bytes = request.dump();
  } catch (const json::exception&) {
    return fail(code::kRequestSerializationFailed);
  }
  if (bytes.size() > kRequestMaxBytes) return fail(code::kRequestSizeLimit);

  auto run = common::run_child(worker_spec(runtime, checked.root, std::move(bytes), cancel));
  if (!run) {
    return fail(common::child_start_code(run.error(), {.otherwise = code::kWorkerStartFailed,
                                                       .wait_failed = code::kWorkerWaitFailed,
                                                       .limits_failed = code::kJobResourceAssignmentFailed}));
  }
  return receipt_result(*run, checked, cancel);
}

}  // namespace kavro::pdf_processing
