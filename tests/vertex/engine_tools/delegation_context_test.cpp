/*
 * Checks how a delegated context is joined with evidence under one shared size limit, and when the
 * join is refused. The context is kept whole; a heading and as much evidence as fits follow it, or
 * nothing at all. Sizes are in bytes, but a cut never splits a character.
 */
#include "vertex/engine_tools/delegation_context.hpp"

#include <gtest/gtest.h>

namespace kavro::vertex {
namespace {

const std::string kHeading(kDelegationEvidenceHeading);

TEST(DelegationContext, EvidenceFillsWhatTheContextLeavesWithinTheBounds) {
  const std::string evidence(30'000, 'e');
  // The cases imply a heading of 69 bytes: 19'931 + 69 + 20'000 is exactly 40'000. A context of
  // 30'000 bytes therefore leaves 9'931 for evidence, and one of 39'931 leaves none.
  const struct {
    const char* name;
    std::string context;
    std::string evidence;
    std::size_t evidence_bytes;  // of the result, after the heading; 0: no heading either
  } cases[] = {
      {"short context: at most 20,000 bytes", "Revisa la API", evidence, 20'000},
      {"19,931 bytes leave exactly 20,000", std::string(19'931, 'c'), evidence, 20'000},
      {"30,000 bytes leave 9,931", std::string(30'000, 'c'), evidence, 9'931},
      {"39,931 bytes leave nothing", std::string(39'931, 'c'), evidence, 0},
      {"exactly 40,000 bytes are accepted", std::string(40'000, 'c'), evidence, 0},
      {"no evidence", "Revisa la API", "", 0},
      // A budget of one byte cannot hold a two-byte character: nothing is added.
      {"a first character wider than the budget", std::string(39'930, 'c'), "ñandú", 0},
      {"whole characters only", std::string(39'929, 'c'), "ñandú", 2},
  };
  for (const auto& c : cases) {
    const auto built = delegation_context_build(c.context, c.evidence);
    ASSERT_TRUE(built) << c.name << ": " << built.error();
    std::string expected = c.context;
    // The heading appears only together with some evidence, never alone.
    if (c.evidence_bytes > 0) expected += kHeading + c.evidence.substr(0, c.evidence_bytes);
    EXPECT_EQ(*built, expected) << c.name;
    EXPECT_LE(built->size(), kDelegationContextLimit) << c.name;
  }
}

TEST(DelegationContext, OversizedOrSecretLikeContextsAreRefused) {
  // Evidence is screened like the context: the second case has the sensitive text only in the
  // evidence.
  const struct {
    std::string context;
    std::string evidence;
    std::string error;
  } cases[] = {
      {std::string(40'001, 'c'), "", "Contexto delegado excede límite"},
      {"Revisa la API", "respuesta: client_secret=abc", "Contexto de delegación sensible; ninguna transferencia adicional"},
      {"usa API_KEY=abc", "", "Contexto de delegación sensible; ninguna transferencia adicional"},
  };
  for (const auto& c : cases) EXPECT_EQ(delegation_context_build(c.context, c.evidence).error(), c.error) << c.context.substr(0, 20);
}

}  // namespace
}  // namespace kavro::vertex
