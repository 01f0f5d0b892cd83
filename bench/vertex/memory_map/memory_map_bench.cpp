// Memory recall over a memory map of 20,000 memories (2,500 chats of 8), against its floor: the
// same file read and its memories' text scanned once.
#include "vertex/memory_map/memory_map_file.hpp"
#include "vertex/memory_map/memory_recall.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

using nlohmann::json;

constexpr int kChats = 2'500;
constexpr int kPerChat = 8;

class MapFolder {
 public:
  MapFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavro-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    static constexpr const char* kWords[] = {"informe", "presupuesto", "viaje", "dormir", "programación", "cliente",
                                             "reunión", "factura", "proyecto", "mercado", "diseño", "equipo"};
    json chats = json::object();
    for (int c = 0; c < kChats; ++c) {
      const std::string id = "chat-" + std::to_string(c);
      json memories = json::array();
      for (int m = 0; m < kPerChat; ++m) {
        const int k = c * kPerChat + m;
        const std::string a = kWords[k % 12];
        const std::string b = kWords[(k / 12) % 12];
        memories.push_back(json{{"confidence", 0.6 + (k % 5) * 0.1},
                                {"kind", k % 4 == 0 ? "preference" : "fact"},
                                {"superseded", k % 17 == 0},
                                {"text", "La persona trabaja en el " + a + " del " + b + " número " + std::to_string(k)},
                                {"topics", json::array({a, b, "trabajo"})}});
      }
      listed_.insert(id);
      chats[id] = json{{"memories", std::move(memories)}, {"signature", "1:1"}};
    }
    if (!kavro::vertex::memory_map::memory_map_save(root_ / "memory-r8.json", json{{"chats", chats}, {"version", 3}})) {
      std::abort();
    }
  }
  ~MapFolder() { std::filesystem::remove_all(root_); }
  const std::filesystem::path& root() const { return root_; }
  const std::set<std::string>& listed() const { return listed_; }

 private:
  std::filesystem::path root_;
  std::set<std::string> listed_;
};

const MapFolder& folder() {
  static const MapFolder instance;
  return instance;
}

void BM_MemoryRecall(benchmark::State& state) {
  const MapFolder& map = folder();
  for (auto _ : state) {
    auto recalled = kavro::vertex::memory_map::memory_map_recall(map.root(), "chat-0", "¿Cómo va el presupuesto del viaje?",
                                                         false, map.listed());
    benchmark::DoNotOptimize(recalled);
  }
  state.SetLabel("20,000 memories");
}
BENCHMARK(BM_MemoryRecall)->Unit(benchmark::kMillisecond);

// The floor: read the same file and look at every byte of it once.
void BM_FloorReadAndScanOnce(benchmark::State& state) {
  const MapFolder& map = folder();
  std::size_t size = 0;
  for (auto _ : state) {
    std::ifstream in(map.root() / "memory-r8.json", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t spaces = 0;
    for (const char c : bytes) spaces += c == ' ' ? 1 : 0;
    benchmark::DoNotOptimize(spaces);
    size = bytes.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_FloorReadAndScanOnce)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
