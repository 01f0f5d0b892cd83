#pragma once
// The long chat of the window tests and benchmarks: 2,000 messages, questions and answers in turn,
// the answers with tables, formulas and code on some of them, so that drawn messages differ in
// height from one another and from their plain-text placeholders.
#include <string>

#include "records/conversation.hpp"

namespace kavro::testing {

inline constexpr int kLongChatMessages = 2'000;
inline constexpr const char* kLongChatId = "chat-largo";

// Answer `n` of the long chat: a paragraph and a list, with a table, a formula or code on some.
std::string long_chat_answer(int n);

// The chat "Informe anual" of `messages` messages, its questions at even places.
records::Conversation long_chat(int messages = kLongChatMessages);

}  // namespace kavro::testing
