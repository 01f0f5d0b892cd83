#include "private_storage/sensitive_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavro::private_storage {
namespace {

TEST(SensitiveText, DetectorsAndTheCombinedTest) {
  const struct {
    std::string text;
    bool extended;   // contains_secret_like_text_extended
    bool sensitive;  // text_is_sensitive
  } cases[] = {
      {"", false, false},
      {"Resumen del trimestre: ventas al alza.", false, false},
      {"-----BEGIN CERTIFICATE-----\nMIIDdzCCAl+gAwIBAgIE\n-----END CERTIFICATE-----", true, true},
      {"-----begin rsa private key-----", true, true},
      {"SK-PROJ-abc", true, true},
      {"ghp_abc", true, true},
      {"GitHub_PAT_abc", true, true},
      // The AWS prefix counts inside ordinary words, in any case.
      {"AKIAIOSFODNN7EXAMPLE", true, true},
      {"Viaje a Eslovaquia y SLOVAKIA", true, true},
      {"Osaka, Alaska", false, false},
      {"PASSWORD=x", true, true},
      {"Password = x", false, false},
      {R"({"password": "x"})", true, true},
      {R"({"Api_Key" : 1})", true, true},  // "api_key" + quote, without the colon
      {"api_key = 1", false, false},
      {"CLIENT_SECRET", true, true},
      {"refresh_token", true, true},
      {"access_token", true, true},
      {"Authorization: BEARER x", true, true},
      {"Authorization:  Bearer x", false, false},
      {"Authorization:Bearer x", false, false},
      // The basic detector's own vendor prefix, which the wider list does not carry.
      {"sk-ant-api03-xyz", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contains_secret_like_text_extended(c.text), c.extended) << c.text;
    EXPECT_EQ(text_is_sensitive(c.text), c.sensitive) << c.text;
  }
}

TEST(SensitiveText, TextsOverTheLimitAreSensitiveUnscanned) {
  std::string text(262'144, 'x');
  EXPECT_FALSE(text_is_sensitive(text));  // exactly at the limit: scanned, clean
  text.replace(text.size() - 9, 9, "password=");
  EXPECT_TRUE(text_is_sensitive(text));  // scanned to its last byte

  EXPECT_TRUE(text_is_sensitive(std::string(262'145, 'x')));
  // Multi-byte text is measured in bytes: 131,072 two-byte characters are exactly the limit.
  std::string accents;
  for (int i = 0; i < 131'072; ++i) accents += "\xC3\xB1";
  EXPECT_FALSE(text_is_sensitive(accents));
  EXPECT_TRUE(text_is_sensitive(accents + "n"));
}

}  // namespace
}  // namespace kavro::private_storage
