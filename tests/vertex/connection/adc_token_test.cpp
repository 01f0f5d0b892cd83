/*
 * Checks how a user's credential file becomes a Google access token: the refresh token is
 * exchanged, the account behind the new token is compared with the configured one, and only then
 * is the token cached in the connection. The fixture's fake cloud plays both endpoints, giving
 * queued answers first and numbered default tokens otherwise. A call that misses the cache and
 * succeeds costs two requests, so request counts show where a token came from. Time moves only
 * when a test moves the clock, and answers must be queued before the call that is to receive them.
 */
#include "vertex/connection/adc_token.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cloud_fixture.hpp"
#include "peers/raw_peer.hpp"

namespace kavro::vertex {
namespace {

using peers::BodyStep;
using peers::RawPeer;
using peers::ScriptedAnswer;
using testing::CloudFixture;

constexpr std::string_view kRejectedPrefix = "Google rechazó autenticación (HTTP ";
// The same text is expected from the token exchange, the identity check and the response reader;
// only the status differs.
std::string rejected(int status) {
  return std::string(kRejectedPrefix) + std::to_string(status) +
         "). Reconecta ADC con gcloud auth application-default login.";
}

// Gives an empty text for a success, which has no error to read, so a table case with the wrong
// outcome fails its comparison and is named.
std::string error_of(const std::expected<std::string, std::string>& result) {
  return result ? std::string() : result.error();
}

class AdcTokenTest : public CloudFixture {
 protected:
  // Every test starts with a valid credential file in place; those about bad, moved or missing
  // files replace it or point elsewhere.
  void SetUp() override { write_credentials(testing::authorized_user_file()); }
  // Counts requests to both endpoints since the start or the last clear_received().
  std::size_t requests() const { return fake_.peer().received().size(); }
  ScriptedAnswer token_answer(nlohmann::json body) const { return ScriptedAnswer::json(200, body.dump()); }
};

TEST_F(AdcTokenTest, ExchangesTheRefreshTokenChecksTheAccountAndCachesTheToken) {
  CloudConnection cloud(settings());
  auto token = adc_access_token(cloud);
  ASSERT_TRUE(token.has_value()) << token.error();
  EXPECT_EQ(*token, peers::CloudFake::default_token(1));

  const auto sent = fake_.peer().received("token");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/token");
  EXPECT_EQ(sent[0].header("content-type"), "application/x-www-form-urlencoded");
  // The values are form-encoded: "s3cr/t" is sent as s3cr%2Ft, and the + of the refresh token as
  // %2B, because a bare + would be read as a space. The comparison also fixes the order of the
  // fields.
  EXPECT_EQ(sent[0].body, "grant_type=refresh_token&client_id=id-1.apps&client_secret=s3cr%2Ft&refresh_token=1%2F%2Frefresh%2Btoken");
  const auto identity = fake_.peer().received("userinfo");
  ASSERT_EQ(identity.size(), 1u);
  EXPECT_EQ(identity[0].method, "GET");
  EXPECT_EQ(identity[0].header("authorization"), "Bearer " + peers::CloudFake::default_token(1));

  // Served from memory until 300 s before the stated lifetime (3599 s) ends.
  clock_->advance(3'299'000 - 1);
  // 3599 - 300 is 3299 s, or 3,299,000 ms. One millisecond earlier the cached token is still
  // served without a request; at exactly that moment a new one is fetched and the account is
  // checked again, which makes four requests.
  EXPECT_EQ(adc_access_token(cloud).value(), peers::CloudFake::default_token(1));
  EXPECT_EQ(requests(), 2u);
  clock_->advance(1);
  EXPECT_EQ(adc_access_token(cloud).value(), peers::CloudFake::default_token(2));
  EXPECT_EQ(requests(), 4u);
}

TEST_F(AdcTokenTest, OnlyAnIntegerLifetimeAbove300SecondsIsCached) {
  struct Case {
    const char* name;
    nlohmann::json expires_in;
    std::uint64_t cached_ms;  // 0: not cached
  };
  // The cached time is (expires_in - 300) * 1000 ms: 301 gives 1,000 and 300 gives nothing. 3599.0
  // is written with its fraction, so it arrives as a float and is not cached, although its value
  // is the same as 3599.
  const Case cases[] = {
      {"301", 301, 1'000},        {"3599", 3599, 3'299'000}, {"300", 300, 0},   {"0", 0, 0},
      {"fraction", 3599.0, 0},    {"text", "3599", 0},       {"negative", -5, 0}, {"missing", nullptr, 0},
  };
  for (const auto& c : cases) {
    CloudConnection cloud(settings());
    // The counts below are per case, so they start from zero here; the new connection starts with
    // an empty cache.
    fake_.peer().clear_received();
    nlohmann::json body = {{"access_token", std::string("tok-") + c.name}};
    // A null in the table means the field is left out of the answer, not sent as null.
    if (!c.expires_in.is_null()) body["expires_in"] = c.expires_in;
    fake_.peer().enqueue("token", token_answer(body));
    // A lifetime that cannot be cached does not spoil the token: it is still returned for this
    // call.
    ASSERT_EQ(adc_access_token(cloud).value(), std::string("tok-") + c.name) << c.name;
    if (c.cached_ms > 0) {
      clock_->advance(c.cached_ms - 1);
      EXPECT_EQ(adc_access_token(cloud).value(), std::string("tok-") + c.name) << c.name;
      EXPECT_EQ(requests(), 2u) << c.name;
      clock_->advance(1);
    }
    (void)adc_access_token(cloud);
    // Both kinds of case end at four: a cached token has just run out, and one that was not cached
    // is fetched again at once. The queue held a single answer, so this second exchange gets the
    // default one.
    EXPECT_EQ(requests(), 4u) << c.name;
    // The clock is shared by the cases, so the time moved for a cached one is taken back.
    clock_->set(testing::kStartMs);
  }
}

TEST_F(AdcTokenTest, AChangedCredentialFileMissesTheCache) {
  CloudConnection cloud(settings());
  ASSERT_TRUE(adc_access_token(cloud).has_value());
  // The same fields in another order are other bytes.
  write_credentials(nlohmann::ordered_json{{"type", "authorized_user"},
                                           {"refresh_token", "1//refresh+token"},
                                           {"client_secret", "s3cr/t"},
                                           {"client_id", "id-1.apps"}}
                        .dump());
  // The clock has not moved and the account is the same, so only the file's changed bytes can
  // explain the second exchange.
  EXPECT_EQ(adc_access_token(cloud).value(), peers::CloudFake::default_token(2));
  EXPECT_EQ(fake_.peer().count("token"), 2u);
}

TEST_F(AdcTokenTest, AFailedRefreshLeavesTheCachedTokenInPlace) {
  CloudConnection cloud(settings());
  const std::string first = adc_access_token(cloud).value();
  write_credentials(testing::authorized_user_file("other"));
  fake_.peer().enqueue("token", ScriptedAnswer::json(401, "{}"));
  EXPECT_EQ(adc_access_token(cloud).error(), rejected(401));
  write_credentials(testing::authorized_user_file());
  // With the first file's bytes back, the first token is served from memory. The two token
  // requests are the first exchange and the refused one; this call adds none.
  EXPECT_EQ(adc_access_token(cloud).value(), first);
  EXPECT_EQ(fake_.peer().count("token"), 2u);
}

TEST_F(AdcTokenTest, TheCredentialFileIsFoundAndCheckedBeforeAnyRequest) {
  const std::string valid = testing::authorized_user_file();
  std::string padded = valid;
  // The spaces go in before the closing brace, so the text stays valid JSON and is exactly 65,536
  // bytes long.
  padded.insert(padded.size() - 1, 65'536 - valid.size(), ' ');
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // empty: a token
  };
  // One trailing space makes 65,537 bytes and is still valid JSON, so only the size can refuse it.
  // An array parses but has no type to read, and gets the same text as a service-account key.
  const Case cases[] = {
      {"exactly 65,536 bytes", padded, ""},
      {"65,537 bytes", padded + " ", "ADC inválido"},
      {"not JSON", "{\"type\":", "ADC inválido"},
      {"a service-account key", R"({"type":"service_account","client_id":"a","client_secret":"b","refresh_token":"c"})",
       "R6 requiere ADC de usuario autorizado, sin claves de servicio."},
      {"not an object", R"(["authorized_user"])", "R6 requiere ADC de usuario autorizado, sin claves de servicio."},
      {"no client_secret", R"({"type":"authorized_user","client_id":"a","refresh_token":"c"})", "ADC incompleto"},
      {"a numeric refresh_token", R"({"type":"authorized_user","client_id":"a","client_secret":"b","refresh_token":1})",
       "ADC incompleto"},
  };
  for (const auto& c : cases) {
    CloudConnection cloud(settings());
    fake_.peer().clear_received();
    write_credentials(c.bytes);
    auto token = adc_access_token(cloud);
    if (c.error.empty()) {
      EXPECT_TRUE(token.has_value()) << c.name;
    } else {
      EXPECT_EQ(token.error(), c.error) << c.name;
      // Each refusal comes from the file alone, before anything is sent.
      EXPECT_EQ(requests(), 0u) << c.name;
    }
  }
}

TEST_F(AdcTokenTest, WhereTheCredentialFileIsLookedFor) {
  const auto gcloud_home = temp_ / "home" / ".config" / "gcloud";
  const auto sdk_config = temp_ / "sdk";
  std::filesystem::create_directories(gcloud_home);
  std::filesystem::create_directories(sdk_config);
  kavro::testing::write_file(gcloud_home / "application_default_credentials.json", testing::authorized_user_file());
  kavro::testing::write_file(sdk_config / "application_default_credentials.json", testing::authorized_user_file());
  const std::string home = (temp_ / "home").string();
  const std::string missing = (temp_ / "missing.json").string();
  struct Case {
    const char* name;
    AdcEnvironment environment;
    std::string error;
  };
  // The three places are the named file, the configuration folder and the home folder, in that
  // order. The first one set decides: if its file is missing, the search ends there, even though
  // the home folder in the same case holds a valid file.
  const Case cases[] = {
      {"nothing set", {}, "ADC no disponible"},
      {"the named file is missing, the others are not tried", {missing, sdk_config.string(), home},
       "Inicia sesión una vez con gcloud auth application-default login"},
      {"the cloud tool's configuration folder", {std::nullopt, sdk_config.string(), std::nullopt}, ""},
      {"the home folder", {std::nullopt, std::nullopt, home}, ""},
      {"an empty configuration folder", {std::nullopt, (temp_ / "empty").string(), home},
       "Inicia sesión una vez con gcloud auth application-default login"},
  };
  for (const auto& c : cases) {
    CloudSettings s = settings();
    // Replaces the fixture's whole environment, so the file written by SetUp cannot be what is
    // found.
    s.environment = c.environment;
    CloudConnection cloud(std::move(s));
    auto token = adc_access_token(cloud);
    if (c.error.empty()) {
      EXPECT_TRUE(token.has_value()) << c.name << ": " << error_of(token);
    } else {
      EXPECT_EQ(error_of(token), c.error) << c.name;
    }
  }
}

TEST_F(AdcTokenTest, APipeOrAFolderIsNeverReadFrom) {
  std::filesystem::remove(credentials());
  // Opening a pipe to read normally waits until somebody opens it to write. Nobody does here, so
  // code that simply opened the path would hang instead of answering.
  ASSERT_EQ(::mkfifo(credentials().c_str(), 0600), 0);
  CloudConnection cloud(settings());
  EXPECT_EQ(adc_access_token(cloud).error(), "ADC inválido");
  std::filesystem::remove(credentials());
  std::filesystem::create_directory(credentials());
  EXPECT_EQ(adc_access_token(cloud).error(), "ADC inválido");
  EXPECT_EQ(requests(), 0u);
}

TEST_F(AdcTokenTest, TheTokenEndpointsAnswersAreReadWithTheirTexts) {
  auto padded_token = [] {
    std::string body = R"({"access_token":"big","expires_in":3599})";
    // Padded inside the object as well, so the answer stays valid JSON at exactly 65,536 bytes;
    // the case with one more space differs only in its size.
    body.insert(body.size() - 1, 65'536 - body.size(), ' ');
    return body;
  };
  // The answer stops after the key. A body that ends early gets its own text, apart from the one
  // for a body that arrived whole but is not JSON.
  ScriptedAnswer cut = ScriptedAnswer::chunks(200, "application/json", {R"({"access_token":)"});
  cut.body.push_back(BodyStep{"", {}, true});
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::string error;  // empty: a token
  };
  // 299 is read like 200 while 300 is already a refusal. The body of the 401 does not show in the
  // error, which carries only the status.
  const Case cases[] = {
      {"401", ScriptedAnswer::json(401, R"({"error":"invalid_grant"})"), rejected(401)},
      {"300", ScriptedAnswer::json(300, "{}"), rejected(300)},
      {"299", ScriptedAnswer::json(299, R"({"access_token":"t","expires_in":3599})"), ""},
      {"a body of exactly 65,536 bytes", ScriptedAnswer::json(200, padded_token()), ""},
      {"a body over 65,536 bytes", ScriptedAnswer::json(200, padded_token() + " "), "Respuesta Google demasiado grande"},
      {"not JSON", ScriptedAnswer::json(200, "<html>"), "Respuesta Google inválida"},
      {"no access_token", ScriptedAnswer::json(200, R"({"expires_in":3599})"), "ADC sin token"},
      {"a numeric access_token", ScriptedAnswer::json(200, R"({"access_token":5})"), "ADC sin token"},
      {"a body cut short", cut, "Respuesta Google incompleta"},
  };
  for (const auto& c : cases) {
    // A connection for each case: the token of an accepted answer would otherwise be served from
    // memory to the next one, and its queued answer would never be asked for.
    CloudConnection cloud(settings());
    fake_.peer().enqueue("token", c.answer);
    auto token = adc_access_token(cloud);
    if (c.error.empty()) {
      EXPECT_TRUE(token.has_value()) << c.name << ": " << error_of(token);
    } else {
      EXPECT_EQ(error_of(token), c.error) << c.name;
    }
  }
}

TEST_F(AdcTokenTest, TheTokenMustBelongToTheConfiguredAccount) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::string error;
  };
  const std::string changed = "La identidad ADC cambió. No se enviará historial de otra identidad.";
  // The address has to match exactly, letter case included, and a missing or non-text one counts
  // as a changed identity. A refused request is told apart by its status.
  const Case cases[] = {
      {"another letter case", ScriptedAnswer::json(200, R"({"email":"Ana@example.com"})"), changed},
      {"no email", ScriptedAnswer::json(200, R"({"sub":"1"})"), changed},
      {"a numeric email", ScriptedAnswer::json(200, R"({"email":1})"), changed},
      {"refused", ScriptedAnswer::json(403, "{}"), rejected(403)},
  };
  for (const auto& c : cases) {
    CloudConnection cloud(settings());
    fake_.peer().clear_received();
    fake_.peer().enqueue("userinfo", c.answer);
    EXPECT_EQ(error_of(adc_access_token(cloud)), c.error) << c.name;
    // Nothing was cached: the next call asks again.
    ASSERT_TRUE(adc_access_token(cloud).has_value()) << c.name;
    // The token had already been issued when the identity check failed. A second token request
    // shows that it was not kept.
    EXPECT_EQ(fake_.peer().count("token"), 2u) << c.name;
  }
}

TEST_F(AdcTokenTest, RequestsThatCannotBeCompleted) {
  RawPeer closing(RawPeer::Mode::close_before_head);
  CloudConnection no_token(settings({{"oauth2.googleapis.com", closing.base_url()}}));
  EXPECT_EQ(adc_access_token(no_token).error(), "No se pudo renovar ADC");
  // Only the identity host is sent to the closing peer, so the exchange succeeds at the fake and
  // the failure is the second step's.
  CloudConnection no_identity(settings({{"www.googleapis.com", closing.base_url()}}));
  EXPECT_EQ(adc_access_token(no_identity).error(), "No se pudo comprobar identidad ADC");
  // One connection for each of the two calls: a request that breaks off is not tried again.
  EXPECT_EQ(closing.connections(), 2u);
}

TEST_F(AdcTokenTest, AFailedClientBuildIsRememberedAsClientError) {
  int builds = 0;
  CloudSettings s = settings();
  s.make_client = [&builds](common::http::ClientOptions) -> std::expected<std::shared_ptr<common::http::HttpClient>, std::string> {
    ++builds;
    return std::unexpected(std::string("no"));
  };
  CloudConnection cloud(std::move(s));
  EXPECT_EQ(adc_access_token(cloud).error(), "CLIENT_ERROR");
  EXPECT_EQ(adc_access_token(cloud).error(), "CLIENT_ERROR");
  // The failed build is remembered, so the second call answers without trying another.
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(cloud.shared_client().error(), "Cliente no disponible");
  EXPECT_EQ(cloud.shared_client().error(), "Cliente no disponible");
  // The shared client is built apart from the one used for tokens, with its own failure text and
  // its own memory of it: one more build for two calls.
  EXPECT_EQ(builds, 2);
}

TEST(GoogleAuthResponse, OnlyStatuses200To299AreReadAndTheBodyIsNotReadOtherwise) {
  int reads = 0;
  // Hands over the whole body and its end in a single read, so reads counts the accepted statuses.
  const BodySource body = [&reads](std::size_t) {
    ++reads;
    return common::http::BodyWait{common::http::WaitEnd::end, R"({"ok":true})", false, {}};
  };
  // 199 and 300 sit just outside the accepted range; the source must stay untouched for all four.
  for (long status : {199L, 300L, 101L, 500L}) {
    EXPECT_EQ(read_google_auth_response(status, body).error(), rejected(static_cast<int>(status)));
  }
  EXPECT_EQ(reads, 0);
  for (long status : {200L, 299L}) EXPECT_TRUE(read_google_auth_response(status, body).has_value());
  EXPECT_EQ(reads, 2);
}

}  // namespace
}  // namespace kavro::vertex
