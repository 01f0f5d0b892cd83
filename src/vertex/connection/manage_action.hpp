#pragma once
// The actions of vertex_manage on the conversation store; each is also the `event` of the
// activity entry it records.
#include <string_view>

namespace kavro::vertex::manage_action {

inline constexpr std::string_view kNew = "new";                // create a chat and select it
inline constexpr std::string_view kSelect = "select";          // select a chat
inline constexpr std::string_view kDelete = "delete";          // delete a chat and its marks
inline constexpr std::string_view kRename = "rename";          // rename a chat
inline constexpr std::string_view kProject = "project";        // set or clear a chat's project
inline constexpr std::string_view kModel = "model";            // choose a chat's model
inline constexpr std::string_view kThinking = "thinking";      // choose a chat's thinking level
inline constexpr std::string_view kKind = "kind";              // choose a chat's kind before its first message
inline constexpr std::string_view kPin = "pin";                // pin or unpin a chat
inline constexpr std::string_view kArchive = "archive";        // archive or restore a chat
inline constexpr std::string_view kTrash = "trash";            // move a chat to the Papelera
inline constexpr std::string_view kUntrash = "untrash";        // bring a chat back from the Papelera
inline constexpr std::string_view kPurge = "purge";            // delete a chat in the Papelera for good
inline constexpr std::string_view kEmptyTrash = "empty";       // delete every chat in the Papelera for good
inline constexpr std::string_view kFork = "fork";              // continue a chat from one of its messages
inline constexpr std::string_view kFeedback = "feedback";      // rate an answer
inline constexpr std::string_view kRetain = "retain";          // keep the history or not
inline constexpr std::string_view kDisconnect = "disconnect";  // withdraw the consent to the cloud connection

}  // namespace kavro::vertex::manage_action
