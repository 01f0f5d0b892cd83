/*
 * Runs a fixed list of version commands one after another through local_tool_run and gathers the
 * answers, with the machine architecture, into one EnvironmentFacts. A failed command becomes data
 * in its own entry, so one absent tool does not stop the rest. The record_table overloads name the
 * fields of the two result types and are selected by their std::type_identity argument.
 */
#include "local/environment_inspect.hpp"

#include "common/utf8.hpp"
#include "records/record_table.hpp"

#include <sys/utsname.h>

namespace kavro::local {
namespace {

// `key` names the entry in the result and `tool` the program handed to the runner; they differ for
// rust, which is probed through rustc.
struct Probe {
  const char* key;
  const char* tool;
  std::vector<std::string> args;
};

}  // namespace

const records::RecordTable& record_table(std::type_identity<ToolPresence>) {
  using namespace records;
  static const RecordTable table("ToolPresence", refuse_undeclared, {
      required<&ToolPresence::detail>("detail"),
      required<&ToolPresence::state>("state"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<EnvironmentFacts>) {
  using namespace records;
  static const RecordTable table("EnvironmentFacts", refuse_undeclared, {
      required<&EnvironmentFacts::architecture>("architecture"),
      required<&EnvironmentFacts::execution>("execution"),
      required<&EnvironmentFacts::os>("os"),
      required<&EnvironmentFacts::tools>("tools"),
  });
  return table;
}

EnvironmentFacts environment_inspect_run(const ToolContext& context) {
  const Probe probes[] = {
      {"git", "git", {"--version"}},
      {"node", "node", {"--version"}},
      {"rust", "rustc", {"--version"}},
      {"python", "python", {"--version"}},
      {"wsl", "wsl.exe", {"--status"}},
      {"docker", "docker", {"version", "--format", "{{.Server.Version}}"}},
  };
  EnvironmentFacts facts;
  for (const Probe& probe : probes) {
    auto output = local_tool_run(context, probe.tool, probe.args, std::nullopt);
    facts.tools[probe.key] = output ? ToolPresence{std::string(common::trim_unicode_whitespace(*output)),
                                                   ToolState::AVAILABLE}
                                    : ToolPresence{output.error(), ToolState::UNAVAILABLE};
  }
  struct utsname system {};
  // When uname fails, the fixed text fills the field instead of an empty machine name.
  facts.architecture = ::uname(&system) == 0 ? system.machine : "x86_64";
  return facts;
}

}  // namespace kavro::local
