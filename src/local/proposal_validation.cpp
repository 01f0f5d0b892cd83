/*
 * Refuses a proposal at the first rule it breaks: capability, then command profile, then sizes and
 * path shape, then secret-like content. For the two command capabilities the query field carries
 * the profile name, and each has its own list. A proposal that passes comes back unchanged, as an
 * empty success.
 */
#include "local/proposal_validation.hpp"

#include "agent/proposal.hpp"
#include "common/secret_detector.hpp"
#include "private_storage/sensitive_text.hpp"
#include "records/capability.hpp"
#include "records/command_profile.hpp"

#include <algorithm>
#include <array>

namespace kavro::local {
namespace {

namespace capability = records::capability;
namespace command_profile = records::command_profile;

constexpr std::array<std::string_view, 2> kLocalProfiles = {
    command_profile::kGitVersion, command_profile::kNodeCheck};
constexpr std::array<std::string_view, 7> kIsolatedProfiles = {
    command_profile::kPythonTest, command_profile::kPythonPytest, command_profile::kNodeTest,
    command_profile::kNodeScript, command_profile::kPythonScript, command_profile::kMcpTextStats,
    command_profile::kCargoTest};

constexpr const char* kOutOfBounds = "Propuesta fuera de límites";

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view value) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

// Whole pieces between slashes are compared, so "src/../x" is caught at its second piece while
// "a..b/c" passes.
bool has_dot_component(std::string_view path) {
  std::size_t start = 0;
  // With <= an empty path or a trailing slash still yields one last empty piece, which matches
  // neither name; start then passes the end and the loop stops.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (component == "." || component == "..") return true;
    start = end + 1;
  }
  return false;
}

bool secret_like(std::string_view text) {
  return private_storage::contains_secret_like_text_extended(text) ||
         common::contains_secret_like_text(text);
}

}  // namespace

std::expected<void, std::string> agent_validate_proposal(const ProposalText& proposal) {
  if (!agent::is_known_capability(proposal.capability)) return std::unexpected("Capacidad no autorizada");
  if (proposal.capability == capability::kLocalCommand && !one_of(kLocalProfiles, proposal.query)) {
    return std::unexpected("Perfil no autorizado");
  }
  if (proposal.capability == capability::kIsolatedCommand && !one_of(kIsolatedProfiles, proposal.query)) {
    return std::unexpected("Perfil aislado no autorizado");
  }
  // Sizes count bytes, so an accented letter in UTF-8 takes two. Testing them first also caps how
  // much text the detectors below have to read.
  if (proposal.text.size() > kProposalTextLimit || proposal.query.size() > kProposalQueryLimit ||
      proposal.path.size() > kProposalPathLimit) {
    return std::unexpected(kOutOfBounds);
  }
  if (proposal.path.find_first_of(":\\") != std::string_view::npos ||
      has_dot_component(proposal.path)) {
    return std::unexpected(kOutOfBounds);
  }
  // The capability is not scanned because it has already matched a known name.
  for (std::string_view field : {proposal.text, proposal.query, proposal.path}) {
    if (secret_like(field)) return std::unexpected("Contenido sensible rechazado antes de persistir");
  }
  return {};
}

}  // namespace kavro::local
