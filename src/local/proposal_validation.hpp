#pragma once
// The gate every operation proposal passes before it is stored or run.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace kavro::local {

inline constexpr std::size_t kProposalTextLimit = 262144;
inline constexpr std::size_t kProposalQueryLimit = 2000;
inline constexpr std::size_t kProposalPathLimit = 2048;

// The four texts of a proposal the gate reads.
struct ProposalText {
  std::string_view capability;
  std::string_view path;
  std::string_view text;
  std::string_view query;
};

// Succeeds, or gives the first of "Capacidad no autorizada", "Perfil no autorizado",
// "Perfil aislado no autorizado", "Propuesta fuera de límites",
// "Contenido sensible rechazado antes de persistir".
std::expected<void, std::string> agent_validate_proposal(const ProposalText& proposal);

}  // namespace kavro::local
