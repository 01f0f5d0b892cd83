// The media and web-read capabilities through the real command host (build/kavro-host), as the
// window runs them: a folder granted to a chat, then agent_run with the operation.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/digest.hpp"
#include "ffprobe_stream.hpp"
#include "host/host_client.hpp"
#include "media_fixtures.hpp"
#include "peers/scripted_peer.hpp"
#include "support/temp_dir.hpp"

namespace kavro::media {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::kavro::testing::HostOptions;
using ::kavro::testing::HostSession;
using ::kavro::testing::TempDir;

// One long session drives the real host process: a chat is created and given a folder, media
// operations and a page read are run, and the host is closed before most results are judged. Test
// seams in the environment supply the picked folder, the dialog answers, this fixed clock and the
// web host, so no person or outside network is needed. The requests share one chat and one folder,
// so their order matters: the change to Automatic mode must come before the page read and the
// mastering, and the final folder listing reflects all the runs.
constexpr std::uint64_t kNow = 1'760'000'000'000;

using kavro::testing::host_request;

// What query holds depends on the capability: web_read takes its URL there, and audio_master takes
// its source file there while path names the output.
json proposal(const std::string& capability, const std::string& path, const std::string& query = "") {
  return json{{"capability", capability}, {"path", path}, {"text", ""}, {"query", query}};
}

TEST(MediaHostTest, AgentOperationsMeasureRealFilesAndReadPages) {
  TempDir home;
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  testing::make_tone_with_silence(folder / "voz.wav", 1.0, 0.5, -20.0);
  testing::make_cut_video(folder / "clip.mp4");
  peers::ScriptedPeer peer;
  peer.route("page", "GET", "/nota", [](const peers::ReceivedRequest&) {
    return peers::ScriptedAnswer::text(200, "text/html", "<title>Nota</title><p>Texto de la nota</p>");
  });
  peer.start();

  HostOptions options{home.path(), {}, std::chrono::milliseconds(120000)};
  // The agent_scope request names no folder, so the pick entry supplies it. The hosts entry pairs
  // news.example with the scripted peer, which is how the https address below gets the peer's
  // page.
  options.environment["KAVRO_TEST_SEAMS"] =
      json{{"pick", {folder.string()}}, {"dialogs", {"yes"}}, {"now_ms", kNow}, {"hosts", {{"news.example", peer.base_url()}}}}.dump();
  HostSession host(options);
  ASSERT_TRUE(host.call(host_request("new", "vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}})).contains("ok"));
  ASSERT_TRUE(host.call(host_request("scope", "agent_scope", {{"id", "chat-1"}})).contains("ok"));
  // The request id also names the event channel, so each run needs an id of its own.
  const auto run = [&](const std::string& id, const json& operation) {
    return host.call(host_request(id, "agent_run", {{"id", "chat-1"}, {"proposal", operation}, {"onEvent", {{"$channel", id}}}}));
  };
  const json audio = run("audio", proposal("audio_analysis", "voz.wav"));
  const json video = run("video", proposal("video_probe_temporal", "clip.mp4"));
  // A video sent to the audio operation: the run itself is accepted, and the refusal appears
  // inside its result.
  const json refused = run("refused", proposal("audio_analysis", "clip.mp4"));
  // A new file's extension is taken as written: a capital WAV is no "wav" output.
  const json upper = run("upper", json{{"capability", "audio_master"}, {"path", "voz-master.WAV"}, {"text", ""}, {"query", "voz.wav"}});
  // A web read waits for approval in Ask mode; in Automatic mode it runs at once.
  const json mode = host.call(host_request("mode", "agent_mode", {{"id", "chat-1"}, {"mode", "Automatic"}, {"confirmed", true}}));
  ASSERT_TRUE(mode.contains("ok")) << mode.dump();
  const json page = run("page", proposal("web_read", "", "https://news.example/nota"));
  // Mastering, approved by the chat's mode: a new WAV beside the source, and never over a file.
  const json master_proposal{{"capability", "audio_master"}, {"path", "voz-master.wav"}, {"text", "-16 LUFS / -1.5 dBTP"}, {"query", "voz.wav"}};
  // Read before mastering, so the later comparison can show that the source was left unchanged.
  const std::string source_bytes = ::kavro::testing::read_file(folder / "voz.wav");
  const json master = run("master", master_proposal);
  const json again = run("again", master_proposal);
  // The host is ended before the output files and the folder are examined, and it must exit with
  // 0.
  EXPECT_EQ(host.finish(), 0);

  // The ASSERT has to come first: indexing a const json with a key it lacks is undefined
  // behaviour, and dump() shows the whole answer when the key is absent.
  ASSERT_TRUE(master.contains("ok")) << master.dump();
  EXPECT_EQ(master["ok"]["status"], "COMPLETED") << master.dump();
  const json stream = first_stream(folder / "voz-master.wav");
  EXPECT_EQ(stream["codec_name"], "pcm_s24le");
  EXPECT_EQ(stream["sample_rate"], "48000");
  EXPECT_EQ(master["ok"]["result"]["sha256"], common::sha256_hex(::kavro::testing::read_file(folder / "voz-master.wav")));
  EXPECT_TRUE(master["ok"]["result"]["before"].contains("integrated_lufs")) << master.dump();
  EXPECT_TRUE(master["ok"]["result"]["after"].contains("integrated_lufs")) << master.dump();
  EXPECT_EQ(::kavro::testing::read_file(folder / "voz.wav"), source_bytes);
  // A repeat is turned down with a top-level error, not with an ok whose status is FAILED.
  EXPECT_EQ(again["error"], "El artefacto ya existe; no se sobrescribirá") << again.dump();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted before they are compared. The
  // exact list also shows that no temporary file and no second output stayed behind.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"clip.mp4", "voz-master.wav", "voz.wav"}));

  ASSERT_TRUE(audio.contains("ok")) << audio.dump();
  EXPECT_EQ(audio["ok"]["status"], "COMPLETED") << audio.dump();
  const json& record = audio["ok"]["result"];
  EXPECT_EQ(record["source"]["sha256"], common::sha256_hex(::kavro::testing::read_file(folder / "voz.wav")));
  // The file has a single 0.5 s silence between its two tones, yet the count is 2, so events are
  // not silences one for one.
  EXPECT_EQ(record["measurements"]["silence_events_observed"], 2);
  ASSERT_TRUE(video.contains("ok")) << video.dump();
  EXPECT_EQ(video["ok"]["status"], "COMPLETED") << video.dump();
  // The clip opens with one second of black; more intervals are accepted because only the lower
  // bound is checked.
  EXPECT_GE(video["ok"]["result"]["measurements"]["black_intervals_observed"].get<int>(), 1);
  ASSERT_TRUE(refused.contains("ok")) << refused.dump();
  EXPECT_EQ(refused["ok"]["status"], "FAILED");
  EXPECT_EQ(refused["ok"]["result"]["error"], "MEDIA_FORMAT_OR_SIGNATURE_DENIED");
  EXPECT_EQ(upper["error"], "DOCX_EXTENSION_REQUIRED") << upper.dump();
  EXPECT_FALSE(fs::exists(folder / "voz-master.WAV"));
  ASSERT_TRUE(page.contains("ok")) << page.dump();
  EXPECT_EQ(page["ok"]["status"], "COMPLETED") << page.dump();
  EXPECT_EQ(page["ok"]["result"]["title"], "Nota");
  // The title's words open the page text as well as filling the title field.
  EXPECT_EQ(page["ok"]["result"]["text"], "Nota Texto de la nota");
  // The address reported is the one asked for, not the peer's own.
  EXPECT_EQ(page["ok"]["result"]["url"], "https://news.example/nota");
}

}  // namespace
}  // namespace kavro::media
