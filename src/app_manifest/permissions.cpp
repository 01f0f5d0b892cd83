/*
 * Decides which commands a page may call. build_grant_table reads the command list and one
 * capability from the compiled-in texts, maps each permission the capability names back to its
 * command, and stores the command with a copy of the capability's grant. GrantTable::check then
 * finds the command by binary search and tests origin and labels against that grant. A command
 * without an entry is refused, and an error while building yields no table at all.
 */
#include "app_manifest/permissions.hpp"

#include "app_manifest/manifest_texts.hpp"
#include "records/json_text_reader.hpp"

#include <fmt/format.h>
#include <fnmatch.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace kavro::app_manifest {
namespace {

std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Patterns are shell wildcards: "panel-*" matches "panel-2". An empty list matches nothing. The
// label is copied because fnmatch needs a terminated string.
bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  const std::string text(label);
  for (const auto& pattern : patterns) {
    if (fnmatch(pattern.c_str(), text.c_str(), 0) == 0) return true;
  }
  return false;
}

}  // namespace

std::string allow_permission_id(std::string_view command) { return "allow-" + dashed(command); }

std::string not_allowed_text(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }

// The search needs entries_ sorted by command, as build_grant_table leaves it. A local-only grant
// refuses other origins before labels are looked at; after that, a match on either the window or
// the web view is enough. Each refusal gives the same text, so the caller cannot tell the cause.
std::expected<void, std::string> GrantTable::check(std::string_view command, std::string_view window_label,
                                                   std::string_view webview_label, bool local_origin) const {
  auto found = std::lower_bound(entries_.begin(), entries_.end(), command,
                                [](const Entry& entry, std::string_view name) { return entry.command < name; });
  if (found == entries_.end() || found->command != command) return std::unexpected(not_allowed_text(command));
  const Grant& grant = found->grant;
  if (grant.local_origin_only && !local_origin) return std::unexpected(not_allowed_text(command));
  if (any_matches(grant.window_patterns, window_label) || any_matches(grant.webview_patterns, webview_label)) {
    return {};
  }
  return std::unexpected(not_allowed_text(command));
}

std::vector<std::string> GrantTable::granted_commands() const {
  std::vector<std::string> out;
  for (const auto& entry : entries_) out.push_back(entry.command);
  return out;
}

std::expected<GrantTable, std::string> build_grant_table() {
  try {
    const auto commands_read = records::read_json_text(permission_commands_text());
    if (!commands_read) return std::unexpected(fmt::format("permission manifest: {}", commands_read.error()));
    const auto commands = commands_read->get<std::vector<std::string>>();
    const auto capability_read = records::read_json_text(capability_text());
    if (!capability_read) return std::unexpected(fmt::format("permission manifest: {}", capability_read.error()));
    const nlohmann::json& capability = *capability_read;

    GrantTable table;
    // Each of the program's commands is a pair of permissions; the allow permission allows it.
    std::map<std::string, std::string> allows;
    // A command "read_file" yields "allow-read-file" and "deny-read-file". Only the allow id
    // enters the map, so a capability that names a deny id fails below as unknown. emplace keeps
    // the first command if two give the same id, as "a_b" and "a-b" would.
    for (const auto& command : commands) {
      table.permission_ids_.push_back(allow_permission_id(command));
      table.permission_ids_.push_back("deny-" + dashed(command));
      allows.emplace(allow_permission_id(command), command);
    }
    const std::map<std::string, std::string> shell_permissions{
        {"core:event:allow-listen", std::string(kEventListen)},
        {"core:event:allow-unlisten", std::string(kEventUnlisten)},
    };

    Grant grant;
    grant.window_patterns = capability.at("windows").get<std::vector<std::string>>();
    std::sort(grant.window_patterns.begin(), grant.window_patterns.end());
    grant.webview_patterns = capability.at("webviews").get<std::vector<std::string>>();
    grant.local_origin_only = capability.at("local").get<bool>();
    // With both lists empty no label could ever match, so the build stops here instead of giving a
    // table that refuses every call.
    if (grant.window_patterns.empty() && grant.webview_patterns.empty()) {
      return std::unexpected(std::string("capability default: no window or web view"));
    }

    for (const auto& permission : capability.at("permissions").get<std::vector<std::string>>()) {
      std::string command;
      if (auto own = allows.find(permission); own != allows.end()) {
        command = own->second;
      } else if (auto shell = shell_permissions.find(permission); shell != shell_permissions.end()) {
        command = shell->second;
      } else {
        // An unknown permission fails the whole build; skipping it would hide a misspelt name
        // until its command was refused.
        return std::unexpected(fmt::format("capability default: unknown permission {}", permission));
      }
      table.entries_.push_back({command, grant});
    }
    // Entries arrive in the capability's order, and check's binary search depends on this sort. A
    // permission listed twice leaves two entries with equal grants, which does not change what
    // check answers.
    std::sort(table.entries_.begin(), table.entries_.end(),
              [](const auto& a, const auto& b) { return a.command < b.command; });
    return table;
  } catch (const std::exception& error) {
    return std::unexpected(fmt::format("permission manifest: {}", error.what()));
  }
}

}  // namespace kavro::app_manifest
