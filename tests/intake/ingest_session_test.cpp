#include "intake/ingest_session.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "intake/published_progress.hpp"
#include "support/poison.hpp"

namespace kavro::intake {
namespace {

using nlohmann::json;

TEST(ChatIngest, OneSessionPerChatWithItsOwnFlag) {
  IntakeState state;
  const std::string longest(80, 'c');
  auto first = intake_begin_chat_ingest(state, longest);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE((*first)->load());
  EXPECT_EQ(intake_begin_chat_ingest(state, longest).error(), "Ya hay una ingesta activa en este chat");
  auto other = intake_begin_chat_ingest(state, "otro");
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(*first, *other);
  for (const std::string& bad : {std::string(), std::string(81, 'c')}) {
    EXPECT_EQ(intake_begin_chat_ingest(state, bad).error(), "Chat inválido") << bad.size();
  }

  intake_end_chat_ingest(state, longest, std::unexpected(std::string("Ingesta cancelada; no se adjuntó el lote")));
  EXPECT_EQ(published_progress(state, longest), (json{{"reason", "Ingesta cancelada; no se adjuntó el lote"}, {"status", "STOPPED"}}));
  ASSERT_TRUE(intake_begin_chat_ingest(state, longest).has_value());

  const std::vector<records::ChatAttachment> three(3);
  intake_end_chat_ingest(state, "otro", std::span<const records::ChatAttachment>(three));
  EXPECT_EQ(published_progress(state, "otro"), (json{{"files", 3}, {"status", "READY"}}));
  EXPECT_TRUE(state.cancels.lock()->contains(longest));
  EXPECT_FALSE(state.cancels.lock()->contains("otro"));
}

TEST(ChatIngest, APoisonedCancelMapRefusesNewSessionsButEndingStillReports) {
  IntakeState state;
  kavro::testing::poison(state.cancels);
  EXPECT_EQ(intake_begin_chat_ingest(state, "c").error(), "Ingesta ocupada");
  intake_end_chat_ingest(state, "c", std::unexpected(std::string("x")));
  EXPECT_EQ(published_progress(state, "c"), (json{{"reason", "x"}, {"status", "STOPPED"}}));
}

}  // namespace
}  // namespace kavro::intake
