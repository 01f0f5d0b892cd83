/*
 * Holds the fixed Spanish answers that the panel and chat-window functions return as their error
 * strings. Most are returned as they stand; the two that contain "{}" are format patterns, filled
 * with the shell's own error before they are returned.
 */
#pragma once
// Every text the browser panel and the chat windows answer with, in one place.
#include <string_view>

namespace kavro::browser {

inline constexpr std::string_view kInvalidChat = "Conversación inválida";
inline constexpr std::string_view kInvalidTab = "Pestaña inválida";
// Answered when the lock on the tab map is found poisoned.
inline constexpr std::string_view kBusy = "Navegador ocupado";

// Addresses.
inline constexpr std::string_view kEmptyAddress = "Escribe una dirección o una búsqueda";
inline constexpr std::string_view kInvalidAddress = "Dirección inválida";
inline constexpr std::string_view kHttpsOnly = "El navegador admite direcciones HTTPS sin credenciales";
inline constexpr std::string_view kDomainRequired = "Dominio requerido";
inline constexpr std::string_view kLocalName = "Dirección local no permitida en el navegador";
inline constexpr std::string_view kLocalIp = "Dirección IP local no permitida";

// The panel area.
inline constexpr std::string_view kNoScale = "Escala no disponible";
inline constexpr std::string_view kNoSize = "Tamaño no disponible";
inline constexpr std::string_view kAreaOutside = "Área del navegador fuera de la ventana";
inline constexpr std::string_view kAreaRequired = "Área requerida";
// The shell refused to place the view, after the area had already passed the window check.
inline constexpr std::string_view kAreaInvalid = "Área inválida";

// Tabs.
inline constexpr std::string_view kTabLimit = "Cierra una pestaña: máximo doce páginas abiertas";
// Opening: the tab's label is already held by another conversation.
inline constexpr std::string_view kOtherChatsTab = "Pestaña de otra conversación";
// Acting on or laying out a tab: it is unknown or belongs to another conversation, with the same
// answer for both.
inline constexpr std::string_view kNotThisChatsTab = "Pestaña ajena a la conversación";
// The tab still has its entry but its web view is gone; "close" is the one action that does not
// get this answer.
inline constexpr std::string_view kTabClosed = "Pestaña cerrada";
inline constexpr std::string_view kNavigateFailed = "No se pudo navegar";
inline constexpr std::string_view kViewUnavailable = "Vista no disponible";
inline constexpr std::string_view kNoProfile = "Perfil no disponible";
inline constexpr std::string_view kProfileFailed = "No se pudo preparar perfil privado";
// Read as a run-time format string, so it must keep exactly one "{}" for the shell's error.
inline constexpr std::string_view kOpenViewFailed = "No se pudo abrir el navegador: {}";
inline constexpr std::string_view kHideFailed = "No se pudo ocultar";
// Any action word other than "back", "forward", "reload" and "close", on a tab whose view still
// exists.
inline constexpr std::string_view kActionRefused = "Acción de navegador no permitida";
inline constexpr std::string_view kBackFailed = "No se pudo volver";
inline constexpr std::string_view kForwardFailed = "No se pudo avanzar";
inline constexpr std::string_view kReloadFailed = "No se pudo actualizar";
inline constexpr std::string_view kCloseFailed = "No se pudo cerrar";

// Chat windows.
inline constexpr std::string_view kFocusFailed = "No se pudo enfocar la ventana";
inline constexpr std::string_view kOpenWindowFailed = "No se pudo abrir la ventana: {}";

}  // namespace kavro::browser
