#pragma once
// The change log beside the store's file: gateway-r7.changes holds, after one header line naming
// the gateway-r7.json it extends (its size and digest), one record per save, each what that save
// changed (store_written.hpp), appended and synced before the save answers. Loading reads the base
// and replays the records; a fold writes a new base and a new log holding only its header.
//
// Header: "kavro-store-changes 1 <base bytes> <base digest, 16 hex>\n".
// Record: "#<save number> <payload bytes> <payload digest, 16 hex>\n", the payload, "\n".
// A record cut short at the end of the file, or the last record with a wrong digest, was never
// acknowledged (its sync had not returned): it is dropped. A wrong record before the last one or a
// header that cannot be read make the log damaged. Records are replayed in the file's order (the
// order of their numbers: saves are written in that order; numbers start again with each run).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::vertex {

inline constexpr std::string_view kStoreLogFileName = "gateway-r7.changes";
inline constexpr std::string_view kStoreLogPendingName = "gateway-r7.changes.pending";

// A 64-bit digest of `bytes`, for telling a base or a message apart from another (not a secret).
std::uint64_t store_digest(std::string_view bytes);

struct StoreLogBase {
  std::uint64_t size = 0;
  std::uint64_t digest = 0;
  bool operator==(const StoreLogBase&) const = default;
};

std::string store_log_header(const StoreLogBase& base);
// One framed record.
std::string store_log_record(std::uint64_t number, std::string payload);

struct StoreLogRecord {
  std::uint64_t number = 0;
  std::string_view payload;  // inside the text read
};
struct StoreLogRead {
  StoreLogBase base;
  std::vector<StoreLogRecord> records;
  std::uint64_t kept_bytes = 0;  // the header and the whole records: what a torn end is cut back to
};
// Reads a whole log's text; fails on a damaged log.
std::expected<StoreLogRead, std::string> read_store_log(std::string_view text);

}  // namespace kavro::vertex
