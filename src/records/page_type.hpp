#pragma once
// How a field type is declared on the page, in TypeScript. The interface contract
// (build/kavro-contract) writes every command's answer from the codecs and field tables below,
// so that a field renamed or retyped here changes the page's declarations.
#include <cstddef>
#include <string>
#include <vector>

namespace kavro::records {

class RecordTable;

// The records a declaration names, each declared once under its table's name.
class PageTypes {
 public:
  // The name `table` is declared under; the table is kept for declare_pending().
  std::string record(const RecordTable& table);

  // The records named so far and not yet declared, as `export type Name = { … };` lines; the
  // records those name in turn are declared too.
  std::string declare_pending();

 private:
  std::vector<const RecordTable*> named_;
  std::size_t declared_ = 0;
};

// `{ key: T; other?: U }` for the fields of `table` as its writer writes them: a key left out
// when absent is optional, an absent std::optional is written as null.
std::string page_object_type(const RecordTable& table, PageTypes& types);

}  // namespace kavro::records
