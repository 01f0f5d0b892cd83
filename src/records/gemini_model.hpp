#pragma once
// The cloud models a chat's turns run on (a conversation's `model`), and the choice that
// stands for one of them.
#include <string_view>

namespace kavro::records::gemini_model {

inline constexpr std::string_view kAutomatic = "automatic";              // the system's choice: kFlash
inline constexpr std::string_view kFlashLite = "gemini-3.5-flash-lite";  // the fast model, the only one at MINIMAL
inline constexpr std::string_view kFlash = "gemini-3.7-flash";           // the usual model
// Taken in turn with kFlash when a connection was cut.
inline constexpr std::string_view kFlashAlternate = "gemini-3.8-flash";
inline constexpr std::string_view kPro = "gemini-3.1-pro-preview";  // the model for the hardest turns

}  // namespace kavro::records::gemini_model
