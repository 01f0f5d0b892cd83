#pragma once
// The progress a chat's ingest publishes and the interface polls: one of the records below,
// each with its status. A chat that has published none answers IntakeIdle.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "records/enum.hpp"
#include "records/record.hpp"

namespace kavro::intake {

// The statuses of the progress records: each record has its own, so that the status alone tells
// the records apart.
// HASHING              a selected file read for its digest
// VERIFYING_REFERENCE  a stored reference read again and checked against its digest
// ANALYZING_LOCAL      a file an analyser has (or an image being reduced)
KAVRO_ENUM(FileProgressStatus, HASHING, VERIFYING_REFERENCE, ANALYZING_LOCAL);
KAVRO_ENUM(IngestReadyStatus, READY);
KAVRO_ENUM(PreparationReadyStatus, LOCAL_PREPARATION_READY);
KAVRO_ENUM(IntakeStoppedStatus, STOPPED);
// Also the status of the receipt of a local analysis (intake/local_analysis.hpp).
KAVRO_ENUM(LocalAnalyzedStatus, LOCAL_ANALYZED);
KAVRO_ENUM(IntakeIdleStatus, IDLE);

// A file being read or analysed: HASHING and VERIFYING_REFERENCE while it is read, with the
// bytes read so far; ANALYZING_LOCAL once an analyser has it, with the analysis profile (the
// text scan also counts its bytes). The absent members may be left out of an initialiser.
struct IntakeFileProgress {
  std::optional<std::uint64_t> bytes_read = std::nullopt;
  std::string name;
  std::optional<std::string> profile = std::nullopt;
  FileProgressStatus status = FileProgressStatus::HASHING;
  std::uint64_t total_bytes = 0;
};
const records::RecordTable& record_table(std::type_identity<IntakeFileProgress>);

// An ingest that ended with the files the chat holds.
struct IntakeReady {
  std::uint64_t files = 0;
  IngestReadyStatus status = IngestReadyStatus::READY;
};
const records::RecordTable& record_table(std::type_identity<IntakeReady>);

// A preparation before a turn that ended with its receipts.
struct PreparationReady {
  std::uint64_t receipts = 0;
  PreparationReadyStatus status = PreparationReadyStatus::LOCAL_PREPARATION_READY;
};
const records::RecordTable& record_table(std::type_identity<PreparationReady>);

// An ingest, analysis or preparation that ended with an error.
struct IntakeStopped {
  std::string reason;
  IntakeStoppedStatus status = IntakeStoppedStatus::STOPPED;
};
const records::RecordTable& record_table(std::type_identity<IntakeStopped>);

// A stored reference analysed on the machine.
struct ReferenceAnalyzed {
  std::string attachment_id;
  std::string processor;
  LocalAnalyzedStatus status = LocalAnalyzedStatus::LOCAL_ANALYZED;
};
const records::RecordTable& record_table(std::type_identity<ReferenceAnalyzed>);

// No progress published in this chat.
struct IntakeIdle {
  IntakeIdleStatus status = IntakeIdleStatus::IDLE;
};
const records::RecordTable& record_table(std::type_identity<IntakeIdle>);

using IntakeProgress =
    std::variant<IntakeFileProgress, IntakeReady, PreparationReady, IntakeStopped, ReferenceAnalyzed, IntakeIdle>;

}  // namespace kavro::intake
