/*
 * Builds the field tables by which the record layer knows the sample structs: a record name, a
 * policy for undeclared keys, and a list that ties member pointers to keys. Overloads are told
 * apart by the std::type_identity tag, so no record object is needed to ask for a table.
 */
#include "sample_records.hpp"

namespace kavro::records::testing {

const RecordTable& record_table(std::type_identity<Pair>) {
  // A function-local static is built once, on the first call, and lives until the program exits,
  // so the returned reference stays valid; the tables below rely on the same rule.
  static const RecordTable table("Pair", refuse_undeclared, {
      required<&Pair::a>("a"),
      required<&Pair::b>("b"),
  });
  return table;
}

const RecordTable& record_table(std::type_identity<Single>) {
  static const RecordTable table("Single", refuse_undeclared, {required<&Single::only>("only")});
  return table;
}

const RecordTable& record_table(std::type_identity<Sample>) {
  // A key may differ from its member's name: signed_value uses "signed", a C++ keyword that no
  // member could be called.
  static const RecordTable table("Sample", skip_undeclared, {
      required<&Sample::text>("text"),
      required<&Sample::flag>("flag"),
      required<&Sample::small>("small"),
      required<&Sample::medium>("medium"),
      required<&Sample::large>("large"),
      required<&Sample::signed_value>("signed"),
      required<&Sample::real>("real"),
      required<&Sample::where>("where"),
      required<&Sample::any>("any"),
      optional<&Sample::note>("note"),
      defaulted<&Sample::tags>("tags"),
      defaulted<&Sample::counts>("counts"),
      defaulted<&Sample::preferences>("preferences"),
      defaulted<&Sample::colour>("colour"),
      defaulted<&Sample::pair>("pair"),
      defaulted<&Sample::pairs>("pairs"),
  });
  return table;
}

const RecordTable& record_table(std::type_identity<Kept>) {
  // metadata has no field entry of its own, because the policy already holds the pointer to it.
  static const RecordTable table("Kept", keep_undeclared<&Kept::metadata>(), {required<&Kept::id>("id")});
  return table;
}

const RecordTable& record_table(std::type_identity<Attachment>) {
  static const RecordTable table("Attachment", refuse_undeclared, {
      omitted_when_absent<&Attachment::preview>("preview"),
      required<&Attachment::name>("name"),
  });
  return table;
}

const RecordTable& record_table(std::type_identity<Stamped>) {
  static const RecordTable table("Stamped", refuse_undeclared, {
      required<&Stamped::id>("id"),
      object_only<&Stamped::late>("late"),
  });
  return table;
}

const RecordTable& record_table(std::type_identity<Holder>) {
  static const RecordTable table("Holder", skip_undeclared, {required<&Holder::samples>("samples")});
  return table;
}

}  // namespace kavro::records::testing
