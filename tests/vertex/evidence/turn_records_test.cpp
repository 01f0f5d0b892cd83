/*
 * Reduces attachment analyses and turn operations to short rows with a fixed set of members. Input
 * order is kept, and a missing or wrongly shaped source becomes null instead of removing the row.
 * The dumps compare whole text, so they also pin the sorted key order of nlohmann::json objects.
 */
#include "vertex/evidence/turn_records.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;

TEST(TurnRecords, AttachmentAnalysisRecordsHoldTheirTenMembers) {
  const json analyses = json::parse(R"([
    {"attachment_id": "att-1", "name": "Año fiscal.pdf", "processor": "pdf", "status": "READY",
     "duration_ms": 120, "source_bytes": 2048, "source_sha256": "aa", "result_sha256": "bb",
     "analysis": {"coverage": "FULL", "pages": 3}, "original_transferred": true, "extra": 1},
    {"attachment_id": "att-2", "analysis": "texto"},
    "no es objeto"])");
  const json records = attachment_analysis_records_json(analyses);
  ASSERT_EQ(records.size(), 3u);
  // coverage is lifted out of the nested analysis object, while pages and extra disappear.
  // original_transferred is false although the input says true.
  EXPECT_EQ(records[0].dump(),
            R"({"attachment_id":"att-1","coverage":"FULL","duration_ms":120,"name":"Año fiscal.pdf",)"
            R"("original_transferred":false,"processor":"pdf","result_sha256":"bb","source_bytes":2048,)"
            R"("source_sha256":"aa","status":"READY"})");
  // An analysis that is a string has no coverage to read, so coverage is null like the absent
  // members.
  EXPECT_EQ(records[1].dump(),
            R"({"attachment_id":"att-2","coverage":null,"duration_ms":null,"name":null,"original_transferred":false,)"
            R"("processor":null,"result_sha256":null,"source_bytes":null,"source_sha256":null,"status":null})");
  // An element that is no object still gets a full row, so row indexes keep matching the input.
  EXPECT_EQ(records[2].size(), 10u);
  EXPECT_EQ(records[2]["original_transferred"], false);

  EXPECT_EQ(attachment_analysis_records_json(json::array()), json::array());
  EXPECT_EQ(attachment_analysis_records_json(json(nullptr)), json::array());
}

TEST(TurnRecords, OperationStatusRecordsKeepTheOrder) {
  const json operations = json::parse(R"([
    {"id": "op-3", "status": "COMPLETED", "proposal": {"capability": "write_file", "path": "a.md"}},
    {"id": "op-1", "status": "PENDING", "proposal": {"path": "b"}},
    {"id": "op-2", "status": "FAILED", "proposal": "roto"}])");
  // op-3 stays first, so nothing sorts by id. A proposal without a capability and a proposal that
  // is a string both give null.
  EXPECT_EQ(proposal_status_records_json(operations).dump(),
            R"([{"capability":"write_file","id":"op-3","status":"COMPLETED"},)"
            R"({"capability":null,"id":"op-1","status":"PENDING"},)"
            R"({"capability":null,"id":"op-2","status":"FAILED"}])");
  EXPECT_EQ(proposal_status_records_json(json::array()), json::array());
  EXPECT_EQ(proposal_status_records_json(json::object()), json::array());
}

}  // namespace
}  // namespace kavro::vertex
