#pragma once
// Per-window command permissions: the grant table derived from the permission manifest and the
// active capability, and the access check every page call passes before it is dispatched.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::app_manifest {

// The shell's built-in event commands a page may call.
inline constexpr std::string_view kEventListen = "plugin:event|listen";
inline constexpr std::string_view kEventUnlisten = "plugin:event|unlisten";

struct Grant {
  std::vector<std::string> window_patterns;  // glob patterns, in byte order
  std::vector<std::string> webview_patterns;
  bool local_origin_only = true;
};

class GrantTable {
 public:
  // The grants of `command` that admit a caller: the window label or the web view label
  // matches a pattern, and the origin kind fits. Refused with "Command {} not allowed by ACL".
  std::expected<void, std::string> check(std::string_view command, std::string_view window_label,
                                         std::string_view webview_label, bool local_origin) const;

  // Granted command names, in byte order (the program's commands and the two event commands).
  std::vector<std::string> granted_commands() const;
  // Every permission identifier of the program's own manifest ("allow-…", "deny-…").
  const std::vector<std::string>& permission_identifiers() const { return permission_ids_; }

 private:
  friend std::expected<GrantTable, std::string> build_grant_table();
  struct Entry {
    std::string command;
    Grant grant;
  };
  std::vector<Entry> entries_;  // sorted by command
  std::vector<std::string> permission_ids_;
};

// Builds the table from the compiled-in permission manifest and capability; the error names
// the first inconsistency (an unknown permission, a capability without windows).
std::expected<GrantTable, std::string> build_grant_table();

std::string not_allowed_text(std::string_view command);

// "agent_open_artifact" → "allow-agent-open-artifact".
std::string allow_permission_id(std::string_view command);

}  // namespace kavro::app_manifest
