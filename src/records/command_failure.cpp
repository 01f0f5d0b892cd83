/*
 * Declares a failure's two JSON fields and writes it out, replacing an unwritable text with the
 * writer's refusal.
 */
#include "records/command_failure.hpp"

#include "records/record_table.hpp"

namespace kavro::records {

const RecordTable& record_table(std::type_identity<CommandFailure>) {
  static const RecordTable table("CommandFailure", refuse_undeclared, {
      required<&CommandFailure::code>("code"),
      required<&CommandFailure::text>("text"),
  });
  return table;
}

std::string written_failure(const CommandFailure& failure) {
  std::string out;
  if (auto written = write_json(failure, out); !written) {
    // Emptied first, so nothing the failed write left can precede the substitute object.
    out.clear();
    (void)write_json(CommandFailure{failure.code, written.error()}, out);
  }
  return out;
}

}  // namespace kavro::records
