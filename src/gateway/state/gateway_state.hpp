#pragma once
// The gateway's state for the whole run: the governance record that `gateway-r4.json` holds,
// the model list, the provider connections of this run and the requests in flight, behind one
// lock. Every gateway command takes the lock for its whole check-change-save sequence and
// never holds it across a native dialog or a provider call.
//
// A stored file that exists but cannot be accepted is never overwritten: the state is
// flagged, every save and dispatch is refused with "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH",
// and the file keeps its bytes and modification time until the user deals with it and restarts.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/guarded.hpp"
#include "gateway/governance/catalog.hpp"
#include "gateway/governance/enums.hpp"
#include "gateway/governance/gateway_error.hpp"
#include "gateway/governance/persisted.hpp"
#include "common/wall_clock.hpp"

namespace kavro::gateway {

inline constexpr std::string_view kStateFileName = "gateway-r4.json";
inline constexpr std::string_view kStatePendingFileName = "gateway-r4.pending";
// The largest state file read or written.
inline constexpr std::uint64_t kStateFileLimit = 8'388'608;

// One gateway request in flight, keyed by its request id. Never written to the state file.
struct ActiveRequest {
  std::string workspace;
  Provider provider = Provider::ollama;  // of the route now being tried
  // Set (never cleared) by a cancellation; shared with the request's worker and adapter.
  std::shared_ptr<std::atomic<bool>> cancel;
};

struct GatewayState {
  Persisted persisted;                    // the only part written to disk
  std::filesystem::path folder;           // the private store's root, holding gateway-r4.json
  std::vector<Model> models;              // the catalogue's, then the local server's models
  std::map<Provider, std::string> session_credentials;          // keys in use this run
  std::map<Provider, std::vector<std::string>> connections;     // model ids listed at connection
  std::map<std::string, ActiveRequest, std::less<>> active_requests;
  bool stored_file_invalid = false;       // set at load or by a failed policy or approval save
  // Workspaces whose memory-delete question is open: the delete asks without holding the lock,
  // so every change to such a workspace is refused until the question is answered.
  std::set<std::string, std::less<>> memory_deletes_asked;
  // The wall clock of trace and note times and of price validity.
  std::shared_ptr<const common::WallClock> clock;
};

// The managed state: the record behind its lock (a poisoned lock answers "STATE_LOCK"). No other
// lock is held when it is taken and none is taken while it is held; it is held across the
// state's own save, never across a provider call, a native dialog or a channel message.
using SharedGatewayState = common::Guarded<GatewayState>;

// Loads the state from `folder`: a missing gateway-r4.json gives an empty record; one that
// cannot be accepted (not a regular file, unreadable, over 8 MiB, not the record's JSON, or
// followed by anything but white space) gives an empty record and a flagged state. Only a
// file that does not exist counts as missing. The only error is the fatal one of a built-in
// catalogue that does not parse ("built-in catalog JSON: ..." or "built-in catalog schema: ...").
std::expected<GatewayState, std::string> gateway_state_load(const std::filesystem::path& folder,
                                                            std::shared_ptr<const common::WallClock> clock);
// The same with the catalogue given as text.
std::expected<GatewayState, std::string> gateway_state_load(const std::filesystem::path& folder,
                                                            std::shared_ptr<const common::WallClock> clock,
                                                            std::string_view catalog_text);

// Writes the record whole through the atomic state-file write, with the conversations of
// workspaces whose policy does not retain them left out of the file (not out of memory).
// Changes nothing in memory. Errors, the first failing step deciding:
//   "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH"  the state is flagged; nothing touched
//   "STATE_DIRECTORY_ERROR"   the folder cannot be created or opened
//   "STATE_SERIALIZE_ERROR"   the record cannot be written as JSON (text that is not UTF-8)
//   "STATE_SIZE_LIMIT"        the text is over 8 MiB
//   "STATE_WRITE_ERROR"       gateway-r4.pending cannot be created
//   "STATE_SYNC_ERROR"        the bytes cannot be written or flushed to disk, or the folder
//                             cannot be synced after the rename
//   "STATE_COMMIT_ERROR"      the rename over gateway-r4.json fails
// On every failure gateway-r4.json keeps its previous content.
std::expected<void, GatewayFailure> gateway_state_save(const GatewayState& state);

// "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH" when the state is flagged.
std::expected<void, GatewayFailure> gateway_state_require_valid(const GatewayState& state);

// True when a request of `workspace` is in flight or its memory-delete question is open.
bool workspace_request_active(const GatewayState& state, std::string_view workspace);

// The current time in milliseconds by the state's clock.
std::uint64_t gateway_now_ms(const GatewayState& state);

}  // namespace kavro::gateway
