/*
 * Turns `Data` into its stored JSON text and back through one record table, and looks chats up by
 * id. A long text is first tried on several threads; a shorter one, or one that try gives up on,
 * is parsed in a single pass, after which each chat's versions are settled.
 */
#include "vertex/store/store_data.hpp"

#include <algorithm>
#include <thread>

#include "common/try.hpp"
#include "records/record_table.hpp"
#include "vertex/store/store_parallel_read.hpp"

namespace kavro::vertex {
namespace {

// The most threads a long store's chats are read on: a start shares the machine with the window's.
constexpr unsigned kMostReadingThreads = 4;

}  // namespace

const records::RecordTable& record_table(std::type_identity<Data>) {
  using namespace records;
  static const RecordTable table("Data", skip_undeclared, {
      defaulted<&Data::schedules>("schedules"),
      defaulted<&Data::chat_metadata>("chat_metadata"),
      required<&Data::version>("version"),
      required<&Data::consent>("consent"),
      required<&Data::principal>("principal"),
      required<&Data::project>("project"),
      required<&Data::retain>("retain"),
      required<&Data::selected>("selected"),
      required<&Data::conversations>("conversations"),
      required<&Data::activity>("activity"),
  });
  return table;
}

// Scans in store order and returns the first match. The pointer aims into `data.conversations`, so
// adding or removing chats can leave it dangling.
Conversation* find_conversation(Data& data, std::string_view id) {
  for (Conversation& chat : data.conversations) {
    if (chat.id == id) return &chat;
  }
  return nullptr;
}

Data default_data(const ConfiguredIdentity& identity) {
  Data data;
  data.principal = identity.principal;
  data.project = identity.project;
  return data;
}

std::expected<std::string, std::string> store_to_json_text(const Data& data, std::size_t reserve) {
  return records::to_json_string(data, reserve);
}

std::expected<Data, std::string> store_from_json_text(std::string_view text, std::size_t parallel_from) {
  if (text.size() >= parallel_from) {
    // `hardware_concurrency` may return 0 when the count is unknown, which becomes 2 here; 16
    // becomes 4.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, kMostReadingThreads);
    // A failure here is not reported: the single pass below decides the result and the error text.
    if (auto data = store_read_in_parallel(text, threads)) return std::move(*data);
  }
  auto data = KAVRO_TRY(records::from_json_text<Data>(text));
  for (Conversation& chat : data.conversations) KAVRO_TRY(records::settle_conversation_versions(chat));
  return data;
}

}  // namespace kavro::vertex
