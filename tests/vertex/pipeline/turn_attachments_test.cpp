/*
 * Runs attachment_hashes_for_turn over one table of cases: digests are picked by chosen id and by
 * status, and come back in the order of the records.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vertex/pipeline/turn_preparation.hpp"

namespace kavro::vertex::pipeline {
namespace {

using nlohmann::json;

TEST(TurnAttachments, OnlyTheChosenUsableAttachmentsLendTheirDigestsInTheirOrder) {
  const std::vector<json> records = {
      {{"id", "att-1"}, {"status", "READY_INLINE"}, {"sha256", "a1"}},
      {{"id", "att-2"}, {"status", "LOCAL_ANALYSIS_BLOCKED"}, {"sha256", "a2"}},
      {{"id", "att-3"}, {"status", "LOCAL_ONLY_NOT_ANALYZED"}, {"sha256", "a3"}},
      {{"id", "att-4"}, {"status", "READY_IMAGE_DERIVATIVE"}, {"sha256", "a4"}},
      {{"id", "att-5"}, {"status", "READY_INLINE"}},
      json::array(),
  };
  // The first case names att-4 before att-1 and still expects a1, a4. Blocked or unanalysed
  // records, an unknown id, a record without sha256 and the entry that is an array add nothing.
  const struct {
    std::vector<std::string> ids;
    std::vector<std::string> digests;
  } cases[] = {
      {{"att-4", "att-1"}, {"a1", "a4"}},
      {{"att-2", "att-3"}, {}},
      {{"att-9", "att-5"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(attachment_hashes_for_turn(records, c.ids), c.digests) << json(c.ids).dump();
}

}  // namespace
}  // namespace kavro::vertex::pipeline
