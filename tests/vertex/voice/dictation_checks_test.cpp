/*
 * Checks the two ends of a dictation: the recording that is taken in and the text that comes back.
 * The recordings are made on the spot by `espeak-ng` and `sox`, so the first test needs both
 * programs installed. Each test runs a set of inputs through one function and expects it to accept
 * or refuse them; the transcript tests work on plain strings and JSON and need no audio.
 */
#include "vertex/voice/dictation_checks.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vertex/voice/dictation_wavs.hpp"

namespace kavro::vertex::voice {
namespace {

using nlohmann::json;

TEST(DictationWavValidateTest, AcceptsOnlyCanonicalSixteenKilohertzMonoUpToSixtySeconds) {
  kavro::testing::TempDir folder;
  const std::string one_sample = testing::tone_wav(folder.path(), 1);
  // 60 s × 16,000 samples = 960,000, which at two bytes each plus the 44-byte header gives
  // 1,920,044 bytes.
  const std::string sixty_seconds = testing::tone_wav(folder.path(), 960'000);
  std::string wrong_data_size = sixty_seconds;
  // Byte 40 is the lowest byte of the header's data size, and byte 4 that of its RIFF size. Adding
  // 2 makes each claim one sample more than the file holds, while the length itself stays valid.
  wrong_data_size[40] = static_cast<char>(wrong_data_size[40] + 2);
  std::string wrong_riff_size = sixty_seconds;
  wrong_riff_size[4] = static_cast<char>(wrong_riff_size[4] + 2);
  struct Case {
    const char* name;
    std::string wav;
    bool accepted;
  };
  const std::vector<Case> cases{
      {"one sample: 46 bytes", one_sample, true},
      {"sixty seconds: 1,920,044 bytes", sixty_seconds, true},
      {"spoken Spanish", testing::speech_wav(folder.path(), "Resume el acta de la reunión"), true},
      {"one sample more than sixty seconds", testing::tone_wav(folder.path(), 960'001), false},
      {"stereo", testing::tone_wav(folder.path(), 16'000, 16'000, 2), false},
      {"44.1 kHz", testing::tone_wav(folder.path(), 44'100, 44'100, 1), false},
      {"a header without samples", one_sample.substr(0, 44), false},
      {"the data size does not match the length", wrong_data_size, false},
      {"the RIFF size does not match the length", wrong_riff_size, false},
      {"an odd length", sixty_seconds.substr(0, 1'000'001), false},
      {"not a WAV file", std::string(100, 'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = dictation_wav_validate(c.wav);
    EXPECT_EQ(checked.has_value(), c.accepted);
    if (!checked) {
      EXPECT_EQ(checked.error(), "Dictado WAV mono de 16 kHz inválido o superior a 60 segundos");
    }
  }
}

TEST(TranscriptPlausibleTest, RefusesRepliesThatDoNotReadAsWhatWasSaid) {
  // Ten seconds at 32,000 bytes each, plus the 44-byte header. A 46-byte file holds one sample,
  // which leaves just the base of 60 characters: 61 are refused, and 60 with white space around
  // them pass because trimming comes before counting.
  constexpr std::size_t kTenSeconds = 320'044;  // 60 + 35 × 10 = 410 characters at most
  const std::vector<std::tuple<const char*, std::string, std::size_t, bool>> cases{
      {"410 characters for ten seconds", std::string(410, 'a'), kTenSeconds, true},
      {"411 characters for ten seconds", std::string(410, 'a') + "ñ", kTenSeconds, false},
      {"counted after trimming", "  " + std::string(60, 'a') + "\n", 46, true},
      {"61 characters for less than a second", std::string(61, 'a'), 46, false},
      {"empty", " \n ", kTenSeconds, false},
      {"bold text", "Hola **mundo**", kTenSeconds, false},
      {"a list", "Puntos:\n- uno", kTenSeconds, false},
      {"a starred list", "Puntos:\n* uno", kTenSeconds, false},
      {"a heading", "# Resumen", kTenSeconds, false},
      {"a plain sentence", "Resume el acta de la reunión.", kTenSeconds, true},
  };
  for (const auto& [name, reply, bytes, plausible] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(transcript_plausible(reply, bytes), plausible);
  }
}

TEST(DictationTranscriptCleanTest, GivesTheTrimmedTextOrRefusesIt) {
  EXPECT_EQ(dictation_transcript_clean(json{{"content", "  Hola.\n"}}), "Hola.");
  // Content that is not a string, is missing, is blank, is too long or reads like a credential
  // gets one and the same message, so a caller cannot tell these cases apart.
  for (const json& reply : {json{{"content", 7}}, json::object(), json{{"content", " \t"}},
                            json{{"content", std::string(16'001, 'a')}}, json{{"content", "mi password=1234"}},
                            json{{"content", "el client_secret es este"}}}) {
    SCOPED_TRACE(reply.dump().substr(0, 60));
    auto cleaned = dictation_transcript_clean(reply);
    ASSERT_FALSE(cleaned);
    EXPECT_EQ(cleaned.error(), "No se obtuvo un dictado legible y seguro");
  }
}

}  // namespace
}  // namespace kavro::vertex::voice
