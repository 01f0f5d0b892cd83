#pragma once
// An export of another assistant's chats taken into the conversation store. The export is read
// whole and checked first (a bad one is refused with its sentence, the store unchanged); then its
// chats are added in batches, each batch one save of the store naming the chats it added (a kill
// leaves every chat whole or absent) and folded for search under the same lock. A chat the store
// already holds (the same export's id, remembered in its marks) is skipped and counted. A stop
// ends the import after the batch under way, which is saved whole. The pictures a ChatGPT export's
// ZIP holds for its messages are kept as the chats' stored media (imported_images.hpp).
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/cancel_flag.hpp"
#include "vertex/chat_import/import_done.hpp"
#include "vertex/store/vertex_state.hpp"

namespace kavro::vertex {

inline constexpr std::size_t kImportBatchChats = 200;
// A batch is saved once its chats' messages pass this many bytes of text, whatever their number.
inline constexpr std::size_t kImportBatchBytes = 32u << 20;

// Told as the import goes: {"phase":"checking"} while the export is read and checked, then
// {"phase":"importing","done":n,"total":t} after each batch (chats done, skipped ones included).
using ImportEvents = std::function<void(const nlohmann::json& event)>;

// Errors: the export's refusal (history_import/import_failure.hpp), "Importación detenida" for a
// stop during the check, "Estado ocupado", the unreadable notice, the save's errors (the batch
// that failed is taken back; the batches saved before it stay).
std::expected<ImportDone, std::string> import_history(VertexState& state, const std::filesystem::path& path,
                                                      const common::CancelFlag& stop, const ImportEvents& on_event,
                                                      std::size_t batch_chats = kImportBatchChats);

}  // namespace kavro::vertex
