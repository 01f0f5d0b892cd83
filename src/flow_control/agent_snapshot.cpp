/*
 * Declares how an agent snapshot is laid out as a record, pairing its members with their keys; the
 * table is a function-local static, built on the first call and shared by later ones.
 */
#include "flow_control/agent_snapshot.hpp"

#include "records/record_table.hpp"

namespace kavro::flow_control {

const records::RecordTable& record_table(std::type_identity<AgentSnapshot>) {
  using namespace records;
  static const RecordTable table("AgentSnapshot", refuse_undeclared, {
      required<&AgentSnapshot::mode>("mode"),
      optional<&AgentSnapshot::root>("root"),
      optional<&AgentSnapshot::expires>("expires"),
      required<&AgentSnapshot::operations>("operations"),
      required<&AgentSnapshot::missions>("missions"),
      required<&AgentSnapshot::events>("events"),
      omitted_when_absent<&AgentSnapshot::root_missing>("root_missing"),
  });
  return table;
}

}  // namespace kavro::flow_control
