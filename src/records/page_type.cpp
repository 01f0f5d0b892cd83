/*
 * Builds TypeScript declarations from record tables. Writing a table's fields can name further
 * records through record(), which queues them, and declare_pending() works through that queue
 * until nothing new turns up.
 */
#include "records/page_type.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "records/record_table.hpp"

namespace kavro::records {

std::string PageTypes::record(const RecordTable& table) {
  const auto same_name = std::find_if(named_.begin(), named_.end(),
                                      [&](const RecordTable* named) { return named->name() == table.name(); });
  if (same_name == named_.end()) {
    named_.push_back(&table);
  } else if (*same_name != &table) {
    // Tables are told apart by address, so the same table may be named repeatedly, but a second
    // table under a used name stops the program.
    std::fprintf(stderr, "two records are declared as %.*s\n", static_cast<int>(table.name().size()),
                 table.name().data());
    std::abort();
  }
  return std::string(table.name());
}

std::string PageTypes::declare_pending() {
  std::string out;
  while (declared_ < named_.size()) {
    // The position advances before the fields are written, so a record that names itself is not
    // declared again, and tables queued meanwhile are picked up by the loop.
    const RecordTable& table = *named_[declared_++];
    out += "export type " + std::string(table.name()) + " = " + page_object_type(table, *this) + ";\n";
  }
  return out;
}

std::string page_object_type(const RecordTable& table, PageTypes& types) {
  std::string out;
  for (const auto& field : table.fields()) {
    const bool may_be_left_out =
        field.presence == Presence::omitted_when_absent || field.presence == Presence::object_only;
    out += (out.empty() ? "{ " : "; ") + std::string(field.key) + (may_be_left_out ? "?: " : ": ");
    out += page_type_of(*field.codec, types);
  }
  if (table.undeclared_keys() == UndeclaredKeys::keep) out += (out.empty() ? "{ " : "; ") + std::string("[key: string]: unknown");
  return out.empty() ? "{}" : out + " }";
}

}  // namespace kavro::records
