/*
 * Binds the audio and video capabilities to thin adapters that unpack an operation's proposal and
 * call the probe or the mastering. The adapters hold no state; the root, the proposal and the
 * cancel flag come from the context of each call. Mastering alone also registers a preview, which
 * examines the proposal without running a tool.
 */
#include "media/register_operations.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "agent/operation_registry.hpp"
#include "artifacts/new_file_preview.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "media/mastering.hpp"
#include "local/path_rules.hpp"
#include "media/probe.hpp"
#include "records/capability.hpp"

namespace kavro::media {
namespace {

using agent::OperationContext;
using agent::OperationResult;
namespace capability = records::capability;

OperationResult probe_media_operation(const OperationContext& context) {
  const auto& proposal = context.operation.proposal;
  // No digest is expected here, so the file is measured as it is now and the record states the
  // digest found.
  return probe_media(context.root, proposal.path, proposal.capability, context.cancelled, std::nullopt);
}

OperationResult master_audio_operation(const OperationContext& context) {
  const auto& proposal = context.operation.proposal;
  // The proposal's fields change roles for mastering: query is the source, path the new output and
  // text the targets.
  return master_audio(context.root, proposal.query, proposal.path, proposal.text, context.cancelled);
}

// The mastered audio is a new WAV file; its source must lie inside the folder.
std::expected<std::string, std::string> preview_mastered_audio(const std::string& root,
                                                               const agent::Proposal& proposal) {
  if (proposal.query.empty()) return common::fail("audio_master requiere query con el audio de origen");
  // Only a failure matters here; the resolved path is dropped because master_audio receives the
  // relative one.
  KAVRO_TRY(local::resolve_workspace_path(root, proposal.query));
  return artifacts::new_file_preview(root, proposal, "wav");
}

}  // namespace

std::expected<void, std::string> register_operations(agent::OperationRegistry& registry) {
  using agent::OperationRoot;
  // A failed add returns at once, and the operations added before it stay in the registry.
  KAVRO_TRY(registry.add(capability::kAudioAnalysis, OperationRoot::Required, probe_media_operation));
  KAVRO_TRY(registry.add(capability::kVideoProbeTemporal, OperationRoot::Required, probe_media_operation));
  KAVRO_TRY(registry.add(capability::kAudioMaster, OperationRoot::Required, master_audio_operation,
                         preview_mastered_audio));
  return {};
}

}  // namespace kavro::media
