/*
 * Reads a gateway request through its record table and makes the keys under which conversations
 * are stored. Reading checks the shape alone, so a request that was read may still be refused for
 * its contents.
 */
#include "gateway/governance/request.hpp"

#include "records/record_table.hpp"

namespace kavro::gateway {

const records::RecordTable& record_table(std::type_identity<Request>) {
  using namespace records;
  static const RecordTable table("Request", refuse_undeclared, {
      required<&Request::workspace>("workspace"),
      required<&Request::session>("session"),
      required<&Request::request_id>("request_id"),
      required<&Request::message>("message"),
      required<&Request::mode>("mode"),
      optional<&Request::manual_model>("manual_model"),
      required<&Request::kind>("kind"),
      optional<&Request::file>("file"),
      optional<&Request::root_id>("root_id"),
  });
  return table;
}

std::expected<Request, std::string> request_read_json(std::string_view text) {
  return records::from_json_text<Request>(text);
}

std::expected<Request, std::string> request_from_json_value(const nlohmann::json& value) {
  return records::from_json_value<Request>(value);
}

// Workspace "w1" with session "s1" gives "w1:s1".
std::string history_key(std::string_view workspace, std::string_view session) {
  std::string key;
  key.reserve(workspace.size() + 1 + session.size());
  key.append(workspace).push_back(':');
  key.append(session);
  return key;
}

// The size test comes first so that the index after the prefix exists. The separator must follow
// at once: "ws1:a" belongs to "ws1" but not to "ws", because the byte after "ws" is '1'.
bool history_key_of_workspace(std::string_view key, std::string_view workspace) {
  return key.size() > workspace.size() && key.starts_with(workspace) && key[workspace.size()] == ':';
}

}  // namespace kavro::gateway
