/*
 * Ties each member of an import's result to its field name in a record table. Only the id of the
 * first chat may be absent, as when no chat was added.
 */
#include "vertex/chat_import/import_done.hpp"

#include "records/record_table.hpp"

namespace kavro::vertex {

const records::RecordTable& record_table(std::type_identity<ImportDone>) {
  using namespace records;
  // Built on the first call and shared by later ones.
  static const RecordTable table("ImportDone", refuse_undeclared, {
      required<&ImportDone::format>("format"),
      required<&ImportDone::total>("total"),
      required<&ImportDone::imported>("imported"),
      required<&ImportDone::archived>("archived"),
      required<&ImportDone::already>("already"),
      required<&ImportDone::stopped>("stopped"),
      optional<&ImportDone::first>("first"),
  });
  return table;
}

}  // namespace kavro::vertex
