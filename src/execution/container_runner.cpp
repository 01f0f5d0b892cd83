/*
 * Carries one sandbox run from a profile and target to a JSON observation. The configured image
 * and the engine client are settled first, then the source is snapshotted and sent as a JSON
 * request on the container's standard input. After the run the container is removed before its
 * result is looked at, and only then are the exit status, the test count and the tool-protocol
 * receipt judged. The same snapshot feeds the request, the manifest and the receipt check, so the
 * observation describes the source that was sent.
 */
#include "execution/container_runner.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/program_environment.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "execution/engine_command.hpp"
#include "execution/mcp_receipt_check.hpp"
#include "execution/observation_markers.hpp"
#include "execution/runner_request.hpp"
#include "execution/sandbox_scripts.hpp"
#include "execution/source_snapshot.hpp"
#include "records/command_profile.hpp"
#include "records/project_run_failure.hpp"

namespace kavro::execution {
namespace {

using common::fail;
using nlohmann::json;
namespace command_profile = records::command_profile;

constexpr std::string_view kImageNotConfigured =
    "BLOCKED_SANDBOX_IMAGE_NOT_CONFIGURED: configure a locally available image by immutable digest";
constexpr std::string_view kImageNotPinned = "BLOCKED_SANDBOX_IMAGE_MUST_BE_IMMUTABLE_DIGEST";
constexpr std::string_view kImageUnavailable = "BLOCKED_LOCAL_LINUX_IMAGE_OR_DAEMON_UNAVAILABLE: no pull attempted";
constexpr std::string_view kZeroTests = "TEST_EXECUTION_NOT_OBSERVED_OR_ZERO_TESTS: exit zero alone is insufficient";
constexpr std::string_view kDigestSeparator = "@sha256:";
constexpr std::size_t kImageNameMaxBytes = 199;
// Bounds the whole client call that runs the container, and is also reported as timeout_seconds.
constexpr std::chrono::seconds kRunLimit{65};
constexpr std::chrono::seconds kEngineCallLimit{5};

// The confinement the run arguments ask for, as the observation reports it.
constexpr int kContainerUid = 10001;
// These figures repeat what container_run_arguments writes as literal options. Nothing ties the
// two together, so a changed limit must be changed in both places or the observation reports a
// confinement that was not asked for.
constexpr int kMemoryMb = 512;
constexpr int kCpus = 1;
constexpr int kPidsLimit = 64;
// The sum of the two tmpfs sizes in the run arguments: 32 for /tmp and 64 for /workspace.
constexpr int kWritableDiskMb = 96;

bool accepted_profile(std::string_view profile) {
  return profile == command_profile::kPythonScript || profile == command_profile::kPythonTest ||
         profile == command_profile::kPythonPytest || profile == command_profile::kNodeTest ||
         profile == command_profile::kNodeScript || profile == command_profile::kMcpTextStats;
}

// The profiles whose success needs an observed test count above zero. For the other accepted
// profiles test_count_observed stays null.
bool is_counted_profile(std::string_view profile) {
  return profile == command_profile::kPythonTest || profile == command_profile::kPythonPytest ||
         profile == command_profile::kNodeTest;
}

bool has_snapshot_path(const Snapshot& snapshot, std::string_view target) {
  return std::ranges::any_of(snapshot.files, [&](const Source& source) { return source.path == target; });
}

// Expects the target as prepare_execution_source returned it, since it is compared byte for byte
// with the snapshot's paths. Profiles other than these two pass through without a check at this
// step.
std::expected<void, std::string> check_target(std::string_view profile, std::string_view target, const Snapshot& snapshot) {
  if (profile == command_profile::kMcpTextStats && !has_snapshot_path(snapshot, target)) {
    return fail("MCP_SOURCE_NOT_IN_VALIDATED_SNAPSHOT");
  }
  if (profile == command_profile::kPythonScript &&
      (target.size() < 3 || !target.ends_with(".py") || !has_snapshot_path(snapshot, target))) {
    return fail("SCRIPT_NOT_IN_VALIDATED_SNAPSHOT");
  }
  return {};
}

std::expected<std::string, std::string> run_request(std::string_view profile, const std::string& target,
                                                    const json& snapshot_json) {
  const json request = runner_request_members(profile, target, snapshot_json);
  try {
    // dump throws when a string is not valid UTF-8; the catch turns that into an ordinary failure
    // text, so the caller sees no exception.
    return request.dump();
  } catch (const std::exception&) {
    return fail(kSourceSerializationFailed);
  }
}

// Lists size, path and hash for each file and leaves the text out, so the observation identifies
// the source without repeating it.
json source_manifest(const Snapshot& snapshot) {
  json manifest = json::array();
  for (const auto& source : snapshot.files) {
    manifest.push_back({{"bytes", static_cast<std::uint64_t>(source.text.size())}, {"path", source.path},
                        {"sha256", source.sha256}});
  }
  return manifest;
}

std::expected<std::string, std::string> configured_image(const std::vector<std::string>& environment) {
  auto image = common::environment_value(environment, kSandboxImageVariable);
  // An unset variable and one that is not UTF-8 give the same failure. The name later becomes a
  // JSON string in the observation, which has to be valid UTF-8.
  if (!image || !common::is_valid_utf8(*image)) return fail(kImageNotConfigured);
  KAVRO_TRY(check_image_reference(*image));
  return std::string(*image);
}

std::expected<void, std::string> check_local_image(const EngineCommand& base, const std::string& image,
                                                   const common::CancelFlag& cancel) {
  EngineCommand inspect = base;
  inspect.args.insert(inspect.args.end(), {"image", "inspect", "--format", "{{.Os}}", image});
  auto inspected = KAVRO_TRY(run_engine_command(inspect, "", kEngineCallLimit, cancel));
  // A client that ended without an exit code also fails here, because an empty optional differs
  // from 0. The trim takes off the line end that the client prints after the format's output.
  if (inspected.exit_code != 0 || common::trim_unicode_whitespace(inspected.stdout_text) != "linux") {
    return fail(kImageUnavailable);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> check_image_reference(std::string_view image) {
  // The split is at the first separator. A second "@sha256:" would land in the digest part and
  // fail there, since '@' is not a hexadecimal digit.
  const std::size_t split = image.find(kDigestSeparator);
  if (split == std::string_view::npos) return fail(kImageNotPinned);
  const std::string_view name = image.substr(0, split);
  const std::string_view digest = image.substr(split + kDigestSeparator.size());
  // A leading '-' is refused because the image is passed as a bare argument, where the client
  // would read it as an option.
  const bool name_ok = !name.empty() && name.size() <= kImageNameMaxBytes && !name.starts_with('-') &&
                       std::ranges::all_of(name, [](char c) {
                         return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '.' || c == '_' || c == '/' || c == ':' || c == '-';
                       });
  const bool digest_ok = digest.size() == 64 && std::ranges::all_of(digest, [](char c) {
                           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                         });
  if (!name_ok || !digest_ok) return fail(kImageNotPinned);
  return {};
}

std::string next_container_name() {
  // The runs of this process, counted so that two runs in one millisecond get two names.
  static std::atomic<std::uint64_t> runs{0};
  // fetch_add gives the count before the increase, so the first run of the process ends in "-0"
  // and the second in "-1".
  const std::uint64_t run = runs.fetch_add(1);
  return fmt::format("{}{}-{}-{}", kContainerNamePrefix, ::getpid(), common::unix_time_ms_now(), run);
}

// The order matters: what stands before the image is read by the engine, and what follows it goes
// to the python3 entry point. --interactive keeps standard input open so that the request can
// reach the script. Equal --memory and --memory-swap values leave the container no swap.
std::vector<std::string> container_run_arguments(const std::string& name, const std::string& image) {
  return {"run",
          "--pull=never",
          "--rm",
          "--interactive",
          "--name",
          name,
          "--network=none",
          "--read-only",
          "--user=10001:10001",
          "--cap-drop=ALL",
          "--security-opt=no-new-privileges",
          "--cpus=1",
          "--memory=512m",
          "--memory-swap=512m",
          "--pids-limit=64",
          "--ulimit=nofile=256:256",
          "--log-driver=none",
          "--tmpfs=/tmp:rw,nosuid,nodev,noexec,size=32m,uid=10001,gid=10001,mode=700",
          "--tmpfs=/workspace:rw,nosuid,nodev,noexec,size=64m,uid=10001,gid=10001,mode=700",
          "--workdir=/workspace",
          "--env=HOME=/tmp",
          "--env=PATH=/usr/local/bin:/usr/bin:/bin",
          "--env=PYTHONDONTWRITEBYTECODE=1",
          "--entrypoint=python3",
          image,
          "-I",
          "-c",
          std::string(workspace_runner_script())};
}

// The order of steps is part of the contract, since the first failure's text is what the caller
// gets. The profile, the image and the client are checked before any source is read, and the
// container starts only when everything else is ready.
std::expected<json, std::string> run_container(const std::string& root, std::string_view profile,
                                               std::string_view target, const common::CancelFlag& cancel,
                                               const std::vector<std::string>& environment) {
  if (!accepted_profile(profile)) return fail("EXECUTION_PROFILE_DENIED");
  if (profile == command_profile::kMcpTextStats) {
    KAVRO_TRY(check_mcp_path(target));
  }
  auto image = KAVRO_TRY(configured_image(environment));
  auto client = KAVRO_TRY(find_engine_client(environment));
  const EngineCommand base = engine_command(client, environment);
  KAVRO_TRY(check_local_image(base, image, cancel));

  // From here on prepared.target is used in place of the target argument, so the checks, the
  // request and the receipt all speak of the same path.
  auto prepared = KAVRO_TRY(prepare_execution_source(root, profile, target, cancel));
  json snapshot_json;
  try {
    snapshot_json = snapshot_to_json_value(prepared.snapshot);
  } catch (const std::exception&) {
    return fail(kSourceSerializationFailed);
  }
  const Snapshot* snapshot = &prepared.snapshot;
  KAVRO_TRY(check_target(profile, prepared.target, *snapshot));
  // The last look at the flag before the container is started; after this, run_engine_command
  // watches it.
  if (common::cancelled(cancel)) return fail(kCancelledBeforeDispatch);

  const std::string name = next_container_name();
  auto request = KAVRO_TRY(run_request(profile, prepared.target, snapshot_json));
  json manifest = source_manifest(*snapshot);

  const auto started = std::chrono::steady_clock::now();
  EngineCommand run = base;
  auto arguments = container_run_arguments(name, image);
  run.args.insert(run.args.end(), arguments.begin(), arguments.end());
  // The result is kept instead of being returned early on failure, because the removal below has
  // to happen in either case.
  auto ran = run_engine_command(run, std::move(request), kRunLimit, cancel);
  // The container goes whatever the run gave; an unconfirmed removal outweighs any other failure.
  if (!remove_owned_container(base, name)) {
    return std::unexpected(fmt::format("EXECUTION_CLEANUP_UNCONFIRMED: inspect owned container {}; no automatic retry",
                                       name));
  }
  if (!ran) return std::unexpected(std::move(ran.error()));
  // A missing exit code counts as a failure too and is printed as "None".
  if (ran->exit_code != 0) {
    return std::unexpected(fmt::format("{}{}: {} {}", records::project_run_failure::kContainerPrefix,
                                       exit_status_text(ran->exit_code),
                                       ran->stdout_text, ran->stderr_text));
  }
  json count = nullptr;
  if (is_counted_profile(profile)) {
    auto observed = observed_test_count(profile, ran->stdout_text);
    // A test command can exit with 0 without having run a test, so both a missing count and a
    // count of 0 fail the run.
    if (!observed || *observed == 0) return fail(kZeroTests);
    count = *observed;
  }
  json mcp = nullptr;
  if (profile == command_profile::kMcpTextStats) {
    // Checked against the very JSON that went into the request, so a receipt about other text does
    // not pass.
    auto receipt = KAVRO_TRY(check_mcp_receipt(ran->stdout_text, prepared.target, snapshot_json));
    mcp = std::move(receipt);
  }

  json observation = json::object();
  observation["test_count_observed"] = count;
  observation["profile"] = std::string(profile);
  observation["mcp"] = std::move(mcp);
  observation["isolation"] = "LOCAL_LINUX_CONTAINER";
  observation["image"] = image;
  // Reading the optional is allowed here because the check above has returned for an empty one;
  // the value is 0 at this point.
  observation["exit_code"] = *ran->exit_code;
  observation["stdout"] = ran->stdout_text;
  observation["stderr"] = ran->stderr_text;
  observation["source_manifest"] = std::move(manifest);
  observation["source_bytes"] = snapshot->bytes;
  observation["excluded_entries"] = snapshot->excluded;
  // This and the limits below state what the run arguments ask for; they are constants, not
  // measurements taken from the container.
  observation["host_mounts"] = 0;
  observation["network"] = "none";
  observation["uid"] = kContainerUid;
  observation["memory_mb"] = kMemoryMb;
  observation["cpus"] = kCpus;
  observation["pids_limit"] = kPidsLimit;
  observation["writable_disk_mb"] = kWritableDiskMb;
  observation["timeout_seconds"] = kRunLimit.count();
  observation["cleanup"] = "CONFIRMED";
  observation["host_changes"] = "NONE";
  observation["acceptance"] = "EXECUTED_NOT_INDEPENDENTLY_ACCEPTED";
  // The clock is read here, so the duration also covers the container's removal and the checks of
  // the output.
  observation["duration_ms"] = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return observation;
}

}  // namespace kavro::execution
