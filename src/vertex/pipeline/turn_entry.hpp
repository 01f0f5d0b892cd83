#pragma once
// The turn entry: the one door through which every chat turn runs. It refuses a turn that must
// not run; under the store's lock it chooses the route, writes the user message and builds the
// request contents; it saves the store, registers the turn as running (at most five chats, one
// turn per chat) and hands it to turn preparation; when that returns, the finish records the
// outcome (the turn record, or the failure record of a failed turn) and saves again.
//
// Every failure after the store's rollback copy was taken puts that copy back, so a refused
// turn leaves the conversation as it was; the running registration is withdrawn on every exit.
#include "vertex/store/chat_versions.hpp"
#include "vertex/connection/credential_refusal.hpp"
#include "vertex/pipeline/turn_services.hpp"

namespace kavro::vertex::pipeline {

inline constexpr std::size_t kMessageByteLimit = 64'000;
inline constexpr std::size_t kRunningChatLimit = 5;
inline constexpr std::size_t kTitleCharacters = 60;

inline constexpr std::string_view kMessageInvalid = "Mensaje vacío o demasiado largo";
inline constexpr std::string_view kAlreadyAnswering = kChatAnswering;
inline constexpr std::string_view kConsentMissing = "Acepta primero la conexión con Google Cloud.";
inline constexpr std::string_view kConversationChanged = "La conversación cambió antes de continuar";
inline constexpr std::string_view kContextTooLarge = "Contexto demasiado grande; compacta antes de enviar.";
inline constexpr std::string_view kContinuationPrefix =
    "Continuación interna de la misión original tras decisión humana registrada; no es un mensaje nuevo del "
    "usuario. Objetivo: ";

// The text of the running-chats refusal: "Ya hay 5 chats trabajando".
std::string running_limit_text();

// The part that keeps the model on the turn's objective.
std::string focus_text(std::string_view objective, std::string_view message);

// Runs one chat turn: the turn record, or the first failure's text.
TurnResult run_chat_turn(ChatTurnServices& services, ChatTurnRequest request);

}  // namespace kavro::vertex::pipeline
