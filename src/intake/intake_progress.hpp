#pragma once
// The progress a chat's ingest publishes and the interface polls: one of the records below,
// each with its status. A chat that has published none answers IntakeIdle.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "records/record.hpp"

namespace kavro::intake {

// A file being read or analysed: "HASHING" and "VERIFYING_REFERENCE" while it is read, with the
// bytes read so far; "ANALYZING_LOCAL" once an analyser has it, with the analysis profile (the
// text scan also counts its bytes). The absent members may be left out of an initialiser.
struct IntakeFileProgress {
  std::optional<std::uint64_t> bytes_read = std::nullopt;
  std::string name;
  std::optional<std::string> profile = std::nullopt;
  std::string status;
  std::uint64_t total_bytes = 0;
};
const records::RecordTable& record_table(std::type_identity<IntakeFileProgress>);

// An ingest that ended with the files the chat holds ("READY").
struct IntakeReady {
  std::uint64_t files = 0;
  std::string status;
};
const records::RecordTable& record_table(std::type_identity<IntakeReady>);

// A preparation before a turn that ended with its receipts ("LOCAL_PREPARATION_READY").
struct PreparationReady {
  std::uint64_t receipts = 0;
  std::string status;
};
const records::RecordTable& record_table(std::type_identity<PreparationReady>);

// An ingest, analysis or preparation that ended with an error ("STOPPED").
struct IntakeStopped {
  std::string reason;
  std::string status;
};
const records::RecordTable& record_table(std::type_identity<IntakeStopped>);

// A stored reference analysed on the machine ("LOCAL_ANALYZED").
struct ReferenceAnalyzed {
  std::string attachment_id;
  std::string processor;
  std::string status;
};
const records::RecordTable& record_table(std::type_identity<ReferenceAnalyzed>);

// No progress published in this chat ("IDLE").
struct IntakeIdle {
  std::string status;
};
const records::RecordTable& record_table(std::type_identity<IntakeIdle>);

using IntakeProgress =
    std::variant<IntakeFileProgress, IntakeReady, PreparationReady, IntakeStopped, ReferenceAnalyzed, IntakeIdle>;

}  // namespace kavro::intake
