#include "intake/intake_progress.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "records/record_table.hpp"

namespace kavro::intake {
namespace {

// The interface tells the progress shapes apart by the keys they have: a key left absent is left
// out, never written as null, and the keys come in byte order as the answer sends them.
TEST(IntakeProgress, EachShapeIsAnsweredWithOnlyItsOwnKeys) {
  struct Case {
    IntakeProgress progress;
    std::string text;
  };
  const std::vector<Case> cases{
      {IntakeFileProgress{.bytes_read = 0, .name = "a.pdf", .status = FileProgressStatus::HASHING, .total_bytes = 9},
       R"({"bytes_read":0,"name":"a.pdf","status":"HASHING","total_bytes":9})"},
      {IntakeFileProgress{
           .name = "a.pdf", .profile = "pdf", .status = FileProgressStatus::ANALYZING_LOCAL, .total_bytes = 9},
       R"({"name":"a.pdf","profile":"pdf","status":"ANALYZING_LOCAL","total_bytes":9})"},
      {IntakeReady{2, IngestReadyStatus::READY}, R"({"files":2,"status":"READY"})"},
      {PreparationReady{1, PreparationReadyStatus::LOCAL_PREPARATION_READY},
       R"({"receipts":1,"status":"LOCAL_PREPARATION_READY"})"},
      {IntakeStopped{"Ingesta cancelada", IntakeStoppedStatus::STOPPED},
       R"({"reason":"Ingesta cancelada","status":"STOPPED"})"},
      {ReferenceAnalyzed{"att-1", "text", LocalAnalyzedStatus::LOCAL_ANALYZED},
       R"({"attachment_id":"att-1","processor":"text","status":"LOCAL_ANALYZED"})"},
      {IntakeIdle{IntakeIdleStatus::IDLE}, R"({"status":"IDLE"})"},
  };
  for (const Case& c : cases) {
    const auto value = records::to_json_value_as(c.progress);
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(value->dump(), c.text);
  }
}

}  // namespace
}  // namespace kavro::intake
