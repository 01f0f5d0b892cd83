/*
 * Brings an audio file to a target loudness and peak ceiling with two ffmpeg loudnorm passes and
 * writes the result as a new WAV. The first pass only measures; its figures feed the second, which
 * renders into a private temporary folder. That render is then copied into the output, which must
 * not exist yet, and both files are hashed to prove the copy. A last probe measures the finished
 * output, and the receipt judges the targets by that probe, not by what the filter reported. The
 * source digest from the first probe ties the passes to the file that was measured.
 */
#include "media/mastering.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "artifacts/output_path_gate.hpp"
#include "common/fail.hpp"
#include "common/fd_io.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"
#include "common/unique_fd.hpp"
#include "media/file_pins.hpp"
#include "media/media_codes.hpp"
#include "media/media_source.hpp"
#include "media/media_tools.hpp"
#include "media/probe.hpp"
#include "media/tool_arguments.hpp"
#include "media/tool_identity.hpp"
#include "media/tool_runner.hpp"
#include "private_storage/handle_scope.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::media {
namespace {

using nlohmann::json;
using common::UniqueFd;

using common::fail;

// Applies to each ffmpeg pass separately, so the two together may take up to 340 s besides the
// probes, digests and copy.
constexpr std::chrono::seconds kPassLimit{170};
// The order matters: render_linear fills the filter's measured_I, measured_TP, measured_LRA,
// measured_thresh and offset by position in this list.
constexpr std::array<const char*, 5> kMeasurements = {"input_i", "input_tp", "input_lra", "input_thresh",
                                                      "target_offset"};

// The private folder of one render, removed with what it holds when the render is over. The
// render file lives in a new 0700 folder, never under a guessable name in the shared /tmp.
class RenderFolder {
 public:
  static std::optional<RenderFolder> create() {
    std::error_code error;
    const auto temp = std::filesystem::temp_directory_path(error);
    if (error) return std::nullopt;
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // and holds the real folder name afterwards.
    std::string pattern = (temp / "kavro-master-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    RenderFolder folder;
    // Set only once the folder exists, so that the destructor has nothing to remove after an
    // earlier failure.
    folder.path_ = pattern;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 would give a negative count; it becomes 0, which keeps a minus sign
    // out of the file name.
    const auto ns = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    // Only the name is made here; the file itself appears when ffmpeg writes the second pass.
    folder.file_ = folder.path_ / fmt::format("kavro-master-{}-{}.wav", ::getpid(), ns);
    return folder;
  }
  // The source's path is cleared because a moved-from path has no guaranteed value. If it kept the
  // name, its destructor would delete the folder the new owner is still using.
  RenderFolder(RenderFolder&& other) noexcept : path_(std::move(other.path_)), file_(std::move(other.file_)) {
    other.path_.clear();
  }
  RenderFolder(const RenderFolder&) = delete;
  RenderFolder& operator=(const RenderFolder&) = delete;
  RenderFolder& operator=(RenderFolder&&) = delete;
  ~RenderFolder() {
    if (path_.empty()) return;
    // The error_code form reports a failed removal here instead of throwing from a destructor, and
    // the result is dropped.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& file() const { return file_; }

 private:
  RenderFolder() = default;
  std::filesystem::path path_;
  std::filesystem::path file_;
};

struct FinalOutput {
  std::uint64_t bytes = 0;
  std::string sha256;
};

// Copies the render into the new output file (created new in its held parent folder) and proves
// the copy by both digests.
std::expected<FinalOutput, std::string> finalize_master_output(const std::filesystem::path& render,
                                                               const artifacts::PinnedOutputTarget& target,
                                                               const std::string& root, const std::atomic<bool>& cancel) {
  UniqueFd rendered(::open(render.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!rendered || ::fstat(rendered.get(), &info) != 0) return fail("MEDIA_MASTER_RENDER_UNAVAILABLE");
  // Tested before the output is created, so an empty or oversized render leaves no new file
  // behind.
  if (info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > kMediaInputMaxBytes) {
    return fail("MEDIA_MASTER_OUTPUT_SIZE_DENIED");
  }
  // O_EXCL makes creation fail if anything already has the name, even if it appeared after
  // pin_new_output looked. Opening relative to the held parent folder keeps the file there if the
  // path is renamed meanwhile. Read access is needed for the digest below.
  UniqueFd created(::openat(target.parent_fd(), target.file_name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!created) return fail("MEDIA_MASTER_CREATE_DENIED_OR_ALREADY_EXISTS");
  // From here on a failure leaves the new file in place, and a retry under the same name is
  // refused because the output exists.
  KAVRO_TRY(private_storage::verify_handle_within_scope(created.get(), root));
  KAVRO_TRY(common::ensure_single_link_file(created.get()));
  std::array<char, 65'536> chunk;
  for (;;) {
    const ssize_t got = ::read(rendered.get(), chunk.data(), chunk.size());
    // A read interrupted by a signal has moved no data, so it is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 || (got > 0 && !common::write_all(created.get(), std::string_view(chunk.data(), static_cast<std::size_t>(got))))) {
      return fail("MEDIA_MASTER_WRITE_FAILED_NEW_FILE_MAY_REQUIRE_REVIEW");
    }
    if (got == 0) break;
  }
  if (::fsync(created.get()) != 0) return fail("MEDIA_MASTER_WRITE_FAILED_NEW_FILE_MAY_REQUIRE_REVIEW");
  // The copy left both offsets at the end of the data; without the rewind, reading on from there
  // would find nothing to hash.
  if (::lseek(rendered.get(), 0, SEEK_SET) != 0 || ::lseek(created.get(), 0, SEEK_SET) != 0) {
    return fail(code::kSeekFailed);
  }
  auto rendered_digest = KAVRO_TRY(sha256_open_file(rendered.get(), cancel));
  auto created_digest = KAVRO_TRY(sha256_open_file(created.get(), cancel));
  // Both files are read again in full, so equal digests show that the output holds the render's
  // bytes and that the render's size is also the output's.
  if (rendered_digest != created_digest) return fail("MEDIA_MASTER_READBACK_MISMATCH");
  return FinalOutput{static_cast<std::uint64_t>(info.st_size), created_digest};
}

json measurements_of(const json& probe) {
  const auto found = probe.find("measurements");
  return found == probe.end() ? json(nullptr) : *found;
}

}  // namespace

// Takes the first two numbers in the text as loudness and peak ceiling, in that order. "-14 LUFS,
// -1.5 dBTP" gives -14 and -1.5; with one number the ceiling keeps its default, and with none both
// do.
MasterTargets master_targets_from_text(std::string_view text) {
  std::vector<double> numbers;
  std::size_t start = 0;
  while (start <= text.size()) {
    // A piece is a run of digits, minus signs and dots, and any other character ends it.
    // Neighbouring separators give empty pieces, which are skipped.
    std::size_t end = start;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '-' || text[end] == '.')) ++end;
    const std::string_view piece = text.substr(start, end - start);
    double value = 0;
    const auto [stop, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value, std::chars_format::fixed);
    // The whole piece must be one number: "1-2" parses only as far as the 1, so it is dropped and
    // not read as 1.
    if (!piece.empty() && error == std::errc() && stop == piece.data() + piece.size() && std::isfinite(value)) {
      numbers.push_back(value);
    }
    start = end + 1;
  }
  MasterTargets targets;
  if (!numbers.empty()) targets.integrated_lufs = numbers[0];
  if (numbers.size() >= 2) targets.true_peak_dbtp = numbers[1];
  return targets;
}

// The log may hold other lines, so the last closing brace and the nearest opening brace before it
// mark the object. This works because loudnorm prints a flat object; with nested braces the cut
// would start at the inner one.
std::expected<json, std::string> parse_loudnorm_measurement(std::string_view log) {
  const std::size_t close = log.rfind('}');
  const std::size_t open = close == std::string_view::npos ? std::string_view::npos : log.rfind('{', close);
  if (open == std::string_view::npos) return fail("MEDIA_MASTER_MEASUREMENT_NOT_OBSERVED");
  json object = records::read_json_text_or_discarded(log.substr(open, close - open + 1));
  if (object.is_discarded()) return fail("MEDIA_MASTER_MEASUREMENT_INVALID");
  for (const char* name : kMeasurements) {
    // Each of the five values goes into the second pass, so one that is not a finite number, such
    // as the loudness of pure silence, stops the work here.
    if (!std::isfinite(json_text_number(object, name))) return fail("MEDIA_MASTER_MEASUREMENT_INCOMPLETE");
  }
  return object;
}

std::string filter_number(double value) {
  // Also catches negative zero, which would otherwise be written as "-0".
  if (value == 0) return "0";
  std::array<char, 64> text;
  // Fixed notation never gives an exponent and does not depend on the locale: -14.0 becomes "-14"
  // and -1.5 stays "-1.5". A number that needs more than 64 characters becomes "0".
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc()) return "0";
  return std::string(text.data(), end);
}

namespace {

std::expected<void, std::string> check_master_request(const MasterTargets& targets, std::string_view output) {
  const double I = targets.integrated_lufs;
  const double TP = targets.true_peak_dbtp;
  // Written as a negated range so that NaN, for which every comparison is false, is refused too.
  if (!(I >= -30.0 && I <= -5.0)) return fail("MEDIA_MASTER_TARGET_OUT_OF_RANGE_-30_TO_-5_LUFS");
  if (!(TP >= -9.0 && TP <= 0.0)) return fail("MEDIA_MASTER_CEILING_OUT_OF_RANGE_-9_TO_0_DBTP");
  if (path_extension(output) != "wav") return fail("MEDIA_MASTER_OUTPUT_MUST_BE_NEW_WAV");
  return {};
}

// The probe's own digest of the source (a copy: reading a missing member adds it as null).
std::expected<std::string, std::string> probed_source_digest(json probe) {
  const json& value = probe["source"]["sha256"];
  if (!value.is_string()) return fail("MEDIA_MASTER_SOURCE_HASH_MISSING");
  return value.get<std::string>();
}

// The output's place, pinned in its held parent folder, where nothing exists yet.
std::expected<artifacts::PinnedOutputTarget, std::string> pin_new_output(const std::string& root,
                                                                         std::string_view output) {
  auto target = KAVRO_TRY(artifacts::artifact_output_path_validate(root, output, "wav"));
  struct stat existing {};
  // Not following links means that even a dangling symlink counts as existing. This answers early,
  // before the long passes; the exclusive create in finalize_master_output has the last word.
  if (::fstatat(target.parent_fd(), target.file_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    return fail("MEDIA_MASTER_OUTPUT_EXISTS_NOT_OVERWRITTEN");
  }
  return target;
}

// The source opened again, refused when its digest is no longer the one the probe saw.
std::expected<MediaSource, std::string> open_unchanged_source(const std::string& root, std::string_view source,
                                                              const std::string& probed_digest,
                                                              const std::atomic<bool>& cancel) {
  auto input = KAVRO_TRY(open_media_source(root, source, kAudioAnalysis));
  // The digest is taken from the descriptor that both passes then read, not from a second opening
  // of the path.
  const std::string digest = KAVRO_TRY(sha256_open_file(input.fd(), cancel));
  if (digest != probed_digest) return fail("MEDIA_MASTER_SOURCE_CHANGED_DURING_PROCESSING");
  return input;
}

// The first pass: loudnorm measures the source against the targets.
std::expected<json, std::string> measure_loudness(const MediaTools& tools, const MediaSource& input,
                                                  const MasterTargets& targets, const std::atomic<bool>& cancel) {
  auto measure = media_tool_command(tools, MediaTool::Ffmpeg);
  push_master_base_args(measure, input.format, inherited_input_path(measure, input.fd()));
  // The null output discards the audio, as only the measurement is wanted; loudnorm prints it to
  // the log, so it is read from stderr.
  for (const std::string& arg : {std::string("-af"),
                                 fmt::format("loudnorm=I={}:TP={}:LRA=11:print_format=json",
                                             filter_number(targets.integrated_lufs),
                                             filter_number(targets.true_peak_dbtp)),
                                 std::string("-f"), std::string("null"), std::string("-")}) {
    measure.args.push_back(arg);
  }
  const auto run = KAVRO_TRY(run_media_tool(measure, kPassLimit, cancel));
  return parse_loudnorm_measurement(run.stderr_text);
}

// The second pass: the linear loudnorm with the first pass's measurements, rendered to a 24-bit
// 48 kHz WAV at `render`. Gives what loudnorm reports it applied (null when it reports nothing
// readable).
std::expected<json, std::string> render_linear(const MediaTools& tools, const MediaSource& input,
                                               const MasterTargets& targets, const json& first_pass,
                                               const std::filesystem::path& render, const std::atomic<bool>& cancel) {
  std::vector<std::string> measured;
  for (const char* name : kMeasurements) measured.push_back(filter_number(json_text_number(first_pass, name)));
  auto linear = media_tool_command(tools, MediaTool::Ffmpeg);
  push_master_base_args(linear, input.format, inherited_input_path(linear, input.fd()));
  // The targets must equal those of the first pass, since the offset was worked out against them.
  // The "-y" keeps ffmpeg from asking about overwriting; the file lies in the private folder, not
  // at the output path.
  for (const std::string& arg :
       {std::string("-af"),
        fmt::format("loudnorm=I={}:TP={}:LRA=11:measured_I={}:measured_TP={}:measured_LRA={}:measured_thresh={}:"
                    "offset={}:linear=true:print_format=json",
                    filter_number(targets.integrated_lufs), filter_number(targets.true_peak_dbtp), measured[0],
                    measured[1], measured[2], measured[3], measured[4]),
        std::string("-ar"), std::string("48000"), std::string("-c:a"), std::string("pcm_s24le"), std::string("-f"),
        std::string("wav"), std::string("-y"), render.string()}) {
    linear.args.push_back(arg);
  }
  const auto run = KAVRO_TRY(run_media_tool(linear, kPassLimit, cancel));
  // The progress text must also show the end, so that a render cut short is not copied out as
  // complete.
  if (!ffmpeg_progress_ended(run.stdout_text)) return fail("MEDIA_MASTER_RENDER_COMPLETION_NOT_OBSERVED");
  auto applied = parse_loudnorm_measurement(run.stderr_text);
  // An unreadable report does not fail the render, because the verdict comes from probing the
  // output afterwards.
  return applied ? *applied : json(nullptr);
}

// Whether the output's own measurements meet the targets: integrated loudness within 1 LU, true
// peak under the ceiling with 0.3 dB of tolerance (a peak not measured counts as under).
json verification_json(const json& after, const MasterTargets& targets) {
  // The key is looked up first because the const operator[] of nlohmann must not be used with a
  // missing key.
  const json integrated =
      after.is_object() && after.contains("integrated_lufs") ? after["integrated_lufs"] : json(nullptr);
  const json peak = after.is_object() && after.contains("true_peak_dbfs") ? after["true_peak_dbfs"] : json(nullptr);
  // With a target of -14, a measured -14.6 is within and -15.2 is not. A loudness that was not
  // measured counts as missed, unlike a missing peak.
  const bool within =
      integrated.is_number() && std::abs(integrated.get<double>() - targets.integrated_lufs) <= 1.0;
  // With a ceiling of -1, a measured peak of -0.8 still passes, since the limit becomes -0.7.
  const bool under = !peak.is_number() || peak.get<double>() <= targets.true_peak_dbtp + 0.3;
  return json{{"integrated_within_1_lu", within},
              {"status", within && under ? "TARGET_MET_MEASURED" : "TARGET_NOT_MET_MEASURED"},
              {"true_peak_under_ceiling", under}};
}

// What the two passes gave, for the receipt.
struct MasterPasses {
  json first_pass;
  json applied;
};

json master_receipt(std::string_view source, std::string_view output, const std::string& source_digest,
                    const MasterTargets& targets, const MasterPasses& passes, const FinalOutput& final_output,
                    const json& before, const json& after) {
  const json after_measurements = measurements_of(after);
  const auto& identity = compiled_tool_identity();
  json receipt = json::object();
  receipt["acceptance"] = "REAL_DSP_EXPORT_MEASURED_NOT_CREATIVE_MASTERING_CERTIFICATION";
  receipt["after"] = after_measurements;
  receipt["before"] = measurements_of(before);
  receipt["bytes"] = final_output.bytes;
  receipt["capability"] = "audio_master";
  receipt["created_new"] = true;
  receipt["format"] = "WAV";
  receipt["limits"] = "First 1800 s of the first audio stream; no creative EQ, compression or stem processing";
  receipt["loudnorm_applied"] = passes.applied;
  receipt["loudnorm_first_pass"] = passes.first_pass;
  receipt["mime_type"] = "audio/wav";
  receipt["native_profile"] = kNativeProfile;
  receipt["path"] = std::string(output);
  receipt["processing"] = "TWO_PASS_EBU_R128_LOUDNORM_LINEAR_TRUE_PEAK_CEILING_PCM24_48K";
  // Fixed text, true because finalize_master_output returns a FinalOutput only when both digests
  // agree.
  receipt["readback"] = "MATCH";
  receipt["sha256"] = final_output.sha256;
  // "unchanged" rests on open_unchanged_source, which compared the digests before the first pass.
  receipt["source"] = json{{"path", std::string(source)}, {"sha256", source_digest}, {"unchanged", true}};
  // The 11 repeats the LRA=11 written in both filter strings; change all three together.
  receipt["target"] = json{{"integrated_lufs", targets.integrated_lufs},
                           {"loudness_range_lu", 11},
                           {"true_peak_ceiling_dbtp", targets.true_peak_dbtp}};
  receipt["tool_identity"] = json{{"ffmpeg_sha256", identity.ffmpeg_sha256},
                                  {"ffmpeg_version", identity.version},
                                  {"identity_basis", kIdentityBasis}};
  receipt["verification"] = verification_json(after_measurements, targets);
  return receipt;
}

// The steady clock does not run backwards, so the difference is not negative and the unsigned cast
// cannot wrap.
std::uint64_t milliseconds_since(std::chrono::steady_clock::time_point started) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
}

}  // namespace

// The order goes from cheap refusals to long work: targets and extension, source probe, output
// name, source digest, tools, then the passes. Nothing is created at the output path until the
// render is complete.
std::expected<json, std::string> master_audio(const std::string& root, std::string_view source,
                                              std::string_view output, std::string_view target_text,
                                              const std::atomic<bool>& cancel) {
  const MasterTargets targets = master_targets_from_text(target_text);
  KAVRO_TRY(check_master_request(targets, output));
  const auto started = std::chrono::steady_clock::now();

  const json before = KAVRO_TRY(probe_media(root, source, kAudioAnalysis, cancel, std::nullopt));
  const std::string source_digest = KAVRO_TRY(probed_source_digest(before));
  const auto target = KAVRO_TRY(pin_new_output(root, output));
  const MediaSource input = KAVRO_TRY(open_unchanged_source(root, source, source_digest, cancel));
  const MediaTools tools = KAVRO_TRY(locate_media_tools(cancel));

  MasterPasses passes;
  passes.first_pass = KAVRO_TRY(measure_loudness(tools, input, targets, cancel));
  auto render = RenderFolder::create();
  if (!render) return fail("MEDIA_MASTER_RENDER_UNAVAILABLE");
  // If this returns early, the optional's destructor still removes the render folder.
  passes.applied = KAVRO_TRY(render_linear(tools, input, targets, passes.first_pass, render->file(), cancel));
  auto final_output = finalize_master_output(render->file(), target, root, cancel);
  // Runs before the error test, so the temporary audio is gone on both paths and does not take up
  // disk space during the last probe.
  render.reset();  // the render folder goes whatever the copy gave
  if (!final_output) return std::unexpected(final_output.error());

  // Passes the digest of the copy, where the first probe had none to give, so that the
  // measurements are tied to the file just written.
  const json after = KAVRO_TRY(probe_media(root, output, kAudioAnalysis, cancel, final_output->sha256));
  json receipt = master_receipt(source, output, source_digest, targets, passes, *final_output, before, after);
  receipt["duration_ms"] = milliseconds_since(started);
  return receipt;
}

}  // namespace kavro::media
