/*
 * Gives intake tests an IntakeState backed by a registry folder on disk and a document folder
 * beside it. A test writes and attaches a file, passes the returned id to the analysis, then reads
 * back the held record, the reference's status or the probe log. The media processors are lambdas
 * that read the fixture's members when called, so a test can change their answers after the state
 * is loaded. Reloading the state keeps the disk folders and the fixture's own counters and logs.
 */
#pragma once
// A chat whose files are attached as stored references (granted for the run), and stand-ins for
// the media tools that report what they were asked.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/digest.hpp"
#include "intake/batch_attach.hpp"
#include "intake/intake_queries.hpp"
#include "intake/local_analysis.hpp"
#include "intake/reference_registry.hpp"
#include "support/temp_dir.hpp"

namespace kavro::intake::testing {

namespace fs = std::filesystem;
using kavro::testing::TempDir;
using kavro::testing::write_file;
using nlohmann::json;

constexpr std::string_view kChat = "chat-1";
inline const std::string kReselect = "RESELECT_REQUIRED: selecciona otra vez este archivo; la memoria no concede acceso";
inline const std::string kNoProcessor =
    "BLOCKED_LOCAL_PROCESSOR_UNAVAILABLE: este formato requiere un procesador local compatible o una transferencia "
    "explícitamente autorizada";

class StoredReferences : public ::testing::Test {
 protected:
  StoredReferences() {
    fs::create_directory(dir_ / "private-r8");
    fs::create_directory(folder());
    restart();
  }
  // Replaces the state with one loaded from the same private folder, as a new start of the program
  // would. The processors belong to the state object, so they have to be installed again after
  // each load.
  void restart() {
    state_ = intake_reference_registry_load(dir_ / "private-r8");
    // Logs the call as "profile:name" and echoes the digest it was given, so the reported source
    // matches the file unless a test sets probe_digest_.
    state_->processors.media_probe = [this](const std::string&, std::string_view name, std::string_view profile,
                                            const common::CancelFlag&, std::string_view sha256) -> std::expected<json, std::string> {
      probes_.push_back(std::string(profile) + ":" + std::string(name));
      return json{{"duration_seconds", 2.5}, {"source", {{"sha256", probe_digest_.empty() ? std::string(sha256) : probe_digest_}}}};
    };
    state_->processors.video_frames = [this](const std::string&, std::string_view, const common::CancelFlag&,
                                             std::string_view) -> std::expected<json, std::string> { return frames_; };
  }
  // The temporary folder is made canonical first, so a link on the way to it does not end up in
  // the stored source paths. "docs" is appended afterwards, which lets the constructor use this
  // path to create it.
  fs::path folder() const { return fs::canonical(dir_.path()) / "docs"; }

  // Attaches `name` holding `bytes` as a file kept local: its reference is granted for the run.
  std::string attach_local(const std::string& name, const std::string& bytes, const std::string& mime,
                           std::string status = "LOCAL_ONLY_NOT_ANALYZED", std::optional<std::string> preview = {}) {
    write_file(folder() / name, bytes);
    records::ChatAttachment record;
    record.sha256 = common::sha256_hex(bytes);
    // The counter keeps ids apart when the same bytes are attached twice: "att-1-" and "att-2-"
    // before one digest.
    record.id = "att-" + std::to_string(++attached_) + "-" + record.sha256;
    record.name = name;
    record.mime = mime;
    record.bytes = bytes.size();
    record.status = records::AttachmentStatusText::from_text(status);
    record.preview = std::move(preview);
    record.source_path = folder() / name;
    record.parts = json{{"text", "descriptor"}};
    auto attached = intake_attach_batch(*state_, kChat, {record}, common::make_cancel_flag());
    // A refused batch marks the test as failed but does not stop it; the id is returned all the
    // same.
    EXPECT_TRUE(attached.has_value()) << attached.error();
    return record.id;
  }
  // The receipt as the chat and the journal receive it: its record's JSON value.
  std::expected<json, std::string> analyse(const std::string& id, std::string_view profile = "auto") {
    auto receipt = intake_run_local_analysis(*state_, kChat, id, profile, common::make_cancel_flag());
    if (!receipt) return std::unexpected(std::move(receipt.error()));
    return records::to_json_value(*receipt);
  }
  // Returns a copy of the record. An unknown id fails the test and gives an empty record, so the
  // caller can go on.
  records::ChatAttachment held(const std::string& id) {
    for (const auto& record : state_->attachments.lock()->at(std::string(kChat))) {
      if (record.id == id) return record;
    }
    ADD_FAILURE() << id;
    return {};
  }
  // An id that is not listed gives "", which a test can tell from a status name.
  std::string reference_status(const std::string& id) {
    const auto listed = intake_references(*state_, kChat);
    for (const ReferenceSummary& entry : listed.value()) {
      if (entry.id == id) return std::string(records::enum_name(entry.status));
    }
    return "";
  }

  TempDir dir_;
  std::shared_ptr<IntakeState> state_;
  std::vector<std::string> probes_;
  int attached_ = 0;
  // Empty means the probe repeats the digest it receives; another value makes it report a
  // different source.
  std::string probe_digest_;
  json frames_ = json{{"frames", json::array()}};
};

}  // namespace kavro::intake::testing
