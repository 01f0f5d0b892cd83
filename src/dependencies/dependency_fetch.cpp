/*
 * Turns one lockfile of the workspace into a receipt for its fetched packages. The ecosystem
 * selects the lockfile's name, the text is read and hashed, and both go as a JSON request to a
 * Python runner that does the fetching. The runner's standard output must be a JSON object naming
 * the same digest and ecosystem before fields are added to it and it is returned. Failures come
 * back as text that starts with a code, apart from those of starting the runner, which KAVRO_TRY
 * passes on.
 */
#include "dependencies/dependency_fetch.hpp"

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "dependencies/dependency_scripts.hpp"
#include "execution/python_launch.hpp"
#include "local/text_read.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::dependencies {
namespace {

using common::fail;
using execution::python_command;
using execution::start_python_runner;
using nlohmann::json;

constexpr unsigned kFetchSeconds = 300;
constexpr std::size_t kFailureMessageScalars = 400;
// The registries' hosts, as the fetch program accepts them.
constexpr std::string_view kRegistryHosts[] = {"static.crates.io", "registry.npmjs.org", "pypi.org",
                                               "files.pythonhosted.org"};

// An empty result marks an unsupported ecosystem, which dependency_fetch refuses before it reads
// anything.
std::string_view lockfile_of(std::string_view ecosystem) {
  if (ecosystem == "cargo") return "Cargo.lock";
  if (ecosystem == "npm") return "package-lock.json";
  if (ecosystem == "pip") return "requirements.txt";
  return {};
}

// Outer slashes are dropped so that the path stays relative to the root: "/web/app/" with
// package-lock.json gives "web/app/package-lock.json", and "/" gives just the lockfile's name.
std::string lock_path(std::string_view path, std::string_view lockfile) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  return path.empty() ? std::string(lockfile) : fmt::format("{}/{}", path, lockfile);
}

// The loopback bases a test build's host map gives the registries, by host.
json registry_routes(const common::http::HostMap& host_map) {
  json routes = json::object();
  for (std::string_view host : kRegistryHosts) {
    auto mapped = host_map.rewrite(fmt::format("https://{}/", host));
    // Both the call's result and the address inside it must be present; a host without a mapping
    // gets no route.
    if (mapped && *mapped) routes[std::string(host)] = **mapped;
  }
  return routes;
}

// Keeps overwriting the result with each line that is not blank, so the final one remains; for a
// Python traceback that is normally the exception itself. Blank output gives an empty message.
std::string last_message(std::string_view stderr_text) {
  std::string_view last;
  common::for_each_line(stderr_text, [&](std::size_t, std::string_view line) {
    const std::string_view trimmed = common::trim_unicode_whitespace(line);
    if (!trimmed.empty()) last = trimmed;
    return true;
  });
  return std::string(common::first_scalars(last, kFailureMessageScalars));
}

}  // namespace

std::expected<json, std::string> dependency_fetch(const std::string& root, std::string_view ecosystem,
                                                  std::string_view path, const common::CancelFlag& cancel,
                                                  const std::vector<std::string>& environment,
                                                  const common::http::HostMap* host_map) {
  const std::string_view lockfile = lockfile_of(ecosystem);
  if (lockfile.empty()) return fail("DEPENDENCY_ECOSYSTEM_DENIED: usa cargo, npm o pip");
  const std::string lock = lock_path(path, lockfile);
  auto text = local::workspace_read_text_file(root, lock);
  if (!text) {
    return std::unexpected(fmt::format(
        "LOCKFILE_REQUIRED: {} no está disponible ({}); no se resuelven dependencias sin archivo de bloqueo", lock,
        text.error()));
  }
  if (common::cancelled(cancel)) return fail("DEPENDENCY_FETCH_CANCELLED");
  // The digest is taken from the very text placed in the request, so the receipt can be checked
  // against what was sent even if the file changes meanwhile.
  const std::string lock_sha256 = common::sha256_hex(*text);
  std::string request;
  try {
    json value = {{"deps_code", std::string(dependency_plan_script())},
                  {"ecosystem", std::string(ecosystem)},
                  {"lock_sha256", lock_sha256},
                  {"lock_text", *text}};
    if (host_map && !host_map->empty()) value["registry_routes"] = registry_routes(*host_map);
    // Dumping throws when a string is not valid UTF-8, which the handler turns into an error
    // result.
    request = value.dump();
  } catch (const std::exception&) {
    return fail("DEPENDENCY_REQUEST_INVALID");
  }

  const auto started = std::chrono::steady_clock::now();
  auto ran = KAVRO_TRY(start_python_runner(python_command(dependency_fetch_program(), "fetch", environment),
                                           std::move(request), cancel, kFetchSeconds));
  if (ran.exit_code != 0) return std::unexpected("DEPENDENCY_FETCH_FAILED: " + last_message(ran.stderr_text));
  json receipt = records::read_json_text_or_discarded(common::trim_unicode_whitespace(ran.stdout_text));
  if (receipt.is_discarded() || !receipt.is_object()) return fail("DEPENDENCY_RECEIPT_INVALID");
  // A missing field reads as null, which equals neither string, so an incomplete receipt is
  // refused like one for another lockfile.
  if (receipt.value("lock_sha256", json()) != lock_sha256 || receipt.value("ecosystem", json()) != ecosystem) {
    return fail("DEPENDENCY_RECEIPT_NOT_BOUND_TO_LOCK");
  }
  const json files = receipt.value("files", json());
  receipt["lockfile"] = lock;
  receipt["duration_ms"] = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  // A receipt whose files field is absent or not an array counts as 0 packages.
  receipt["packages"] = files.is_array() ? files.size() : std::size_t{0};
  receipt["acceptance"] = "REAL_OFFICIAL_REGISTRY_FETCH_HASH_VERIFIED_NOT_FORMAL_CERTIFICATION";
  return receipt;
}

}  // namespace kavro::dependencies
