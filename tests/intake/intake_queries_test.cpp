#include "intake/intake_queries.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "intake/ingest_session.hpp"
#include "intake/published_progress.hpp"
#include "records/record_table.hpp"
#include "refusal_of.hpp"
#include "stored_references.hpp"
#include "support/poison.hpp"

namespace kavro::intake {
namespace {

using intake::testing::kChat;
using intake::testing::refusal_of;
using nlohmann::json;

class IntakeQueries : public testing::StoredReferences {};

TEST_F(IntakeQueries, ProgressAndCancelOfAChatWithoutAnIngest) {
  EXPECT_EQ(progress_json(intake_progress(*state_, "ninguno").value()), (json{{"status", "IDLE"}}));
  EXPECT_TRUE(intake_cancel(*state_, "ninguno").has_value());
  EXPECT_TRUE(intake_snapshot(*state_, "ninguno")->empty());
  EXPECT_TRUE(intake_references(*state_, "ninguno")->empty());
}

TEST_F(IntakeQueries, ReferencesListOneChatOldestFirstWithTheirStatusInThisRun) {
  const std::string first = attach_local("a.txt", "uno", "text/plain");
  const std::string second = attach_local("b.txt", "dos", "text/plain");
  {
    auto registry = state_->registry.lock();
    for (auto& [key, reference] : registry->references) {
      reference.selected_at_ms = reference.id == first ? 200 : 100;
    }
    // The same id in another chat never shows here.
    records::StoredReference other = registry->references.begin()->second;
    other.conversation = "otro";
    registry->references[reference_key("otro", other.id)] = other;
    registry->granted.erase(reference_key(kChat, second));
  }
  // As the interface reads them.
  const json listed = records::to_json_value_as(intake_references(*state_, kChat).value()).value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], second);
  EXPECT_EQ(listed[0]["status"], "RESELECT_REQUIRED");
  EXPECT_EQ(listed[1]["status"], "LOCAL_REFERENCE_READY");
  std::vector<std::string> keys;
  for (const auto& [key, value] : listed[1].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"bytes", "directory_access", "id", "mime", "name", "original_transferred",
                                            "selected_at_ms", "sha256", "status"}));
  EXPECT_EQ(listed[1]["directory_access"], false);
  EXPECT_EQ(listed[1]["original_transferred"], false);
  EXPECT_EQ(refusal_of(intake_references(*state_, "no válido")), "Chat inválido");
  state_->registry.lock()->unavailable = true;
  EXPECT_EQ(refusal_of(intake_references(*state_, "vacio")), "Registro de referencias inválido; acceso bloqueado");
}

TEST_F(IntakeQueries, RemovingAnAttachmentStopsTheIngestAndWithdrawsItsGrant) {
  const std::string kept = attach_local("a.txt", "uno", "text/plain");
  const std::string removed = attach_local("b.txt", "dos", "text/plain");
  auto running = intake_begin_chat_ingest(*state_, kChat);
  ASSERT_TRUE(running.has_value());

  const auto left = intake_remove(*state_, kChat, removed);
  ASSERT_TRUE(left.has_value()) << left.error();
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].id, kept);
  EXPECT_TRUE((*running)->load());
  EXPECT_FALSE(state_->registry.lock()->granted.contains(reference_key(kChat, removed)));
  EXPECT_TRUE(state_->registry.lock()->references.contains(reference_key(kChat, removed)));  // stays stored

  // An id that is not pending leaves the list as it is but still withdraws that key's grant.
  EXPECT_EQ(intake_remove(*state_, kChat, "")->size(), 1u);
  EXPECT_EQ(refusal_of(intake_remove(*state_, kChat, std::string(161, 'a'))), "Referencia inválida");
  EXPECT_EQ(refusal_of(intake_remove(*state_, "no válido", kept)), "Referencia inválida");
  EXPECT_EQ(intake_snapshot(*state_, kChat)->size(), 1u);
}

TEST_F(IntakeQueries, APoisonedLockAnswersItsMembersBusyText) {
  kavro::testing::poison(state_->progress);
  kavro::testing::poison(state_->views);
  EXPECT_EQ(refusal_of(intake_progress(*state_, kChat)), "Ingesta ocupada");
  EXPECT_EQ(refusal_of(intake_remove(*state_, kChat, "att-1")), "Vistas ocupadas");
}

}  // namespace
}  // namespace kavro::intake
