/*
 * Pairs the members of the three search result records with their text keys, one table per record.
 * The records nest: the results hold found messages, and these hold snippet parts.
 */
#include "vertex/search/search_results.hpp"

#include "records/record_table.hpp"

namespace kavro::vertex::search {

// The unnamed argument carries only a type, which picks the overload. The table is static, built
// on the first call, so the returned reference stays valid afterwards.
const records::RecordTable& record_table(std::type_identity<SnippetPart>) {
  using namespace records;
  static const RecordTable table("SnippetPart", refuse_undeclared, {
      required<&SnippetPart::text>("text"),
      required<&SnippetPart::marked>("marked"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<FoundMessage>) {
  using namespace records;
  // The two members that may hold no value are declared differently: `time` as optional,
  // `versions` as omitted when absent.
  static const RecordTable table("FoundMessage", refuse_undeclared, {
      required<&FoundMessage::chat>("chat"),
      required<&FoundMessage::name>("name"),
      required<&FoundMessage::archived>("archived"),
      required<&FoundMessage::index>("index"),
      optional<&FoundMessage::time>("time"),
      required<&FoundMessage::snippet>("snippet"),
      required<&FoundMessage::marks>("marks"),
      omitted_when_absent<&FoundMessage::versions>("versions"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<SearchResults>) {
  using namespace records;
  static const RecordTable table("SearchResults", refuse_undeclared, {
      required<&SearchResults::chats>("chats"),
      required<&SearchResults::messages>("messages"),
      required<&SearchResults::more>("more"),
  });
  return table;
}

}  // namespace kavro::vertex::search
