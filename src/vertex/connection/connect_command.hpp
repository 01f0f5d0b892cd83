#pragma once
// The user's acceptance of the cloud connection: once the credentials prove to work for the
// configured account, `consent` is set and the acceptance recorded in the activity log.
#include <expected>
#include <optional>
#include <string>

#include "common/wall_clock.hpp"
#include "vertex/connection/adc_token.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/vertex_state.hpp"

namespace kavro::vertex {

// The words after kIdentityChanged that name both accounts.
inline constexpr std::string_view kSignedInAs = " Iniciaste sesión con ";
inline constexpr std::string_view kBuildUses = "; esta versión de KAVRO usa ";

// What a failed token request answers to the person who asked to connect: its text, and for a
// token of another account, "La identidad ADC cambió. No se enviará historial de otra
// identidad. Iniciaste sesión con OTHER; esta versión de KAVRO usa ACCOUNT." naming both.
std::string connect_failure_text(const AdcFailure& failure, const ConfiguredIdentity& identity);

// `token` is the outcome of the access-token task that the caller ran on the blocking pool:
// none when the task itself failed ("Error ADC"), else the token or its error text (returned
// unchanged). Then, under the store's lock: "Estado ocupado", the unreadable notice, or the
// change saved (and put back when the save fails, answering the save's text).
std::expected<void, std::string> vertex_connect(VertexState& state, const ConfiguredIdentity& identity,
                                                const common::WallClock& clock,
                                                const std::optional<std::expected<std::string, std::string>>& token);

}  // namespace kavro::vertex
