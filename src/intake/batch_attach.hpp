#pragma once
// How attachments join a chat, and how the chat turn reaches them.
//
// Every attachment reaches a chat through one operation, intake_attach_batch: all or nothing, it
// checks the limits of one send, records the batch's local files as stored references (writing
// the registry file), publishes image views for the interface and adds the records to the chat's
// pending attachments. A file selected again (same conversation, canonical path, digest and size)
// keeps its reference id, also across restarts.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/cancel_flag.hpp"
#include "intake/intake_state.hpp"
#include "records/attachment_records.hpp"

namespace kavro::intake {

inline constexpr std::size_t kChatMaxAttachments = 6;
inline constexpr std::uint64_t kChatMaxInlineBytes = 16'000'000;
inline constexpr std::uint64_t kViewsMaxPreviewBytes = 24'000'000;

inline constexpr std::string_view kBatchCancelledText = "Ingesta cancelada; no se adjuntó el lote";
inline constexpr std::string_view kBatchLimitText =
    "Límite: seis adjuntos; 16 MB de contenido inline por envío, hasta 500 MB por archivo local";
inline constexpr std::string_view kRegistryRefusedText = "Registro de referencias inválido; no se concede acceso";
inline constexpr std::string_view kSelectedFileUnavailableText = "Archivo seleccionado no disponible";
inline constexpr std::string_view kRegistryFullForBatchText =
    "Registro de adjuntos lleno; olvida referencias antes de añadir otras";

// The inline content of an attachment counted against a send: the preview's bytes for a reduced
// image, the file's bytes for content sent as it is, nothing for files kept local.
std::uint64_t inline_content_bytes(const records::ChatAttachment& attachment);

// Adds `batch` (consumed) to the pending attachments of `conversation` and answers the chat's
// whole list afterwards, previews included. `cancel` is the chat's ingest flag, read before any
// work and just before the registry is written. Holds `attachments`, then `registry`, then
// briefly `views`. Errors, word for word: "Chat inválido", "Adjuntos ocupados", "Ingesta
// cancelada; no se adjuntó el lote", the limit text, "Referencias ocupadas", "Registro de
// referencias inválido; no se concede acceso", "Archivo seleccionado no disponible", "Registro
// de adjuntos lleno; olvida referencias antes de añadir otras", the registry write's own texts,
// "Vistas ocupadas". A failure before the registry is written changes nothing; after it (the
// views lock poisoned) the new references and grants stay and the chat's list is unchanged.
std::expected<std::vector<records::ChatAttachment>, std::string> intake_attach_batch(
    IntakeState& state, std::string_view conversation, std::vector<records::ChatAttachment> batch,
    const common::CancelFlag& cancel);

// The chat's pending attachments in order, without their previews; "Adjuntos ocupados".
std::expected<std::vector<records::ChatAttachment>, std::string> intake_chat_attachments(IntakeState& state,
                                                                                        std::string_view conversation);

// The model content of the chat's pending attachments whose id is listed, in the chat's order:
// the elements of an attachment's `parts` when they are an array, else `parts` itself.
// "Adjuntos ocupados".
std::expected<std::vector<nlohmann::json>, std::string> intake_select_chat_attachments(
    IntakeState& state, std::string_view conversation, const std::vector<std::string>& ids);

// Removes the listed attachments from the chat's pending list, the others keeping their order;
// nothing when the `attachments` lock is poisoned.
void intake_remove_chat_attachments(IntakeState& state, std::string_view conversation,
                                    const std::vector<std::string>& ids);

}  // namespace kavro::intake
