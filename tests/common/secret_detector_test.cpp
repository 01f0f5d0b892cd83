#include "common/secret_detector.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavro::common {
namespace {

TEST(ContainsSecretLikeText, FindsEachMarkerInAnyCaseAndOnlyAsWritten) {
  const struct {
    std::string text;
    bool secret;
  } cases[] = {
      {"", false},
      {"Un informe sin nada delicado.", false},
      // The ten markers, each in a sentence and in capitals.
      {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----", true},
      {"-----BEGIN OPENSSH PRIVATE KEY-----", true},
      {"key: SK-PROJ-abc123", true},
      {"export KEY=sk-ant-api03-xyz", true},
      {"token GHP_16C7e42F292c6912E7710c838347Ae178B4a", true},
      {"github_pat_11ABCDEFG0123", true},
      {"my_PRIVATE_KEY_backup.json", true},  // inside a longer word
      {"API_KEY=abc", true},
      {R"({"api_key":"abc"})", true},
      {"Authorization: Bearer eyJhbGciOi", true},
      {"PASSWORD=hunter2", true},
      // Broken or spaced forms are not markers.
      {"-----BEGIN\nCERTIFICATE-----", false},
      {"----BEGIN KEY", false},
      {"sk-proj", false},
      {"Authorization:Bearer x", false},
      {"Authorization:  Bearer x", false},
      {"api_key = abc", false},
      {"apikey=abc", false},
      {R"({"api_key" : "abc"})", false},
      {"password =hunter2", false},
      {"password\n=hunter2", false},
      {"private key", false},
      // Markers of the wider detector only.
      {"AKIAIOSFODNN7EXAMPLE", false},
      {R"({"client_secret":"x","refresh_token":"y","access_token":"z","password":"w"})", false},
      // Unicode lower-casing: the Kelvin sign lowers to an ASCII k; a dotted capital I lowers
      // to i plus a combining dot and so does not.
      {"PRIVATE_\xE2\x84\xAA" "EY", true},
      {"AP\xC4\xB0_KEY=abc", false},
      // Ill-formed UTF-8 around a marker does not hide it.
      {"\xFF\xC3password=\xFE", true},
      {std::string("nul\0password=x", 14), true},
  };
  // The same answers when one scratch buffer serves every check in turn, longer texts before
  // shorter ones included.
  std::string scratch;
  for (const auto& c : cases) {
    EXPECT_EQ(common::contains_secret_like_text(c.text), c.secret) << c.text;
    EXPECT_EQ(common::contains_secret_like_text(c.text, scratch), c.secret) << c.text;
  }
}

// Short texts are searched in one pass for all markers, long ones marker by marker: a marker is
// found wherever it stands in either, and a marker cut short by the text's end is not one.
TEST(ContainsSecretLikeText, FindsAMarkerAtEveryPlaceOfShortAndLongTexts) {
  for (const std::size_t length : {0, 1, 95, 511, 512, 513, 4'000}) {
    for (const std::string_view marker : {"-----begin ", "ghp_", "authorization: bearer", "password="}) {
      const std::string filler(length, 'a');
      for (const std::size_t at : {std::size_t{0}, length / 2, length}) {
        const std::string text = filler.substr(0, at) + std::string(marker) + filler.substr(at);
        EXPECT_TRUE(common::contains_secret_like_text(text)) << length << " " << marker << " at " << at;
      }
      const std::string cut = filler + std::string(marker.substr(0, marker.size() - 1));
      EXPECT_FALSE(common::contains_secret_like_text(cut)) << length << " " << marker << " cut";
    }
  }
}

TEST(ContainsSecretLikeText, ScansLongTextToTheEnd) {
  std::string text(3'000'000, 'x');
  EXPECT_FALSE(common::contains_secret_like_text(text));
  text += "ñ Password=";
  EXPECT_TRUE(common::contains_secret_like_text(text));
}

}  // namespace
}  // namespace kavro::common
