/*
 * Runs one command profile in the rootless sandbox and turns what it printed into a JSON
 * observation. run_rootless looks up the profile's rule, prepares and checks a source snapshot,
 * builds the request, runs launcher and cleanup under one unit name, and judges both receipts
 * before anything is reported. Failures travel as text in std::expected and the first one ends the
 * run, so each later step may rely on the checks before it. The only changing state kept between
 * runs here is the counter behind the unit names.
 */
#include "execution_rootless/rootless_runner.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "dependencies/dependency_scripts.hpp"
#include "execution/mcp_receipt_check.hpp"
#include "execution/observation_markers.hpp"
#include "execution/python_launch.hpp"
#include "execution/runner_request.hpp"
#include "execution/sandbox_scripts.hpp"
#include "execution/source_snapshot.hpp"
#include "execution_rootless/rootless_scripts.hpp"
#include "records/command_profile.hpp"
#include "records/json_text_reader.hpp"
#include "records/project_run_failure.hpp"

namespace kavro::execution_rootless {
namespace {

using common::fail;
using dependencies::dependency_install_code;
using execution::CargoObservation;
using execution::PythonCommand;
using execution::Snapshot;
using execution::Source;
using execution::cargo_observation_from_output;
using execution::check_mcp_path;
using execution::check_mcp_receipt;
using execution::dependency_marker_payload;
using execution::observed_test_count;
using execution::prepare_execution_source;
using execution::python_command;
using execution::runner_request_members;
using execution::snapshot_to_json_value;
using execution::start_python_runner;
using nlohmann::json;
namespace command_profile = records::command_profile;

constexpr std::string_view kIsolationPrefix = "ROOTLESS_LINUX_USER_MOUNT_PID_NET_IPC_UTS_NAMESPACES_BUBBLEWRAP_";
constexpr std::string_view kCleanupUnconfirmed = "ROOTLESS_CGROUP_OR_STAGE_CLEANUP_UNCONFIRMED";
constexpr std::string_view kConfinementInvalid = "ROOTLESS_CONFINEMENT_RECEIPT_INVALID";
// The cleanup gets this limit of its own, whatever the profile's run_seconds is.
constexpr unsigned kCleanupSeconds = 15;

// The limits the launcher and the bootstrap enforce, as the observation reports them.
constexpr int kSandboxMemoryMb = 512;
// The memory, CPU and process figures are only reported from here; judge_confinement compares
// literals of its own, so a changed limit has to be changed in both places.
constexpr int kSandboxCpus = 1;
constexpr int kSandboxPidsLimit = 64;
constexpr int kStreamLimitBytes = 4096;

// One row is one permitted profile: run_rootless denies a profile that has no row.
struct ProfileRule {
  std::string_view name;
  std::string_view ecosystem;  // empty: no dependencies
  // Looked up in the snapshot by exact path, so only a lockfile at this very path counts.
  std::string_view lockfile;
  // The limit passed to the launcher's runner. reported_seconds is what the observation shows as
  // timeout_seconds; for cargo the two differ, 180 against 150.
  unsigned run_seconds;
  unsigned reported_seconds;
  unsigned writable_disk_mb;
};

constexpr ProfileRule kProfiles[] = {
    {command_profile::kPythonScript, "pip", "requirements.txt", 90, 90, 96},
    {command_profile::kPythonTest, "pip", "requirements.txt", 90, 90, 96},
    {command_profile::kPythonPytest, "pip", "requirements.txt", 90, 90, 96},
    {command_profile::kNodeTest, "npm", "package-lock.json", 90, 90, 96},
    {command_profile::kNodeScript, "npm", "package-lock.json", 90, 90, 96},
    {command_profile::kCargoTest, "cargo", "Cargo.lock", 180, 150, 256},
    {command_profile::kMcpTextStats, "", "", 90, 90, 96},
};

// The pointer refers to the constant table and stays valid; null means the profile is denied.
const ProfileRule* profile_rule(std::string_view profile) {
  for (const auto& rule : kProfiles) {
    if (rule.name == profile) return &rule;
  }
  return nullptr;
}

// For these profiles an exit status of 0 is not enough: test_count_evidence also demands at least
// one observed test. The script and MCP profiles report a null count.
bool is_counted(std::string_view profile) {
  return profile == command_profile::kPythonTest || profile == command_profile::kPythonPytest ||
         profile == command_profile::kNodeTest || profile == command_profile::kCargoTest;
}

// Replaces invalid UTF-8 instead of throwing, so that building an error text from a project's raw
// output cannot itself fail.
std::string rendered(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The result points into snapshot.files, so it is good only while that snapshot lives unchanged.
const Source* snapshot_file(const Snapshot& snapshot, std::string_view path) {
  auto found = std::ranges::find_if(snapshot.files, [&](const Source& source) { return source.path == path; });
  return found == snapshot.files.end() ? nullptr : &*found;
}

// Looks the target up in the snapshot and not on disk, so a script outside the captured files is
// refused even if it exists. The four test profiles have no target rule here and pass.
std::expected<void, std::string> check_rootless_target(std::string_view profile, std::string_view target,
                                              const Snapshot& snapshot) {
  if (profile == command_profile::kMcpTextStats && !snapshot_file(snapshot, target)) {
    return fail("MCP_SOURCE_NOT_IN_VALIDATED_SNAPSHOT");
  }
  if (profile == command_profile::kPythonScript && (!target.ends_with(".py") || !snapshot_file(snapshot, target))) {
    return fail("SCRIPT_NOT_IN_VALIDATED_SNAPSHOT");
  }
  if (profile == command_profile::kNodeScript) {
    // Only the part after the last slash is searched for a dot, so a dotted folder is not taken
    // for an extension: "lib.js/run" gives the name "run", no dot, an empty extension and a
    // refusal.
    const std::string_view name = target.substr(target.rfind('/') == std::string_view::npos ? 0 : target.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if ((extension != "js" && extension != "mjs" && extension != "cjs") || !snapshot_file(snapshot, target)) {
      return fail("SCRIPT_NOT_IN_VALIDATED_SNAPSHOT");
    }
  }
  return {};
}

json dependency_spec(const ProfileRule& rule, const Snapshot& snapshot) {
  // The MCP profile has an empty ecosystem and so no dependency step.
  if (rule.ecosystem.empty()) return nullptr;
  const Source* lock = snapshot_file(snapshot, rule.lockfile);
  // A project without the lockfile is not an error: the request then carries null for both deps
  // and deps_code.
  if (!lock) return nullptr;
  // The cache name is built from the lockfile's hash, so an edited lockfile leads to another
  // cache, while an unchanged one leads to the same name again.
  return json{{"cache", fmt::format("{}-{}", rule.ecosystem, lock->sha256)},
              {"ecosystem", std::string(rule.ecosystem)},
              {"lock_path", std::string(rule.lockfile)},
              {"lock_sha256", lock->sha256}};
}

std::expected<std::string, std::string> rootless_request(std::string_view profile, const std::string& target,
                                                         const json& snapshot_json, json deps,
                                                         std::string_view harness) {
  json request = runner_request_members(profile, target, snapshot_json);
  // Has to come before the move below: a moved-from json is null, and deps_code would then be null
  // for every run.
  request["deps_code"] = deps.is_null() ? json(nullptr) : json(dependency_install_code());
  request["deps"] = std::move(deps);
  request["harness"] = std::string(harness);
  // dump() throws on strings that are not valid UTF-8; callers expect failures only through
  // std::expected, so the exception stops here.
  try {
    return request.dump();
  } catch (const std::exception&) {
    return fail("ROOTLESS_SERIALIZATION_FAILED");
  }
}

// The four counts come from the run's output; linker, network and target are fixed texts.
json cargo_observation_json(const CargoObservation& cargo) {
  return json{{"failed", cargo.failed}, {"ignored", cargo.ignored}, {"linker", "cc"},
              {"network", "OFFLINE"},   {"passed", cargo.passed},   {"suites", cargo.suites},
              {"target", "x86_64-unknown-linux-gnu"}};
}

json manifest_of(const Snapshot& snapshot) {
  // Started as an array so that a snapshot without files gives [] and not null.
  json manifest = json::array();
  for (const auto& source : snapshot.files) manifest.push_back({{"path", source.path}, {"sha256", source.sha256}});
  return manifest;
}

// Takes off one matching pair of quotes and leaves anything else as it is. The size check keeps a
// lone quote from serving as both ends, which would make the length below wrap around.
std::string unquoted(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::string next_unit_name() {
  // The rootless runs of this process, counted so that two runs in one millisecond get two names.
  static std::atomic<std::uint64_t> runs{0};
  // fetch_add reads and advances in one step, so two threads cannot draw the same number.
  const std::uint64_t run = runs.fetch_add(1);
  return fmt::format("{}{}-{}-{}", kUnitNamePrefix, ::getpid(), common::unix_time_ms_now(), run);
}

// A file that cannot be opened yields no lines and so gives "linux". A VERSION_ID without an ID is
// dropped and gives "linux" too.
std::string os_release_distro(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::string id;
  std::string version;
  while (std::getline(file, line)) {
    // The prefix is tested at the start of the line, so "VERSION_ID=" is not mistaken for "ID=".
    // The offsets 3 and 11 are the lengths of the two prefixes, and the last matching line wins.
    if (line.starts_with("ID=")) id = unquoted(line.substr(3));
    if (line.starts_with("VERSION_ID=")) version = unquoted(line.substr(11));
  }
  if (id.empty()) return "linux";
  return version.empty() ? id : id + "-" + version;
}

// An exit status of 0 is not believed by itself. Output that is not JSON gives the receipt-invalid
// code; a readable receipt that lacks one of the three facts gives the same unconfirmed code as a
// failed exit.
std::expected<json, std::string> judge_cleanup(int exit_code, std::string_view stdout_text) {
  if (exit_code != 0) return fail(kCleanupUnconfirmed);
  json receipt = records::read_json_text_or_discarded(common::trim_unicode_whitespace(stdout_text));
  if (receipt.is_discarded()) return fail("ROOTLESS_CLEANUP_RECEIPT_INVALID");
  for (const char* fact : {"scope_stopped", "stage_absent", "cgroup_empty_or_absent"}) {
    // The order of the tests matters: on a json that is not const, [] would add a missing key to
    // an object and throws on most other types. Only the boolean true passes, not 1 or "true".
    if (!receipt.is_object() || !receipt.contains(fact) || receipt[fact] != true) return fail(kCleanupUnconfirmed);
  }
  return receipt;
}

// Accepts a receipt only when identity, the seven facts and the limits all hold; a missing key
// counts like a wrong value. The limits then decide whether the text ends in CGROUP or RLIMIT.
std::expected<std::string, std::string> judge_confinement(const json& observed) {
  if (!observed.is_object()) return fail(kConfinementInvalid);
  auto integer_is = [&](const char* key, int wanted) {
    // The type test is needed because json compares numbers across types: 1.0 would equal 1.
    return observed.contains(key) && observed[key].is_number_integer() && observed[key] == wanted;
  };
  if (!integer_is("uid", 1000) || !integer_is("pid", 1)) return fail(kConfinementInvalid);
  for (const char* fact : {"caps_zero", "no_new_privileges", "host_paths_hidden", "root_read_only",
                           "network_namespace_separate", "ipc_namespace_separate", "uts_namespace_separate"}) {
    if (!observed.contains(fact) || observed[fact] != true) return fail(kConfinementInvalid);
  }
  // Limits are compared as whole objects, so an extra key, a missing key or a number instead of a
  // text is refused. The memory text is 512 * 1024 * 1024 = 536870912 bytes; cpu.max is quota then
  // period, so equal numbers mean one CPU.
  static const json kCgroupLimits = {{"memory.max", "536870912"}, {"pids.max", "64"}, {"cpu.max", "100000 100000"}};
  static const json kProcessLimits = {{"RLIMIT_DATA", "536870912"}, {"RLIMIT_NPROC", "64"}, {"cpus", "1"}};
  // Absent limits become null, which equals neither set and falls through to the refusal.
  const json limits = observed.value("limits", json());
  if (limits == kCgroupLimits) return fmt::format("{}CGROUP", kIsolationPrefix);
  if (limits == kProcessLimits) return fmt::format("{}RLIMIT", kIsolationPrefix);
  return fail(kConfinementInvalid);
}

namespace {

// The project's files as the run gets them, and their JSON form for the runner's request.
struct RootlessSource {
  execution::PreparedSource prepared;
  json snapshot_json;
};

std::expected<RootlessSource, std::string> prepare_rootless_source(const std::string& root, std::string_view profile,
                                                                  std::string_view target,
                                                                  const common::CancelFlag& cancel) {
  // Checked on the caller's own target before any source is prepared; the checks further down use
  // the target that the preparation gives back.
  if (profile == command_profile::kMcpTextStats) KAVRO_TRY(check_mcp_path(target));
  RootlessSource source{.prepared = KAVRO_TRY(prepare_execution_source(root, profile, target, cancel)),
                        .snapshot_json = nullptr};
  try {
    source.snapshot_json = snapshot_to_json_value(source.prepared.snapshot);
  } catch (const std::exception&) {
    return fail("ROOTLESS_SERIALIZATION_FAILED");
  }
  // contains() is false on anything but an object, so a snapshot form of another type ends here as
  // well.
  if (!source.snapshot_json.contains("files") || !source.snapshot_json["files"].is_array()) {
    return fail("SOURCE_INVALID");
  }
  KAVRO_TRY(check_rootless_target(profile, source.prepared.target, source.prepared.snapshot));
  // The last look at the flag before the runner is given it; a run cancelled by now starts no
  // launcher and so needs no cleanup.
  if (common::cancelled(cancel)) return fail("ROOTLESS_CANCELLED_BEFORE_DISPATCH");
  return source;
}

// What the launcher gave, and the cleanup's judged receipt.
struct FinishedRun {
  execution::PythonRunOutput output;
  json cleanup;
};

// Runs the launcher in the unit, then the cleanup of the unit whatever the run gave, with a flag
// of its own that nothing sets; the cleanup's failure outweighs the run's own.
std::expected<FinishedRun, std::string> run_then_clean_up(const ProfileRule& rule, const std::string& unit,
                                                          std::string request, const common::CancelFlag& cancel,
                                                          const std::vector<std::string>& environment) {
  const PythonCommand launcher = python_command(rootless_launcher_program(), unit, environment);
  // The result is kept unexamined on purpose: returning on a failure here would skip the cleanup
  // and leave the unit behind.
  auto ran = start_python_runner(launcher, std::move(request), cancel, rule.run_seconds);
  // The caller's flag may already be set when a run was cancelled, which is just when the cleanup
  // is needed.
  const common::CancelFlag never = common::make_cancel_flag();
  const auto cleaned = KAVRO_TRY(start_python_runner(python_command(rootless_cleanup_program(), unit, environment),
                                                     "", never, kCleanupSeconds));
  json cleanup = KAVRO_TRY(judge_cleanup(cleaned.exit_code, cleaned.stdout_text));
  auto output = KAVRO_TRY(std::move(ran));
  // This is the launcher's own exit status. The project's status lies inside the printed receipt
  // and is judged by read_project_receipt.
  if (output.exit_code != 0) {
    return std::unexpected(fmt::format("ROOTLESS_EXECUTION_FAILED exit={}: {} {}", output.exit_code,
                                       output.stdout_text, output.stderr_text));
  }
  return FinishedRun{std::move(output), std::move(cleanup)};
}

// The runner's receipt of the project's own run, refused unless the project exited with 0.
struct ProjectReceipt {
  json receipt;
  json out;  // the project's standard output as the receipt gives it
  json err;
  std::string stdout_text;  // `out` when it is a text, else empty
};

// Parses the launcher's output and fails with the project's streams in the text when the project
// did not exit with 0, so a caller that gets a ProjectReceipt knows the status was 0.
std::expected<ProjectReceipt, std::string> read_project_receipt(const execution::PythonRunOutput& output) {
  ProjectReceipt project;
  project.receipt = records::read_json_text_or_discarded(common::trim_unicode_whitespace(output.stdout_text));
  if (project.receipt.is_discarded() || !project.receipt.is_object()) {
    return fail("ROOTLESS_EXECUTION_RECEIPT_INVALID");
  }
  // value() throws on anything but an object, hence the check above. A missing exit_code becomes
  // null, fails the integer test below and is reported as a failed run.
  const json exit_code = project.receipt.value("exit_code", json());
  project.out = project.receipt.value("stdout", json());
  project.err = project.receipt.value("stderr", json());
  if (!exit_code.is_number_integer() || exit_code != 0) {
    return std::unexpected(fmt::format("{}{}: stdout={} stderr={}", records::project_run_failure::kRootlessPrefix,
                                       rendered(exit_code),
                                       rendered(project.out), rendered(project.err)));
  }
  // get() would throw on a value that is not a text. The readers of stdout_text then see an empty
  // text, and mcp_evidence looks at out itself to tell the two cases apart.
  project.stdout_text = project.out.is_string() ? project.out.get<std::string>() : std::string();
  return project;
}

// What the profile's own output proves, each null where the profile proves nothing of it.
struct ProfileEvidence {
  json cargo = nullptr;
  json count = nullptr;
  std::string isolation;
  json mcp = nullptr;
  json dependencies = nullptr;
};

std::expected<json, std::string> cargo_evidence(std::string_view profile, const ProjectReceipt& project) {
  if (profile != command_profile::kCargoTest) return nullptr;
  auto observed = cargo_observation_from_output(project.stdout_text);
  if (!observed) return fail("CARGO_RECEIPT_MISSING_OR_DUPLICATED");
  return cargo_observation_json(*observed);
}

std::expected<json, std::string> test_count_evidence(std::string_view profile, const ProjectReceipt& project) {
  if (!is_counted(profile)) return nullptr;
  auto observed = observed_test_count(profile, project.stdout_text);
  // No test seen is treated like a failure, because a test command can exit with 0 without having
  // run anything.
  if (!observed || *observed == 0) {
    return std::unexpected(fmt::format("TEST_EXECUTION_NOT_OBSERVED_OR_ZERO_TESTS: stdout={} stderr={}",
                                       rendered(project.out), rendered(project.err)));
  }
  return *observed;
}

std::expected<json, std::string> mcp_evidence(std::string_view profile, const ProjectReceipt& project,
                                              const RootlessSource& source) {
  if (profile != command_profile::kMcpTextStats) return nullptr;
  if (!project.out.is_string()) return fail("MCP_STDOUT_MISSING");
  return check_mcp_receipt(project.stdout_text, source.prepared.target, source.snapshot_json);
}

// The one kind of evidence that cannot fail the run: without a marker, or with a payload that is
// not JSON, the observation just shows null.
json dependencies_evidence(const ProjectReceipt& project) {
  if (auto payload = dependency_marker_payload(project.stdout_text)) {
    json parsed = records::read_json_text_or_discarded(*payload);
    if (!parsed.is_discarded()) return parsed;
  }
  return nullptr;
}

// The order decides which failure is reported when several apply: cargo, test count, confinement,
// then MCP. Confinement is judged for each profile, the others only where the profile calls for
// them.
std::expected<ProfileEvidence, std::string> profile_evidence(std::string_view profile, const ProjectReceipt& project,
                                                             const RootlessSource& source) {
  ProfileEvidence evidence;
  evidence.cargo = KAVRO_TRY(cargo_evidence(profile, project));
  evidence.count = KAVRO_TRY(test_count_evidence(profile, project));
  evidence.isolation = KAVRO_TRY(judge_confinement(project.receipt.value("observed", json())));
  evidence.mcp = KAVRO_TRY(mcp_evidence(profile, project, source));
  evidence.dependencies = dependencies_evidence(project);
  return evidence;
}

// Called only after the receipts have passed their checks. run and evidence come by value so their
// parts can be moved out, while the source and the project receipt are copied from.
json rootless_observation(std::string_view profile, const ProfileRule& rule, const RootlessSource& source,
                          FinishedRun run, const ProjectReceipt& project, ProfileEvidence evidence) {
  const Snapshot& snapshot = source.prepared.snapshot;
  const json observed = project.receipt.value("observed", json());
  json observation = json::object();
  observation["acceptance"] = "EXECUTED_LOCAL_PROFILE_NOT_FORMAL_CERTIFICATION";
  observation["cargo"] = std::move(evidence.cargo);
  observation["cleanup"] = std::move(run.cleanup);
  observation["cpus"] = kSandboxCpus;
  observation["dependencies"] = std::move(evidence.dependencies);
  observation["distro"] = os_release_distro();
  observation["excluded_entries"] = snapshot.excluded;
  // Zero is known here, since read_project_receipt has refused any other status.
  observation["exit_code"] = 0;
  observation["host_source_mounts"] = 0;
  observation["isolation"] = std::move(evidence.isolation);
  observation["mcp"] = std::move(evidence.mcp);
  observation["memory_mb"] = kSandboxMemoryMb;
  observation["observed"] = observed;
  observation["pids_limit"] = kSandboxPidsLimit;
  observation["profile"] = std::string(profile);
  observation["source_bytes"] = snapshot.bytes;
  observation["source_manifest"] = manifest_of(snapshot);
  observation["stderr"] = project.err;
  observation["stdout"] = project.out;
  observation["stream_output_limit_bytes"] = kStreamLimitBytes;
  observation["test_count_observed"] = std::move(evidence.count);
  observation["timeout_seconds"] = rule.reported_seconds;
  // value() needs an object, which judge_confinement has already made sure of.
  observation["toolchain"] = observed.value("toolchain", json());
  observation["writable_disk_mb"] = rule.writable_disk_mb;
  return observation;
}

}  // namespace

std::expected<json, std::string> run_rootless(const std::string& root, std::string_view profile,
                                              std::string_view target, const common::CancelFlag& cancel,
                                              const std::vector<std::string>& environment, std::string_view harness) {
  const ProfileRule* rule = profile_rule(profile);
  if (!rule) return fail("ROOTLESS_PROFILE_DENIED");
  const RootlessSource source = KAVRO_TRY(prepare_rootless_source(root, profile, target, cancel));
  // Drawn once per run: the launcher and the cleanup must be given the same name, or the cleanup
  // would look for another unit.
  const std::string unit = next_unit_name();
  std::string request = KAVRO_TRY(rootless_request(profile, source.prepared.target, source.snapshot_json,
                                                   dependency_spec(*rule, source.prepared.snapshot), harness));
  // Starts after the snapshot and the request are ready, so duration_ms covers launcher, cleanup
  // and judging but not the preparation. The steady clock keeps it right when the wall clock is
  // set.
  const auto started = std::chrono::steady_clock::now();
  FinishedRun run = KAVRO_TRY(run_then_clean_up(*rule, unit, std::move(request), cancel, environment));
  const ProjectReceipt project = KAVRO_TRY(read_project_receipt(run.output));
  ProfileEvidence evidence = KAVRO_TRY(profile_evidence(profile, project, source));
  // run can be given away because project holds parsed copies and no references into its output.
  json observation = rootless_observation(profile, *rule, source, std::move(run), project, std::move(evidence));
  observation["duration_ms"] = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return observation;
}

}  // namespace kavro::execution_rootless
