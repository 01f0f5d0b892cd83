/*
 * Holds both ends of the conversation with the tools: the argument lists they are started with and
 * the readers for the text they print. A command is built by appending, so order matters: general
 * options, then the guarded input, then what applies to the output. The readers take untidy text
 * and report a missing or malformed value as nullopt or NaN, leaving it to the caller to decide
 * whether that is an error. All number reading goes through parse_number except the integer
 * progress time.
 */
#include "media/tool_arguments.hpp"

#include <cmath>
#include <charconv>
#include <string>

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "media/media_codes.hpp"
#include "media/scans.hpp"

namespace kavro::media {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// ASCII only and independent of the locale; other bytes pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// In MP4-family files the first four bytes are a box size, so the type starts at offset 4.
bool has_ftyp(std::string_view header) { return header.size() >= 8 && header.substr(4, 4) == "ftyp"; }

// Each argument is copied into the command, so the views need to last only for this call.
void push(MediaToolCommand& command, std::initializer_list<std::string_view> args) {
  for (auto arg : args) command.args.emplace_back(arg);
}

}  // namespace

std::optional<std::string> path_extension(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: .wav gives nullopt, a/Song.final.WAV
  // gives wav, and a name ending in a dot gives an empty extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = lower(c);
  return extension;
}

// Picks the demuxer that ffmpeg is then forced to use. Naming it here, from extension and
// signature together, keeps the tool from choosing another one by its own guess. Each test checks
// the header's length before reading it, so a short or empty file is denied.
std::expected<std::string, std::string> media_input_format(std::string_view path, std::string_view header,
                                                           std::string_view capability) {
  const auto extension = path_extension(path);
  // char may be signed, and 0xFF would then compare as -1; the cast makes the byte tests work on 0
  // to 255.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(header[i]); };
  if (extension && capability == kVideoProbeTemporal) {
    if ((*extension == "webm" || *extension == "mkv") && header.size() >= 4 && byte(0) == 0x1A && byte(1) == 0x45 &&
        byte(2) == 0xDF && byte(3) == 0xA3) {
      return "matroska";
    }
    if ((*extension == "mp4" || *extension == "mov") && has_ftyp(header)) return "mov";
  }
  if (extension && capability == kAudioAnalysis) {
    if (*extension == "wav" && header.size() >= 12 && header.substr(0, 4) == "RIFF" && header.substr(8, 4) == "WAVE") {
      return "wav";
    }
    // An MP3 starts with an ID3 tag or directly with a frame, whose first eleven bits are set: FF
    // FB passes, FF D8 does not.
    if (*extension == "mp3" && ((header.size() >= 3 && header.substr(0, 3) == "ID3") ||
                                (header.size() >= 2 && byte(0) == 0xFF && byte(1) >= 0xE0))) {
      return "mp3";
    }
    if (*extension == "m4a" && has_ftyp(header)) return "mov";
    if (*extension == "flac" && header.size() >= 4 && header.substr(0, 4) == "fLaC") return "flac";
  }
  return std::unexpected(std::string(code::kFormatDenied));
}

// ffmpeg applies options to the next file named, so everything here has to come before -i.
void push_guarded_input(MediaToolCommand& command, std::string_view format, std::string_view input) {
  push(command, {"-protocol_whitelist", "file,pipe", "-protocol_blacklist",
                 "http,https,tcp,tls,udp,rtp,ftp,sftp,concat,crypto,data", "-probesize", "5000000", "-analyzeduration",
                 "5000000", "-f", format});
  // A mov file can refer to media data in other files; these demuxer options turn that off. They
  // exist only for this demuxer, hence the condition.
  if (format == "mov") push(command, {"-enable_drefs", "0", "-use_absolute_path", "0"});
  push(command, {"-i", input});
}

void push_metadata_args(MediaToolCommand& command, std::string_view format, std::string_view input) {
  push(command, {"-hide_banner", "-v", "error", "-max_alloc", kMaxAlloc});
  push_guarded_input(command, format, input);
  push(command, {"-show_entries",
                 "format=duration,format_name,size,bit_rate:stream=index,codec_type,codec_name,width,height,"
                 "sample_rate,channels,channel_layout,duration,bit_rate,nb_frames",
                 "-of", "json"});
}

// Progress goes to stdout and the filters' findings to the log on stderr, which is why probe_media
// reads both. The info level is needed because the filters report at that level. The null output
// discards the decoded media, so stdout holds only progress text.
void push_decode_args(MediaToolCommand& command, std::string_view format, std::string_view input, bool audio) {
  push(command, {"-hide_banner", "-nostdin", "-nostats", "-loglevel", "info", "-max_alloc", kMaxAlloc, "-threads", "1",
                 "-filter_threads", "1", "-progress", "pipe:1", "-stats_period", "1"});
  push_guarded_input(command, format, input);
  push(command, {"-t", audio ? "1800" : "120", "-map_metadata", "-1", "-map", audio ? "0:a:0" : "0:v:0",
                 audio ? "-vn" : "-an", "-sn", "-dn", audio ? "-af" : "-vf", audio ? kAudioGraph : kVideoGraph,
                 "-threads", "1", "-f", "null", "-"});
}

// Leaves the command unfinished: the caller still has to append the loudness filter and the
// output.
void push_master_base_args(MediaToolCommand& command, std::string_view format, std::string_view input) {
  push(command, {"-hide_banner", "-nostdin", "-nostats", "-loglevel", "info", "-max_alloc", kMaxAlloc, "-threads", "1",
                 "-filter_threads", "1", "-progress", "pipe:1"});
  push_guarded_input(command, format, input);
  push(command, {"-t", "1800", "-map", "0:a:0", "-vn", "-sn", "-dn", "-map_metadata", "-1"});
}

bool ffmpeg_progress_ended(std::string_view progress) {
  bool ended = false;
  common::for_each_line(progress, [&](std::size_t, std::string_view line) {
    // Stops at the first exact match. Ordinary blocks end in progress=continue and leave the flag
    // false.
    ended = line == "progress=end";
    return !ended;
  });
  return ended;
}

// Returns the last well-formed value, since ffmpeg repeats the key in each progress block. A line
// such as out_time_us=N/A is skipped and keeps the earlier value.
std::optional<std::int64_t> ffmpeg_progress_out_time_us(std::string_view progress) {
  std::optional<std::int64_t> kept;
  constexpr std::string_view kKey = "out_time_us=";
  common::for_each_line(progress, [&](std::size_t, std::string_view line) {
    if (!line.starts_with(kKey)) return true;
    std::string_view value = line.substr(kKey.size());
    bool negative = false;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
      negative = value.front() == '-';
      value.remove_prefix(1);
    }
    if (value.empty()) return true;
    // Accumulated towards the sign so that the most negative value still fits.
    std::int64_t number = 0;
    for (char c : value) {
      if (!is_digit(c)) return true;
      const int digit = c - '0';
      if (negative) {
        // Tests before multiplying, as signed overflow is undefined. After 922337203685477580, a
        // final digit 8 is accepted for a negative number, giving INT64_MIN, and refused for a
        // positive one, whose last digit may be at most 7.
        if (number < (INT64_MIN + digit) / 10) return true;
        number = number * 10 - digit;
      } else {
        if (number > (INT64_MAX - digit) / 10) return true;
        number = number * 10 + digit;
      }
    }
    kept = number;
    return true;
  });
  return kept;
}

// The whole text has to be a number; 12dB or a second sign gives nullopt. Infinity and NaN are
// accepted as values, so callers that need a finite number must check for it.
std::optional<double> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view body = text;
  // The sign is removed here and applied at the end because std::from_chars does not accept a
  // leading plus.
  if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    return text.front() == '-' ? -INFINITY : INFINITY;
  }
  if (equals_ignoring_case(body, "nan")) return NAN;
  // Digits with an optional point and an optional exponent; nothing else (no hexadecimal).
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  }
  // One digit on either side of the point is enough: 5. and .5 pass, a lone point does not.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  // Locale-independent: the decimal point is always '.'.
  double value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (end != body.data() + body.size()) return std::nullopt;
  // from_chars leaves the value untouched when it is out of range, so it is chosen from the
  // exponent's sign: 1e999 becomes infinity and 1e-999 becomes zero.
  if (error == std::errc::result_out_of_range) {
    value = body.find_first_of("eE") != std::string_view::npos && body[body.find_first_of("eE") + 1] == '-' ? 0.0 : INFINITY;
  } else if (error != std::errc()) {
    return std::nullopt;
  }
  return text.front() == '-' ? -value : value;
}

// Uses the first occurrence of the key anywhere in the line and reads up to the next space, so
// both pts_time:1.5 and pts_time: 1.5 give 1.5. A non-finite value counts as absent.
std::optional<double> number_after_key(std::string_view line, std::string_view key) {
  const auto at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + key.size());
  while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  std::size_t end = 0;
  while (end < rest.size() && !is_space(rest[end])) ++end;
  const auto value = parse_number(rest.substr(0, end));
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::optional<double> last_line_number(std::string_view text, std::string_view prefix) {
  std::vector<std::string_view> lines;
  common::for_each_line(text, [&](std::size_t, std::string_view line) {
    lines.push_back(line);
    return true;
  });
  // The search runs backwards and passes over lines whose number is missing or not finite, so an
  // earlier readable line can still supply the value. With the prefix I:, an indented line I:
  // -14.2 LUFS gives -14.2.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string_view line = trim(*it);
    if (!line.starts_with(prefix)) continue;
    std::string_view rest = line.substr(prefix.size());
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !is_space(rest[end])) ++end;
    const auto value = parse_number(rest.substr(0, end));
    if (value && std::isfinite(*value)) return value;
  }
  return std::nullopt;
}

// Accepts numbers held as text only; a real JSON number gives NaN like a missing member. Text such
// as -inf comes back as an infinity, so test with isfinite, not only for NaN.
double json_text_number(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return NAN;
  const auto member = object.find(std::string(name));
  if (member == object.end() || !member->is_string()) return NAN;
  const auto value = parse_number(trim(member->get_ref<const std::string&>()));
  return value ? *value : NAN;
}

// Times keep the order of the log, repeats included, with no cap as in the probe's event lists. A
// line without a finite time adds nothing, so the count can be lower than the number of showinfo
// lines.
std::vector<double> showinfo_pts_times(std::string_view log) {
  std::vector<double> times;
  common::for_each_line(log, [&](std::size_t, std::string_view line) {
    if (line.starts_with("[Parsed_showinfo_") || line.starts_with("[showinfo @")) {
      if (auto value = number_after_key(line, "pts_time:")) times.push_back(*value);
    }
    return true;
  });
  return times;
}

}  // namespace kavro::media
