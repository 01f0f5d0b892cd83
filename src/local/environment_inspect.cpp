#include "local/environment_inspect.hpp"

#include "common/utf8.hpp"

#include <nlohmann/json.hpp>

#include <sys/utsname.h>

namespace kavro::local {
namespace {

struct Probe {
  const char* key;
  const char* tool;
  std::vector<std::string> args;
};

}  // namespace

nlohmann::json environment_inspect_run(const ToolContext& context) {
  const Probe probes[] = {
      {"git", "git", {"--version"}},
      {"node", "node", {"--version"}},
      {"rust", "rustc", {"--version"}},
      {"python", "python", {"--version"}},
      {"wsl", "wsl.exe", {"--status"}},
      {"docker", "docker", {"version", "--format", "{{.Server.Version}}"}},
  };
  nlohmann::json tools = nlohmann::json::object();
  for (const Probe& probe : probes) {
    auto output = local_tool_run(context, probe.tool, probe.args, std::nullopt);
    nlohmann::json entry = nlohmann::json::object();
    if (output) {
      entry["state"] = "AVAILABLE";
      entry["detail"] = std::string(common::trim_unicode_whitespace(*output));
    } else {
      entry["state"] = "UNAVAILABLE";
      entry["detail"] = output.error();
    }
    tools[probe.key] = std::move(entry);
  }
  struct utsname system {};
  const std::string machine = ::uname(&system) == 0 ? system.machine : "x86_64";
  nlohmann::json reply = nlohmann::json::object();
  reply["architecture"] = machine;
  reply["execution"] = "NOT_AUTHORIZED";
  reply["os"] = "linux";
  reply["tools"] = std::move(tools);
  return reply;
}

}  // namespace kavro::local
