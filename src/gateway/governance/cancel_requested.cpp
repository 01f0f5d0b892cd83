/*
 * Maps CancelRequested to a record of two required keys that refuses undeclared ones; the table is
 * built once, on first use.
 */
#include "gateway/governance/cancel_requested.hpp"

#include "records/record_table.hpp"

namespace kavro::gateway {

const records::RecordTable& record_table(std::type_identity<CancelRequested>) {
  using namespace records;
  static const RecordTable table("CancelRequested", refuse_undeclared, {
      required<&CancelRequested::effective>("effective"),
      required<&CancelRequested::status>("status"),
  });
  return table;
}

}  // namespace kavro::gateway
