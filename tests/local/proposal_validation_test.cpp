#include "local/proposal_validation.hpp"

#include <gtest/gtest.h>

namespace kavro::local {
namespace {

constexpr const char* kCapability = "Capacidad no autorizada";
constexpr const char* kProfile = "Perfil no autorizado";
constexpr const char* kIsolated = "Perfil aislado no autorizado";
constexpr const char* kBounds = "Propuesta fuera de límites";
constexpr const char* kSensitive = "Contenido sensible rechazado antes de persistir";

TEST(AgentValidateProposal, GivesTheFirstFailingRuleInOrder) {
  const std::string text_at_limit(262144, 't');
  const std::string query_at_limit(2000, 'q');
  const std::string path_at_limit(2048, 'p');
  const std::string text_over = text_at_limit + "x";
  const std::string query_over = query_at_limit + "x";
  const std::string path_over = path_at_limit + "x";
  struct Case {
    ProposalText proposal;
    const char* error;  // nullptr: valid
  };
  const Case cases[] = {
      {{"search", "", "", "needle"}, nullptr},
      {{"Search", "", "", "needle"}, kCapability},
      {{"search ", "", "", "needle"}, kCapability},
      {{"", "", "", ""}, kCapability},
      {{"local_command", "", "", "node_check"}, nullptr},
      {{"local_command", "", "", "git_version"}, nullptr},
      {{"local_command", "", "", "node_check "}, kProfile},
      {{"local_command", "", "", "git_status"}, kProfile},
      {{"local_command", "", "", query_over}, kProfile},
      {{"isolated_command", "", "", "mcp_text_stats"}, nullptr},
      {{"isolated_command", "", "", "bash"}, kIsolated},
      {{"dependency_fetch", "", "", query_at_limit}, nullptr},
      {{"write_file", "a.md", text_at_limit, ""}, nullptr},
      {{"write_file", "a.md", text_over, ""}, kBounds},
      {{"search", "", "", query_over}, kBounds},
      {{"read_file", path_at_limit, "", ""}, nullptr},
      {{"read_file", path_over, "", ""}, kBounds},
      {{"read_file", "src/main.js", "", ""}, nullptr},
      {{"read_file", "src\\main.js", "", ""}, kBounds},
      {{"read_file", "C:/x", "", ""}, kBounds},
      {{"read_file", "./a", "", ""}, kBounds},
      {{"read_file", "a/../b", "", ""}, kBounds},
      {{"read_file", "a/..", "", ""}, kBounds},
      {{"read_file", "/a", "", ""}, nullptr},
      {{"read_file", "a//b", "", ""}, nullptr},
      {{"read_file", "a/.../b", "", ""}, nullptr},
      {{"write_file", "a.md", "-----BEGIN RSA PRIVATE KEY-----", ""}, kSensitive},
      {{"analyze_text", "", "token ghp_abcdef", ""}, kSensitive},
      {{"web_read", "", "", "https://x/?api_key=1"}, kSensitive},
      {{"read_file", "password=x", "", ""}, kSensitive},
  };
  for (const Case& c : cases) {
    auto result = agent_validate_proposal(c.proposal);
    const std::string label = std::string(c.proposal.capability) + " / " +
                              std::string(c.proposal.path.substr(0, 20)) + " / " +
                              std::string(c.proposal.query.substr(0, 20));
    if (c.error == nullptr) {
      EXPECT_TRUE(result.has_value()) << label << " -> " << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << label;
      EXPECT_EQ(result.error(), c.error) << label;
    }
  }
}

}  // namespace
}  // namespace kavro::local
