/*
 * Turns an attached JPEG, PNG or WebP into one bounded JPEG and returns it as base64 inside a JSON
 * result. The source is opened once, and that one descriptor serves the header read, the digest,
 * ffprobe and ffmpeg, so the tools read the same open file that was checked. The checks run from
 * cheap to costly: signature, digest, measured size, then the full decode. A failure at one step
 * returns its code and stops the steps after it. The decoded output is measured again from its own
 * JPEG header before it is reported.
 */
#include "media/image_preparation.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "media/file_pins.hpp"
#include "media/jpeg_frames.hpp"
#include "media/media_codes.hpp"
#include "media/media_tools.hpp"
#include "media/tool_arguments.hpp"
#include "media/tool_identity.hpp"
#include "media/tool_runner.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::media {
namespace {

using nlohmann::json;

using common::fail;

constexpr std::size_t kHeaderBytes = 32;
constexpr InputCodes kImageInputCodes{code::kImageSourceUnavailable, code::kImageMetadataUnavailable,
                                      code::kImageSourceSizeDenied};
constexpr std::uint64_t kMaxSide = 16'384;
// The side and area limits both apply: 8000 × 6000 is exactly 48,000,000 and passes, while 16,384
// × 16,384 meets the side limit but is refused on area.
constexpr std::uint64_t kMaxArea = 48'000'000;
// Must agree with the 2048 box written in the ffmpeg scale filter; a larger box there alone would
// make check_jpeg_dimensions refuse the output.
constexpr std::uint16_t kOutputEdge = 2048;
constexpr std::chrono::seconds kImageProbeLimit{12};
constexpr std::chrono::seconds kDecodeLimit{30};

// The demuxer for the extension and first bytes, or none.
std::optional<std::string_view> image_demuxer(std::string_view path, std::string_view header) {
  const auto extension = path_extension(path);
  if (!extension) return std::nullopt;
  // Extension and signature must agree, so a PNG renamed to .jpg gets no demuxer and is refused.
  if ((*extension == "jpeg" || *extension == "jpg") && header.size() >= 3 && header.substr(0, 3) == "\xFF\xD8\xFF") {
    return "jpeg_pipe";
  }
  if (*extension == "png" && header.size() >= 8 && header.substr(0, 8) == "\x89PNG\r\n\x1A\n") return "png_pipe";
  // Bytes 4 to 7 hold the RIFF size, which differs from file to file, so only the bytes on either
  // side of it are compared.
  if (*extension == "webp" && header.size() >= 12 && header.substr(0, 4) == "RIFF" && header.substr(8, 4) == "WEBP") {
    return "webp_pipe";
  }
  return std::nullopt;
}

// The first stream's width and height when both are non-negative integers.
std::optional<std::pair<std::uint64_t, std::uint64_t>> first_stream_size(const json& probe) {
  const auto streams = probe.find("streams");
  if (streams == probe.end() || !streams->is_array() || streams->empty()) return std::nullopt;
  const json& stream = streams->front();
  if (!stream.is_object()) return std::nullopt;
  const auto width = stream.find("width");
  const auto height = stream.find("height");
  // nlohmann stores a parsed non-negative integer as unsigned, so a negative, fractional or quoted
  // size counts as missing.
  if (width == stream.end() || height == stream.end() || !width->is_number_unsigned() || !height->is_number_unsigned()) {
    return std::nullopt;
  }
  return std::pair{width->get<std::uint64_t>(), height->get<std::uint64_t>()};
}

}  // namespace

std::expected<json, std::string> normalize_image_for_model(const std::string& root, std::string_view relative,
                                                           const std::atomic<bool>& cancel,
                                                           std::string_view expected_sha256) {
  if (cancel.load()) return fail(code::kCancelled);
  auto opened = KAVRO_TRY(open_pinned_input(root, relative, kMediaInputMaxBytes, kImageInputCodes));
  const OpenedInput* input = &opened.file;
  auto header = read_header(input->fd.get(), kHeaderBytes);
  if (!header) {
    return fail(header.error() == HeaderError::Read ? code::kImageHeaderUnavailable : code::kImageSeekFailed);
  }
  const auto demuxer = image_demuxer(relative, *header);
  if (!demuxer) return fail(code::kImageSignatureDenied);
  auto digest = KAVRO_TRY(sha256_open_file(input->fd.get(), cancel));
  // Compared before ffprobe or ffmpeg is given the descriptor, so a file that differs from the
  // attached one is never parsed by them.
  if (digest != expected_sha256) return fail(code::kImageSourceChanged);
  auto tools = KAVRO_TRY(locate_media_tools(cancel));

  auto probe_command = media_tool_command(tools, MediaTool::Ffprobe);
  const std::string probe_input = inherited_input_path(probe_command, input->fd.get());
  // Assigning replaces the whole argument list, so this must come before the steps that add the
  // input and the output options.
  probe_command.args = {"-v", "error", "-max_alloc", std::string(kMaxAlloc), "-threads", "1"};
  push_guarded_input(probe_command, *demuxer, probe_input);
  for (const char* arg : {"-show_entries", "stream=width,height", "-of", "json"}) probe_command.args.emplace_back(arg);
  auto probe_run = KAVRO_TRY(run_media_tool(probe_command, kImageProbeLimit, cancel));
  const json probe = records::read_json_text_or_discarded(probe_run.stdout_text);
  if (probe.is_discarded()) return fail(code::kImageProbeInvalid);
  const auto size = first_stream_size(probe);
  if (!size) return fail(code::kImageDimensionsMissing);
  const auto [source_width, source_height] = *size;
  // The sides are tested first: with both at most 16,384 the product is at most 268,435,456, so
  // the area test cannot overflow.
  if (source_width == 0 || source_height == 0 || source_width > kMaxSide || source_height > kMaxSide ||
      source_width * source_height > kMaxArea) {
    return fail(code::kImageDecodeLimit);
  }

  auto decoder = media_tool_command(tools, MediaTool::Ffmpeg);
  const std::string decoder_input = inherited_input_path(decoder, input->fd.get());
  decoder.args = {"-hide_banner", "-nostdin", "-v", "error", "-max_alloc", std::string(kMaxAlloc), "-threads", "1",
                  "-filter_threads", "1"};
  push_guarded_input(decoder, *demuxer, decoder_input);
  // Aspect ratio is kept inside the box, so 4000 × 3000 becomes 2048 × 1536. Even sides suit the
  // halved chroma of yuvj420p, and "-map_metadata -1" keeps the source's metadata out of the
  // result.
  for (const char* arg : {"-map", "0:v:0", "-an", "-sn", "-dn", "-map_metadata", "-1", "-frames:v", "1", "-vf",
                          "scale=2048:2048:force_original_aspect_ratio=decrease:force_divisible_by=2", "-c:v", "mjpeg",
                          "-q:v", "7", "-pix_fmt", "yuvj420p", "-threads", "1", "-f", "image2pipe", "pipe:1"}) {
    decoder.args.emplace_back(arg);
  }
  auto decoded = KAVRO_TRY(run_visual_decoder(decoder, kDecodeLimit, cancel));
  const std::string& jpeg = decoded.bytes;
  auto output_size = KAVRO_TRY(check_jpeg_dimensions(jpeg, kOutputEdge));

  json result = json::object();
  result["bytes"] = jpeg.size();
  result["coverage"] = "REDUCED_IMAGE_UP_TO_2048PX_FINE_DETAILS_MAY_REQUIRE_CROPS";
  result["data"] = common::base64_encode(jpeg);
  result["height"] = output_size.height;
  result["mime"] = "image/jpeg";
  result["native_profile"] = kNativeProfile;
  result["original_transferred"] = false;
  result["sha256"] = common::sha256_hex(jpeg);
  result["source_bytes"] = input->bytes;
  result["source_height"] = source_height;
  result["source_sha256"] = digest;
  result["source_width"] = source_width;
  result["width"] = output_size.width;
  result["windows_job_assigned_before_resume"] = true;
  return result;
}

}  // namespace kavro::media
