// Image and video generation against the fake cloud service over real HTTP: what is sent, the
// retry waits and the polls on an injected clock, the answers read, every failure sentence, and
// a cancel that ends a wait.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/http/host_map.hpp"
#include "vertex/media_gen/generation_calls.hpp"
#include "peers/cloud_fake.hpp"
#include "support/fake_wait_clock.hpp"
#include "vertex/connection/configured_identity.hpp"

namespace kavro::vertex::media_gen {
namespace {

using nlohmann::json;
using peers::CloudFake;
using peers::ScriptedAnswer;

const std::vector<std::string> kChain{"img-0", "img-1", "img-2", "img-3", "img-4"};

std::string model_path(std::string_view model, std::string_view method) {
  return "/v1/projects/" + vertex::service_project() + "/locations/global/publishers/google/models/" +
         std::string(model) + ":" + std::string(method);
}

class GenerationCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto map = common::http::HostMap::make(fake_.host_map_entries());
    ASSERT_TRUE(map) << map.error();
    auto client = media_http_client_build(std::make_shared<common::http::HostMap>(std::move(*map)));
    ASSERT_TRUE(client) << client.error();
    context_.client = *client;
    context_.clock = &clock_;
    context_.cancel = cancel_;
    context_.access_token = "tok-1";
    context_.on_status = [this](std::string_view stage) { stages_.emplace_back(stage); };
  }

  std::expected<GeneratedMedia, std::string> image(std::string prompt = "un faro", std::vector<json> references = {}) {
    return generate_image(context_, {std::move(prompt), "3:2", std::move(references), kChain});
  }
  std::expected<GeneratedMedia, std::string> video(std::optional<json> reference = std::nullopt) {
    return generate_video(context_, {"un faro", "9:16", 5, std::move(reference), "veo-x"});
  }
  void answer_image(int status, const json& body) { fake_.peer().enqueue("image", ScriptedAnswer::json(status, body.dump())); }
  void answer_poll(int status, const json& body) { fake_.peer().enqueue("video_poll", ScriptedAnswer::json(status, body.dump())); }
  // The 1-s steps of every wait so far, summed.
  long long waited_seconds() const { return clock_.elapsed_ms() / 1000; }

  CloudFake fake_{"you@example.com"};
  testing::FakeWaitClock clock_;
  common::CancelFlag cancel_ = common::make_cancel_flag();
  MediaGenerationContext context_;
  std::vector<std::string> stages_;
};

TEST_F(GenerationCallsTest, ImageRequestAndAnswer) {
  const json reference = {{"inlineData", {{"data", "QUJD"}, {"mimeType", "image/jpeg"}}}};
  answer_image(200, peers::image_answer({peers::text_part("  Aquí "), peers::inline_part("image/jpeg", "first"),
                                         peers::text_part("está. "), peers::inline_part("image/png", "second")},
                                        "STOP"));
  auto made = image(" un faro ", {reference});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->bytes, "first");
  EXPECT_EQ(made->mime, "image/jpeg");
  EXPECT_EQ(made->prompt, "un faro");
  EXPECT_EQ(made->text, "Aquí está.");
  EXPECT_EQ(made->meta.dump(),
            R"({"aspect_ratio":"3:2","model":"img-0","references":1,"usage":{"totalTokenCount":1290}})");
  EXPECT_EQ(stages_, std::vector<std::string>{"Creando la imagen"});

  const auto sent = fake_.peer().received("image");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, model_path("img-0", "generateContent"));
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(sent[0].header("x-goog-user-project"), vertex::service_project());
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(json::parse(sent[0].body), json::parse(
      R"({"contents":[{"parts":[{"inlineData":{"data":"QUJD","mimeType":"image/jpeg"}},{"text":"un faro"}],"role":"user"}],)"
      R"("generationConfig":{"imageConfig":{"aspectRatio":"3:2"},"responseModalities":["TEXT","IMAGE"]}})"));
  EXPECT_TRUE(clock_.sleeps.empty());
}

TEST_F(GenerationCallsTest, ImageRetriesWaitThenGiveUp) {
  for (int i = 0; i < 5; ++i) answer_image(503, json{{"error", {{"code", 503}}}});
  auto made = image();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "Google no pudo generar imágenes (HTTP 503).");
  const auto sent = fake_.peer().received("image");
  ASSERT_EQ(sent.size(), 5u);
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].path, model_path(kChain[i], "generateContent"));
  EXPECT_EQ(waited_seconds(), 4 + 12 + 25 + 45);
  EXPECT_EQ(clock_.sleeps.size(), 86u);  // in 1-s steps

  // A rate limit passes after its wait; a refusal ends at once.
  fake_.peer().clear_received();
  answer_image(429, json::object());
  EXPECT_TRUE(image());
  EXPECT_EQ(fake_.peer().received("image").back().path, model_path("img-1", "generateContent"));
  fake_.peer().clear_received();
  answer_image(400, json::object());
  EXPECT_EQ(image().error(), "Google rechazó esta descripción de imágenes (HTTP 400). Prueba a reformularla.");
  EXPECT_EQ(fake_.peer().count("image"), 1u);
}

TEST_F(GenerationCallsTest, ImageFailures) {
  struct Case {
    std::string name;
    ScriptedAnswer answer;
    std::string error;
  };
  const std::vector<Case> cases{
      {"not json", ScriptedAnswer::json(200, "{nope"), "Respuesta de imagen inválida"},
      {"bad base64", ScriptedAnswer::json(200, peers::image_answer({{{"inlineData", {{"data", "a b"}}}}}).dump()),
       "Imagen inválida"},
      {"filtered", ScriptedAnswer::json(200, peers::image_answer({peers::text_part("no")}, "IMAGE_SAFETY").dump()),
       "Google no generó esa imagen por sus filtros de seguridad. Prueba a describirla de otra forma."},
      {"text only", ScriptedAnswer::json(200, peers::image_answer({peers::text_part("no")}, "STOP").dump()),
       "Google no devolvió ninguna imagen."},
      {"no candidates", ScriptedAnswer::json(200, "{}"), "Google no devolvió ninguna imagen."},
      {"forbidden", ScriptedAnswer::json(403, "{}"), "Google no permite generar imágenes en este proyecto (HTTP 403)."},
      {"missing model", ScriptedAnswer::json(404, "{}"),
       "El modelo de imágenes no está disponible en este proyecto (HTTP 404)."},
      {"closed", peers::closed_before_head(), "Conexión interrumpida al generar la imagen"},
  };
  for (const auto& c : cases) {
    fake_.peer().enqueue("image", c.answer);
    auto made = image();
    ASSERT_FALSE(made) << c.name;
    EXPECT_EQ(made.error(), c.error) << c.name;
  }
  EXPECT_EQ(fake_.peer().count("image"), cases.size());
  const std::string refused = "Describe lo que quieres sin credenciales, hasta 8000 caracteres";
  EXPECT_EQ(image("password=hunter2").error(), refused);
  MediaGenerationContext without_client = context_;
  without_client.client = nullptr;
  EXPECT_EQ(generate_image(without_client, {"un faro", "1:1", {}, kChain}).error(), "Cliente de medios no disponible");
  EXPECT_EQ(fake_.peer().count("image"), cases.size());  // nothing sent
}

TEST_F(GenerationCallsTest, CancelDuringARetryWaitStopsWithinAStep) {
  for (int i = 0; i < 5; ++i) answer_image(503, json::object());
  // Set during the 25-s wait, after its third step.
  clock_.on_sleep = [this] {
    if (waited_seconds() == 4 + 12 + 3) cancel_->store(true);
  };
  auto made = image();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "Generación detenida");
  EXPECT_EQ(waited_seconds(), 4 + 12 + 3);
  EXPECT_EQ(fake_.peer().count("image"), 3u);
  // A flag set before the call stops it before anything is sent.
  fake_.peer().clear_received();
  EXPECT_EQ(image().error(), "Generación detenida");
  EXPECT_EQ(fake_.peer().count("image"), 0u);
}

TEST_F(GenerationCallsTest, CancelOnTheRealClockEndsTheWait) {
  for (int i = 0; i < 5; ++i) answer_image(503, json::object());
  common::SteadyWaitClock real;
  context_.clock = &real;
  std::optional<std::expected<GeneratedMedia, std::string>> made;
  std::thread call([&] { made = image(); });
  // Once the first refusal is in, the call waits 4 s; the flag ends that wait at its next step.
  while (fake_.peer().count("image") < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  cancel_->store(true);
  call.join();
  ASSERT_TRUE(made);
  EXPECT_EQ(made->error(), "Generación detenida");
  EXPECT_EQ(fake_.peer().count("image"), 1u);
}

TEST_F(GenerationCallsTest, VideoSubmitPollAndAnswer) {
  const json reference = {{"inlineData", {{"data", "QUJD"}, {"mimeType", "image/png"}}}};
  fake_.peer().enqueue("video", ScriptedAnswer::json(503, "{}"));
  answer_poll(200, json{{"done", false}, {"name", peers::kFakeOperation}});
  answer_poll(500, json::object());  // a failing poll counts as not done yet
  auto made = video(reference);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->bytes, peers::kFakeMp4);
  EXPECT_EQ(made->mime, "video/mp4");
  EXPECT_EQ(made->prompt, "un faro");
  EXPECT_EQ(made->meta.dump(),
            R"({"aspect_ratio":"9:16","elapsed_s":30,"model":"veo-x","resolution":"720p","seconds":6})");
  EXPECT_EQ(stages_, (std::vector<std::string>{"Creando el video; suele tardar uno o dos minutos",
                                               "Creando el video… 10 s", "Creando el video… 20 s",
                                               "Creando el video… 30 s"}));
  EXPECT_EQ(waited_seconds(), 4 + 30);

  const auto submits = fake_.peer().received("video");
  ASSERT_EQ(submits.size(), 2u);
  EXPECT_EQ(submits[1].path, model_path("veo-x", "predictLongRunning"));
  EXPECT_EQ(submits[1].header("x-goog-user-project"), vertex::service_project());
  EXPECT_EQ(json::parse(submits[1].body)["instances"][0]["image"].dump(),
            R"({"bytesBase64Encoded":"QUJD","mimeType":"image/png"})");
  const auto polls = fake_.peer().received("video_poll");
  ASSERT_EQ(polls.size(), 3u);
  EXPECT_EQ(polls[0].path, model_path("veo-x", "fetchPredictOperation"));
  EXPECT_EQ(polls[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(polls[0].body, json({{"operationName", peers::kFakeOperation}}).dump());
}

TEST_F(GenerationCallsTest, VideoPollsUpToItsLimit) {
  fake_.peer().enqueue_matching("video_poll", [](const peers::ReceivedRequest&) { return true; },
                                ScriptedAnswer::json(200, R"({"done":false})"), true);
  auto made = video();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "El video tardó demasiado; no lo di por generado");
  EXPECT_EQ(fake_.peer().count("video_poll"), 42u);  // at 10, 20, … 420 s
  EXPECT_EQ(stages_.back(), "Creando el video… 420 s");
  EXPECT_EQ(waited_seconds(), 430);
}

TEST_F(GenerationCallsTest, VideoFailures) {
  struct Case {
    std::string name;
    std::optional<ScriptedAnswer> submit;
    std::optional<ScriptedAnswer> poll;
    std::string error;
  };
  const std::string long_message(300, 'x');
  const json no_video = {{"done", true}, {"response", {{"videos", json::array()}}}};
  const std::vector<Case> cases{
      {"not accepted", ScriptedAnswer::json(200, R"({"name":5})"), std::nullopt, "Google no aceptó el video"},
      {"submit not json", ScriptedAnswer::json(200, "<html>"), std::nullopt, "Respuesta de video inválida"},
      {"submit refused", ScriptedAnswer::json(400, "{}"), std::nullopt,
       "Google rechazó esta descripción de video (HTTP 400). Prueba a reformularla."},
      {"submit closed", peers::closed_before_head(), std::nullopt, "Conexión interrumpida al pedir el video"},
      {"operation error", std::nullopt,
       ScriptedAnswer::json(200, json({{"done", true}, {"error", {{"message", long_message}}}}).dump()),
       "Google no terminó el video: " + std::string(240, 'x')},
      {"filtered", std::nullopt,
       ScriptedAnswer::json(200, json({{"done", true}, {"response", {{"raiMediaFilteredCount", 2}}}}).dump()),
       "Google no generó ese video por sus filtros de seguridad. Prueba a describirlo de otra forma."},
      {"no video", std::nullopt, ScriptedAnswer::json(200, no_video.dump()), "Google terminó sin devolver el video."},
      {"bad base64", std::nullopt,
       ScriptedAnswer::json(200, json({{"done", true}, {"response", {{"videos", {{{"bytesBase64Encoded", "QQ"}}}}}}}).dump()),
       "Video inválido"},
      {"poll not json", std::nullopt, ScriptedAnswer::json(200, "{"), "Estado de video inválido"},
      {"poll refused", std::nullopt, ScriptedAnswer::json(403, "{}"),
       "Google no permite generar video en este proyecto (HTTP 403)."},
  };
  for (const auto& c : cases) {
    if (c.submit) fake_.peer().enqueue("video", *c.submit);
    if (c.poll) fake_.peer().enqueue("video_poll", *c.poll);
    auto made = video();
    ASSERT_FALSE(made) << c.name;
    EXPECT_EQ(made.error(), c.error) << c.name;
  }
  // A poll whose connection fails is made again.
  fake_.peer().enqueue("video_poll", peers::closed_before_head());
  EXPECT_TRUE(video());
}

TEST_F(GenerationCallsTest, CancelWhilePollingAndWhileRetrying) {
  clock_.on_sleep = [this] {
    if (waited_seconds() == 15) cancel_->store(true);
  };
  answer_poll(200, json{{"done", false}});
  EXPECT_EQ(video().error(), "Generación de video detenida; Google puede cobrar lo ya procesado");
  EXPECT_EQ(fake_.peer().count("video_poll"), 1u);
  EXPECT_EQ(waited_seconds(), 15);

  cancel_->store(false);
  clock_.on_sleep = [this] { cancel_->store(true); };
  fake_.peer().enqueue("video", ScriptedAnswer::json(429, "{}"));
  EXPECT_EQ(video().error(), "Generación detenida");
}

}  // namespace
}  // namespace kavro::vertex::media_gen
