/*
 * Runs a fixed sequence over one open input: digest, ffprobe metadata, an ffmpeg decode, then
 * parsing of the log into a JSON record. Both tool runs inherit the same descriptor, so the
 * digest, the metadata and the measurements concern one file even if its name is reused meanwhile.
 * The first failure ends the sequence and returns only an error, never a partial record. The
 * capability picks audio or video at each step: the demuxer, the stream that must exist, the
 * filter graph and the parser.
 */
#include "media/probe.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "common/try.hpp"
#include "media/file_pins.hpp"
#include "media/media_codes.hpp"
#include "media/media_source.hpp"
#include "media/media_tools.hpp"
#include "media/scans.hpp"
#include "media/tool_arguments.hpp"
#include "media/tool_identity.hpp"
#include "media/tool_runner.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::media {
namespace {

using nlohmann::json;
using std::chrono::seconds;

using common::fail;

constexpr seconds kMetadataLimit{12};
constexpr seconds kDecodeLimit{48};

// Whether ffprobe's "streams" hold one of `kind`.
bool has_stream_of_kind(const json& metadata, std::string_view kind) {
  // Malformed metadata counts as having no stream: a missing or non-array list gives false, and
  // entries that are not objects or lack a text codec_type are skipped.
  const auto streams = metadata.find("streams");
  if (streams == metadata.end() || !streams->is_array()) return false;
  for (const auto& stream : *streams) {
    if (!stream.is_object()) continue;
    const auto type = stream.find("codec_type");
    if (type != stream.end() && type->is_string() && type->get_ref<const std::string&>() == kind) return true;
  }
  return false;
}

}  // namespace

std::expected<json, std::string> probe_media(const std::string& root, std::string_view relative,
                                             std::string_view capability, const std::atomic<bool>& cancel,
                                             const std::optional<std::string>& expected_sha256) {
  const bool audio = capability == kAudioAnalysis;
  // An unknown capability is refused before any file is touched.
  if (!audio && capability != kVideoProbeTemporal) return fail(code::kKindDenied);
  if (cancel.load()) return fail(code::kCancelled);

  auto input = KAVRO_TRY(open_media_source(root, relative, capability));
  // The whole file is digested before a tool sees it, so a reference that changed is refused
  // without being decoded.
  auto digest = KAVRO_TRY(sha256_open_file(input.fd(), cancel));
  if (expected_sha256 && *expected_sha256 != digest) return fail(code::kReferenceHashMismatch);

  auto tools = KAVRO_TRY(locate_media_tools(cancel));

  auto metadata_command = media_tool_command(tools, MediaTool::Ffprobe);
  // On Linux, opening a /proc/self/fd path of a regular file starts at offset zero, so neither the
  // digest nor an earlier run affects where a tool begins reading.
  const std::string metadata_input = inherited_input_path(metadata_command, input.fd());
  push_metadata_args(metadata_command, input.format, metadata_input);
  auto metadata_run = KAVRO_TRY(run_media_tool(metadata_command, kMetadataLimit, cancel));
  json metadata = records::read_json_text_or_discarded(metadata_run.stdout_text);
  if (metadata.is_discarded()) return fail(code::kProbeJsonInvalid);
  // Checked before the decode, whose stream mapping needs a first stream of this kind.
  if (!has_stream_of_kind(metadata, audio ? "audio" : "video")) return fail(code::kStreamNotFound);

  // duration_ms is counted from here, so it leaves out the digests and the ffprobe run.
  const auto decode_started = std::chrono::steady_clock::now();
  auto decode_command = media_tool_command(tools, MediaTool::Ffmpeg);
  const std::string decode_input = inherited_input_path(decode_command, input.fd());
  push_decode_args(decode_command, input.format, decode_input, audio);
  auto decode_run = KAVRO_TRY(run_media_tool(decode_command, kDecodeLimit, cancel));
  // Filter findings from a decode that stopped early would look like a complete result, so the end
  // marker is required before the log is parsed.
  if (!ffmpeg_progress_ended(decode_run.stdout_text)) return fail(code::kDecodeCompletionNotObserved);
  json measurements;
  if (audio) {
    auto loudness = KAVRO_TRY(parse_loudness_report(decode_run.stderr_text));
    // Video has no required summary, so a log without events still gives a record with empty
    // lists.
    measurements = std::move(loudness);
  } else {
    measurements = parse_visual_events(decode_run.stderr_text);
  }
  const auto out_time = ffmpeg_progress_out_time_us(decode_run.stdout_text);

  const auto& identity = compiled_tool_identity();
  json record = json::object();
  record["acceptance"] = "REAL_DECODER_RESULT_NOT_INSTALLED_DESKTOP_ACCEPTANCE";
  // These have to match the -t values in push_decode_args, which do the actual limiting.
  record["analysis_interval_limit_seconds"] = audio ? 1800 : 120;
  record["analysis_interval_start_seconds"] = 0;
  record["capability"] = std::string(capability);
  // Microseconds become seconds, for example 1500000 gives 1.5. A missing or negative time is
  // stored as null.
  record["decoded_output_end_seconds"] =
      out_time && *out_time >= 0 ? json(static_cast<double>(*out_time) / 1'000'000.0) : json(nullptr);
  record["export"] = "NOT_REQUESTED_NOT_EXECUTED";
  record["host_file_changes"] = "NONE";
  record["input_demuxer"] = input.format;
  record["interval_policy"] = "ONLY_FIRST_INTERVAL_IF_INPUT_LONGER; NO_FULL_SEMANTIC_CLAIM";
  record["measurements"] = std::move(measurements);
  record["metadata"] = std::move(metadata);
  record["native_profile"] = kNativeProfile;
  record["protocols"] = kProtocols;
  record["source"] = json{{"bytes", input.pinned.file.bytes}, {"path", std::string(relative)}, {"sha256", digest}};
  record["tool_identity"] = json{{"ffmpeg_sha256", identity.ffmpeg_sha256},
                                 {"ffmpeg_version", identity.version},
                                 {"ffprobe_sha256", identity.ffprobe_sha256},
                                 {"identity_basis", kIdentityBasis}};
  // Set last so that the time includes parsing and building the record. nlohmann::json sorts its
  // keys, so this does not disturb their order.
  record["duration_ms"] = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - decode_started).count());
  return record;
}

}  // namespace kavro::media
