// The input-format decision, the guarded input arguments and the small parsers of tool output.
#include "media/tool_arguments.hpp"

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::media {
namespace {

TEST(MediaInputFormat, TheExtensionDecidesWhichSignatureIsRequired) {
  // The length is given because the leading zero bytes would end a C string. The literal is split
  // because a hex escape takes every hex digit after it, and the f of ftyp would be read as part
  // of \x18.
  const std::string ftyp = std::string("\0\0\0\x18", 4) + "ftypisom";
  // The explicit 16 counts four groups of four bytes: RIFF, the size, WAVE and "fmt " with its
  // space. Without it the string would stop at the first zero byte.
  const std::string wav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
  const std::string matroska = "\x1A\x45\xDF\xA3rest";
  struct Case {
    std::string path;
    std::string header;
    std::string_view capability;
    std::string expected;  // format name or code
  };
  // Extensions match in any case. For bare MP3 data the frame sync needs the top three bits of the
  // second byte: 0xFB is 11111011 and passes, 0xDF is 11011111 and fails. The last row stops one
  // byte short of a whole ftyp, so a short header is refused.
  const Case cases[] = {
      {"clip.MP4", ftyp, kVideoProbeTemporal, "mov"},
      {"clip.MP4", ftyp, kAudioAnalysis, "MEDIA_FORMAT_OR_SIGNATURE_DENIED"},
      {"a/clip.mkv", matroska, kVideoProbeTemporal, "matroska"},
      {"clip.webm", matroska, kVideoProbeTemporal, "matroska"},
      {"voice.wav", wav, kAudioAnalysis, "wav"},
      {"voice.wav", "ID3\x04", kAudioAnalysis, "MEDIA_FORMAT_OR_SIGNATURE_DENIED"},  // MP3 data
      {"song.mp3", "\xFF\xFB\x90", kAudioAnalysis, "mp3"},
      {"song.mp3", "\xFF\xDF\x90", kAudioAnalysis, "MEDIA_FORMAT_OR_SIGNATURE_DENIED"},
      {"song.mp3", "ID3", kAudioAnalysis, "mp3"},
      {"song.m4a", ftyp, kAudioAnalysis, "mov"},
      {"song.flac", "fLaC", kAudioAnalysis, "flac"},
      {".wav", wav, kAudioAnalysis, "MEDIA_FORMAT_OR_SIGNATURE_DENIED"},  // its only dot is first
      {"wav", wav, kAudioAnalysis, "MEDIA_FORMAT_OR_SIGNATURE_DENIED"},
      {"voice.wav", wav, "audio", "MEDIA_FORMAT_OR_SIGNATURE_DENIED"},
      {"clip.mp4", std::string("\0\0\0\x18", 4) + "fty", kVideoProbeTemporal, "MEDIA_FORMAT_OR_SIGNATURE_DENIED"},
  };
  for (const Case& c : cases) {
    auto format = media_input_format(c.path, c.header, c.capability);
    EXPECT_EQ(format ? *format : format.error(), c.expected) << c.path << " " << c.capability;
  }
}

// The whole list is compared because order counts: ffmpeg applies input options to the next -i, so
// each of them has to stand before it.
TEST(GuardedInput, KeepsTheToolsOnLocalFilesAndMovOffItsExternalReferences) {
  MediaToolCommand mov;
  push_guarded_input(mov, "mov", "/proc/self/fd/3");
  EXPECT_EQ(mov.args, (std::vector<std::string>{"-protocol_whitelist", "file,pipe", "-protocol_blacklist",
                                                "http,https,tcp,tls,udp,rtp,ftp,sftp,concat,crypto,data",
                                                "-probesize", "5000000", "-analyzeduration", "5000000", "-f", "mov",
                                                "-enable_drefs", "0", "-use_absolute_path", "0", "-i",
                                                "/proc/self/fd/3"}));
  // The two reference options go with the mov format and must not reach another one.
  MediaToolCommand wav;
  push_guarded_input(wav, "wav", "in");
  EXPECT_EQ(std::count(wav.args.begin(), wav.args.end(), "-enable_drefs"), 0);
  EXPECT_EQ(wav.args.back(), "in");
}

// The last readable value wins. N/A is skipped, so 1000, N/A, 2500 gives 2500.
TEST(ProgressOutput, EndAndLastOutTimeAreReadLineByLine) {
  EXPECT_EQ(ffmpeg_progress_out_time_us("out_time_us=1000\nout_time_us=N/A\nout_time_us=2500\nprogress=continue\n"),
            2500);
  // Negative times and a trailing carriage return are accepted. The 20-digit value does not fit in
  // 64 bits, so it is passed over and the earlier -5 stands.
  EXPECT_EQ(ffmpeg_progress_out_time_us("out_time_us=-5\r\nout_time_us=99999999999999999999\n"), -5);
  EXPECT_EQ(ffmpeg_progress_out_time_us("out_time_us=N/A\n"), std::nullopt);
  EXPECT_TRUE(ffmpeg_progress_ended("frame=1\r\nprogress=end\r\n"));
  // Apart from a carriage return the line must match exactly: a space before or after it means the
  // end was not reported.
  EXPECT_FALSE(ffmpeg_progress_ended("progress=end \nprogress=continue\n"));
  EXPECT_FALSE(ffmpeg_progress_ended(" progress=end"));
}

// Of the plain lines, -30.5 is replaced by -23.1 and nan is passed over. The bracketed line with
// -5 comes last, yet it does not count because it starts with a filter prefix.
TEST(LogNumbers, TheLastSummaryLineWinsAndFilterLinesNeverCount) {
  const std::string log =
      "[Parsed_ebur128_0 @ 0x1] t: 1 I: -10.0 LUFS\n"
      "  I:  -30.5 LUFS\n"
      "[Parsed_ebur128_0 @ 0x1] Summary:\n"
      "    I:         -23.1 LUFS\n"
      "    I:         nan LUFS\n"
      "[Parsed_ebur128_0 @ 0x2] I: -5 LUFS\n";
  EXPECT_EQ(last_line_number(log, "I:"), -23.1);
  EXPECT_EQ(last_line_number("Peak: -inf dBFS\n", "Peak:"), std::nullopt);
  // Exponents are read, so 1e0 is 1. The hexadecimal form below is refused as a whole rather than
  // read as its leading 0.
  EXPECT_EQ(number_after_key("silence_end: 2.5 | silence_duration: 1e0", "silence_duration:"), 1.0);
  EXPECT_EQ(number_after_key("x pts_time:0x10", "pts_time:"), std::nullopt);
  // The first occurrence wins here, the opposite of last_line_number.
  EXPECT_EQ(number_after_key("a: 1 a: 2", "a:"), 1.0);
}

// Spaces around the text are allowed, but a real JSON number is not read. Failure is NaN, which
// never equals itself and so needs isnan. The text "-inf" does come back as infinite, so callers
// that need a finite number must check for it.
TEST(JsonTextNumber, OnlyNumbersHeldAsTextAreRead) {
  const auto object = nlohmann::json::parse(R"({"a": " -23.1 ", "b": -23.1, "c": "x", "d": "-inf"})");
  EXPECT_EQ(json_text_number(object, "a"), -23.1);
  EXPECT_TRUE(std::isnan(json_text_number(object, "b")));
  EXPECT_TRUE(std::isnan(json_text_number(object, "c")));
  EXPECT_TRUE(std::isnan(json_text_number(object, "missing")));
  EXPECT_TRUE(std::isinf(json_text_number(object, "d")));
}

// Time 0 is a valid first frame and must not be mistaken for a missing value.
TEST(ShowinfoTimes, OnlyShowinfoLinesWithFiniteTimesCount) {
  const std::string log =
      "[Parsed_showinfo_2 @ 0x1] n:   0 pts:      0 pts_time:0       duration\n"
      "[other @ 0x1] pts_time:5\n"
      "[showinfo @ 0x1] n: 1 pts_time:nan\n"
      "[Parsed_showinfo_2 @ 0x1] n:   1 pts:  25600 pts_time:2.5     duration\n";
  EXPECT_EQ(showinfo_pts_times(log), (std::vector<double>{0, 2.5}));
}

}  // namespace
}  // namespace kavro::media
