// skills_user_list over a folder of 208 stored skills (the most a listing looks at), beside
// reading and parsing the same files alone (the floor).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "user_skills/skill_catalogue.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kStoredSkills = 208;

class Folder {
 public:
  // The constructor stores base_ before anything else because skills() builds its path from it.
  // mkdtemp rewrites the XXXXXX in place, which is why it gets the string's own buffer.
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "kavro-bench-XXXXXX").string();
    base_ = ::mkdtemp(pattern.data());
    fs::create_directories(skills());
    for (int i = 0; i < kStoredSkills; ++i) {
      const std::string id = "skill-" + std::to_string(i);
      const json record{{"description", "Una skill de prueba"}, {"id", id},
                        {"instructions", std::string(2'000, 'i')}, {"name", id},
                        {"origin", "CREATED_BY_KAVRO"}, {"sha256", std::string(64, 'a')},
                        {"updated", 1'767'000'000'000 + i}, {"version", 1}, {"when_to_use", "Cuando haga falta"}};
      // The stream is a temporary, so each file is flushed and closed before the next one is
      // opened.
      std::ofstream(skills() / (id + ".json"), std::ios::binary) << record.dump(2);
    }
  }
  ~Folder() { fs::remove_all(base_); }
  fs::path root() const { return base_ / "private-r8"; }
  fs::path skills() const { return root() / "skills-user"; }

 private:
  fs::path base_;
};

void BM_SkillsUserList(benchmark::State& state) {
  Folder folder;
  for (auto _ : state) {
    auto list = kavro::user_skills::skills_user_list(folder.root());
    // The expected size is 7 + 208 = 215, as the listing also returns seven entries that have no
    // file in this folder.
    if (!list || list->size() != 7 + kStoredSkills) state.SkipWithError("not listed");
    benchmark::DoNotOptimize(list);
  }
  // One item is a whole listing, so the rate reads as listings per second, not skills.
  state.SetItemsProcessed(state.iterations());
}

void BM_ReadAndParseFloor(benchmark::State& state) {
  Folder folder;
  for (auto _ : state) {
    // All 208 parsed trees stay alive until the iteration ends, and freeing them falls inside the
    // timed loop.
    std::vector<json> values;
    for (const auto& entry : fs::directory_iterator(folder.skills())) {
      std::ifstream in(entry.path(), std::ios::binary);
      values.push_back(json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())));
    }
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations());
}

// Wall-clock time also counts the waits on file reads, which CPU time would leave out.
BENCHMARK(BM_SkillsUserList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndParseFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
