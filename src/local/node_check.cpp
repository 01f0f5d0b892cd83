/*
 * Checks the syntax of one JavaScript file by piping its text into node and turning the outcome
 * into a JSON result or a message for the user. The parent folders are pinned first, then the path
 * is resolved and the text read, so a refused path is reported before a missing node or a wrong
 * extension. Since node sees standard input and not a file name, the module kind has to be worked
 * out here and passed as a flag. The child's output is screened before a byte of it reaches the
 * result or an error message.
 */
#include "local/node_check.hpp"

#include "common/child_process.hpp"
#include "common/child_run_codes.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "local/checked_write.hpp"
#include "local/path_code.hpp"
#include "local/path_rules.hpp"
#include "local/text_read.hpp"
#include "common/utf8.hpp"
#include "private_storage/sensitive_text.hpp"
#include "records/command_profile.hpp"
#include "records/json_text_reader.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kavro::local {
namespace {

// Whether a .js file is an ES module: node's own rule, the "type" of the nearest package.json,
// looked for from the file's folder up to the authorised root and read by the text-read rules.
bool javascript_is_module(const std::string& root, std::string_view path) {
  std::string folder(path);
  for (;;) {
    // For "src/a.js" the first round leaves "src" and reads "src/package.json"; once no slash is
    // left the folder is empty and the manifest is the root's own "package.json".
    const auto slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    const std::string manifest = folder.empty() ? "package.json" : folder + "/package.json";
    auto text = workspace_read_text_file(root, manifest);
    if (text) {
      const auto parsed = records::read_json_text_or_discarded(*text);
      // The first manifest that can be read decides, even without a "type": a missing member
      // compares as null, and text that is not a JSON object also gives false.
      return parsed.is_object() && parsed.value("type", nlohmann::json()) == "module";
    }
    if (text.error() != path_code::kLinkDenied || folder.empty()) return false;
  }
}

}  // namespace

std::expected<nlohmann::json, std::string> agent_run_node_check(const ToolContext& context,
                                                                const std::string& root,
                                                                std::string_view path,
                                                                const std::atomic<bool>& cancel) {
  const FolderHold hold = KAVRO_TRY(agent_pin_parent_folders(root, path));  // kept until the check has run
  const auto resolved = KAVRO_TRY(resolve_workspace_path(root, path));
  auto text = KAVRO_TRY(workspace_read_text_file(root, path));
  const auto node = context.programs.find("node");
  // An empty program path counts as a missing tool, just like an absent entry.
  if (node == context.programs.end() || node->second.empty()) {
    return std::unexpected("Herramientas no disponibles");
  }
  const std::string_view extension = file_name_extension(resolved);
  if (extension != "js" && extension != "mjs" && extension != "cjs") {
    return std::unexpected("node_check solo admite archivos JavaScript");
  }

  common::ChildSpec spec;
  spec.program = node->second;
  spec.args = {"--no-addons", "--check"};
  // Standard input is checked as CommonJS unless told otherwise, which would report every
  // import or export of a valid module as a syntax error.
  if (extension == "mjs" || (extension == "js" && javascript_is_module(root, path))) {
    spec.args.push_back("--input-type=module");
  }
  // The lone dash makes node read the program from standard input; options have to stand before
  // it.
  spec.args.push_back("-");
  spec.cwd = root;
  spec.stdin_bytes = std::move(text);
  spec.stdout_spec = {common::OutputMode::Capture, kNodeCheckOutputCap};
  spec.stderr_spec = {common::OutputMode::Capture, kNodeCheckOutputCap};
  spec.time_limit = kToolTimeLimit;
  // The child run watches the caller's flag through this pointer, so the flag must outlive
  // run_child.
  spec.cancel = &cancel;
  auto run = common::run_child(spec);
  if (!run) {
    return common::fail(common::child_start_code(run.error(),
                                                 {.otherwise = "Proceso falló",
                                                  .spawn_failed = "Node no está instalado; no se ejecutó el perfil",
                                                  .pipe_failed = "stdout no disponible"}));
  }
  // Tested before stdin_failed, so a run stopped while its input was still being sent is reported
  // as cancelled or timed out.
  if (run->end == common::ChildEnd::Cancelled || run->end == common::ChildEnd::TimedOut) {
    return std::unexpected("Comando cancelado o timeout; no se reintentó");
  }
  if (run->stdin_failed) return std::unexpected("No se pudo enviar texto al verificador");
  const std::string out = common::utf8_lossy(run->out);
  const std::string err = common::utf8_lossy(run->err);
  // The cap is applied again after conversion because the converted text may differ in length from
  // the captured bytes. This test must stay ahead of the exit code test, whose message quotes
  // stderr.
  if (run->out_overflow || run->err_overflow || out.size() > kNodeCheckOutputCap ||
      err.size() > kNodeCheckOutputCap || private_storage::contains_secret_like_text_extended(out) ||
      private_storage::contains_secret_like_text_extended(err)) {
    return std::unexpected("Salida sensible o demasiado grande");
  }
  // A child that ended without an exit code gets -1 and so takes the failure branch below.
  const int exit_code = common::child_exit_code(*run).value_or(-1);
  if (exit_code != 0) return std::unexpected(fmt::format("node_check falló (exit {}): {}", exit_code, err));

  nlohmann::json result = nlohmann::json::object();
  // Nonzero codes have already returned, so a result object stands for a passed check.
  result["exit_code"] = 0;
  result["isolation"] = "LOCAL_NATIVE_NOT_OS_SANDBOX";
  result["max_processes"] = 1;
  result["path"] = std::string(path);
  result["profile"] = records::command_profile::kNodeCheck;
  result["profile_semantics"] = "SYNTAX_CHECK_ONLY_NO_PROJECT_CODE_EXECUTION";
  result["stderr"] = err;
  result["stdout"] = out;
  // A literal, not computed from kToolTimeLimit: changing that limit does not change the number
  // reported here.
  result["timeout_seconds"] = 5;
  return result;
}

}  // namespace kavro::local
