/*
 * Declares, for each kind of ingest progress, which members go into its record and under which
 * names. Each table is a function-local static, built once on the first call and shared by later
 * ones. The overloads are told apart by their `type_identity` argument, which carries no data.
 */
#include "intake/intake_progress.hpp"

#include "records/record_table.hpp"

namespace kavro::intake {

const records::RecordTable& record_table(std::type_identity<IntakeFileProgress>) {
  using namespace records;
  // The two optional members use the omitting form: while a file is hashed there is a `bytes_read`
  // but no `profile`, so that name is left out instead of written as null.
  static const RecordTable table("IntakeFileProgress", refuse_undeclared, {
      omitted_when_absent<&IntakeFileProgress::bytes_read>("bytes_read"),
      required<&IntakeFileProgress::name>("name"),
      omitted_when_absent<&IntakeFileProgress::profile>("profile"),
      required<&IntakeFileProgress::status>("status"),
      required<&IntakeFileProgress::total_bytes>("total_bytes"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<IntakeReady>) {
  using namespace records;
  // `files` is a count, not a list: a chat holding three attachments gives 3 with status READY.
  static const RecordTable table("IntakeReady", refuse_undeclared, {
      required<&IntakeReady::files>("files"),
      required<&IntakeReady::status>("status"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<PreparationReady>) {
  using namespace records;
  // Also a count, under another name and status than IntakeReady, so a poller can tell a
  // preparation from an ingest.
  static const RecordTable table("PreparationReady", refuse_undeclared, {
      required<&PreparationReady::receipts>("receipts"),
      required<&PreparationReady::status>("status"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<IntakeStopped>) {
  using namespace records;
  static const RecordTable table("IntakeStopped", refuse_undeclared, {
      required<&IntakeStopped::reason>("reason"),
      required<&IntakeStopped::status>("status"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<ReferenceAnalyzed>) {
  using namespace records;
  static const RecordTable table("ReferenceAnalyzed", refuse_undeclared, {
      required<&ReferenceAnalyzed::attachment_id>("attachment_id"),
      required<&ReferenceAnalyzed::processor>("processor"),
      required<&ReferenceAnalyzed::status>("status"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<IntakeIdle>) {
  using namespace records;
  // The status is the whole record; it stands for a chat without a progress entry.
  static const RecordTable table("IntakeIdle", refuse_undeclared, {
      required<&IntakeIdle::status>("status"),
  });
  return table;
}

}  // namespace kavro::intake
