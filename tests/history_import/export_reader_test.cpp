// Exports read from real files: every kind of file a person may pick, good and bad.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <functional>

#include "history_import/export_reader.hpp"
#include "history_import/export_test_files.hpp"
#include "history_import/json_array_stream.hpp"
#include "support/temp_dir.hpp"

namespace kavro::history_import {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The dump is compact and ends in the closing bracket, which the cut-off cases rely on: dropping
// one character removes just that bracket, and dropping 40 ends the text inside the last
// conversation.
std::string chatgpt_export(int chats) {
  json all = json::array();
  for (int i = 0; i < chats; ++i) all.push_back(testing::chatgpt_simple("c" + std::to_string(i), "Chat " + std::to_string(i), 2));
  return all.dump();
}

std::string claude_export() {
  return json::array({testing::claude_conversation("k1", "Uno", {{{"sender", "human"}, {"text", "hola"}}}),
                      testing::claude_conversation("k2", "Dos", {{{"sender", "assistant"}, {"text", "qué tal"}}})})
      .dump();
}

// Opening and checking report failures in the same type, so a case need not know which of the two
// steps refuses its file.
std::expected<ExportSummary, ImportFailure> check(const fs::path& path) {
  auto archive = ExportArchive::open(path);
  if (!archive) return std::unexpected(archive.error());
  return check_export(*archive, {});
}

// The names of the chats an export hands over, in order.
std::vector<std::string> read_names(const fs::path& path) {
  auto archive = ExportArchive::open(path);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be used
  // in a function that returns one. The early return below stands in for it.
  EXPECT_TRUE(archive.has_value());
  if (!archive) return {};
  auto summary = check_export(*archive, {});
  EXPECT_TRUE(summary.has_value());
  std::vector<std::string> names;
  // The format found by the check decides how the chats are read, so the check has to run first.
  auto read = read_export(*archive, summary->format, [&](ImportedChat&& chat) {
    names.push_back(chat.conversation.name);
    return true;
  });
  EXPECT_TRUE(read.has_value());
  return names;
}

// A ChatGPT conversation titled "Hondo" whose text nests `levels` deep (the conversation is the first).
std::string nested_chat(int levels) {
  // The object is one level and the arrays under "x" are the rest: 3 gives "x":[[]]. The array
  // that callers wrap around it is not counted. `levels` must be at least 2, since 1 would leave
  // "x" without a value.
  return R"({"mapping":{},"title":"Hondo","x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

struct BadCase {
  const char* name;
  // Gets a path where nothing exists yet, so a case can create a file, a folder or nothing at all.
  std::function<void(const fs::path&)> make;
  ImportFailure failure;
};

void bytes(const fs::path& path, std::string_view data) { testing::write_file(path, data); }

TEST(ExportReader, EveryBadInputIsRefusedWithItsReason) {
  const std::string good = chatgpt_export(2);
  // Text that ends too early is CutOff, while a wrong character in the text is InvalidJson. When a
  // key is given twice the last one counts, so a mapping that ends as an array is refused here and
  // the reverse order is accepted among the good exports. The Latin-1 literal is split in two
  // because the "a" after \xF1 would otherwise be read as a further hex digit.
  const std::vector<BadCase> cases = {
      {"an empty file", [](const fs::path& p) { bytes(p, ""); }, ImportFailure::NotExport},
      {"a text file", [](const fs::path& p) { bytes(p, "Querido diario"); }, ImportFailure::NotExport},
      {"a PNG", [](const fs::path& p) { bytes(p, "\x89PNG\r\n\x1a\n...."); }, ImportFailure::NotExport},
      {"a damaged ZIP", [](const fs::path& p) { bytes(p, "PK\x03\x04garbage"); }, ImportFailure::NotExport},
      {"a ZIP of something else", [](const fs::path& p) { testing::write_zip(p, {{"word/document.xml", "<w/>"}}); },
       ImportFailure::ZipWithoutChats},
      {"an object, not an array", [](const fs::path& p) { bytes(p, R"({"conversations":[]})"); }, ImportFailure::OtherShape},
      {"an array of other objects", [](const fs::path& p) { bytes(p, R"([{"role":"user","content":"hola"}])"); },
       ImportFailure::OtherShape},
      {"an array of numbers", [](const fs::path& p) { bytes(p, "[1,2]"); }, ImportFailure::OtherShape},
      {"a Claude chat among ChatGPT ones",
       [&](const fs::path& p) {
         // The Claude conversation goes last, after two ChatGPT ones, so it is refused only if the
         // check looks beyond the first conversation.
         json mixed = json::parse(good);
         mixed.push_back(json::parse(claude_export())[0]);
         bytes(p, mixed.dump());
       },
       ImportFailure::OtherShape},
      {"a text cut in its last conversation", [&](const fs::path& p) { bytes(p, good.substr(0, good.size() - 40)); },
       ImportFailure::CutOff},
      {"a text cut before the array closes", [&](const fs::path& p) { bytes(p, good.substr(0, good.size() - 1)); },
       ImportFailure::CutOff},
      {"a syntax error inside a conversation", [](const fs::path& p) { bytes(p, R"([{"mapping":{}, "title": tru}])"); },
       ImportFailure::InvalidJson},
      {"something after the array", [&](const fs::path& p) { bytes(p, good + " x"); }, ImportFailure::InvalidJson},
      {"a missing comma", [](const fs::path& p) { bytes(p, R"([{"mapping":{}} {"mapping":{}}])"); }, ImportFailure::InvalidJson},
      {"Latin-1 text", [](const fs::path& p) { bytes(p, "[{\"mapping\":{},\"title\":\"Espa\xF1" "a\"}]"); }, ImportFailure::NotUtf8},
      {"a ZIP entry climbing out",
       [&](const fs::path& p) { testing::write_zip(p, {{"conversations.json", good}, {"../../.bashrc", "echo hi"}}); },
       ImportFailure::ZipClimbs},
      {"a ZIP entry climbing out from a folder",
       [&](const fs::path& p) { testing::write_zip(p, {{"a/../../conversations.json", good}}); }, ImportFailure::ZipClimbs},
      {"an absolute ZIP entry", [&](const fs::path& p) { testing::write_zip(p, {{"/etc/conversations.json", good}}); },
       ImportFailure::ZipClimbs},
      {"a ZIP bomb",
       [](const fs::path& p) {
         // The content is a valid empty array, 17 MiB of spaces between two brackets, so only its
         // expansion can be the reason to refuse it. Equal bytes compress to a tiny entry.
         std::string bomb = "[";
         bomb.append(17u << 20, ' ');  // past the size from which expansion is checked
         bomb += "]";
         testing::write_zip(p, {{"conversations.json", bomb}});
       },
       ImportFailure::ZipTooLarge},
      {"a 2 GB file",
       [](const fs::path& p) {
         bytes(p, "[");
         // Growing the file by truncate sets its length to 2 GiB without writing the data. The
         // long long matters: 2 << 30 does not fit in a 32-bit int. A failed ASSERT here leaves
         // only the lambda, not the test.
         ASSERT_EQ(::truncate(p.c_str(), 2ll << 30), 0);
       },
       ImportFailure::FileTooLarge},
      {"a conversation nesting past the readers' 127 levels", [](const fs::path& p) { bytes(p, "[" + nested_chat(128) + "]"); },
       ImportFailure::InvalidJson},
      {"a mapping given twice, the last not an object",
       [](const fs::path& p) { bytes(p, R"([{"mapping":{},"title":"x","mapping":[]}])"); }, ImportFailure::OtherShape},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, ImportFailure::Unreadable},
      {"a missing file", [](const fs::path&) {}, ImportFailure::Unreadable},
  };
  testing::TempDir dir;
  int n = 0;
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter gives each case a path of its own, which the missing file and the folder need.
    const fs::path path = dir / ("bad-" + std::to_string(n++));
    c.make(path);
    const auto summary = check(path);
    // Stops before error() is read, which is only valid when there is no value.
    ASSERT_FALSE(summary.has_value());
    EXPECT_EQ(summary.error(), c.failure) << import_failure_text(summary.error());
  }
}

TEST(ExportReader, EveryKindOfGoodExportIsRead) {
  testing::TempDir dir;
  const std::string two = chatgpt_export(2);
  struct GoodCase {
    const char* name;
    std::function<void(const fs::path&)> make;
    ExportFormat format;
    std::vector<std::string> names;
  };
  // Between them the cases fix what is tolerated around the chats: a byte-order mark, outer
  // spaces, a single enclosing folder and unrelated entries. An empty array names neither format
  // and is reported as ChatGPT's with no chats.
  const std::vector<GoodCase> cases = {
      {"ChatGPT's JSON alone", [&](const fs::path& p) { bytes(p, two); }, ExportFormat::ChatGpt, {"Chat 0", "Chat 1"}},
      {"with a byte-order mark and spaces", [&](const fs::path& p) { bytes(p, "\xEF\xBB\xBF \n" + two + "\n"); },
       ExportFormat::ChatGpt, {"Chat 0", "Chat 1"}},
      {"ChatGPT's ZIP", [&](const fs::path& p) { testing::write_zip(p, {{"chat.html", "<html>"}, {"conversations.json", two}}); },
       ExportFormat::ChatGpt, {"Chat 0", "Chat 1"}},
      {"a newer ZIP in parts, read in their order",
       [&](const fs::path& p) {
         // The part numbered 001 holds the last chat and is written to the ZIP first, so the
         // expected order comes out only if parts are sorted by name. The per-chat entry is not
         // JSON and would fail the reading if it were taken for a part.
         const json parts = json::parse(chatgpt_export(3));
         testing::write_zip(p, {{"conversations-001.json", json::array({parts[2]}).dump()},
                                {"conversations-000.json", json::array({parts[0], parts[1]}).dump()},
                                {"conversations/per-chat.json", "not read"}});
       },
       ExportFormat::ChatGpt, {"Chat 0", "Chat 1", "Chat 2"}},
      {"a ZIP whose files sit in one folder",
       [&](const fs::path& p) { testing::write_zip(p, {{"export/conversations.json", two}}); }, ExportFormat::ChatGpt,
       {"Chat 0", "Chat 1"}},
      {"Claude's JSON, whatever its file's name", [&](const fs::path& p) { bytes(p, claude_export()); }, ExportFormat::Claude,
       {"Uno", "Dos"}},
      {"Claude's ZIP", [&](const fs::path& p) { testing::write_zip(p, {{"users.json", "[]"}, {"conversations.json", claude_export()}}); },
       ExportFormat::Claude, {"Uno", "Dos"}},
      {"an export without chats", [](const fs::path& p) { bytes(p, " [ ] "); }, ExportFormat::ChatGpt, {}},
      {"a conversation nesting 127 levels", [](const fs::path& p) { bytes(p, "[" + nested_chat(127) + "]"); },
       ExportFormat::ChatGpt, {"Hondo"}},
      {"a mapping given twice, the last an object",
       [](const fs::path& p) { bytes(p, R"([{"mapping":[],"title":"Doble","mapping":{}}])"); }, ExportFormat::ChatGpt, {"Doble"}},
      {"a number past 64 bits", [](const fs::path& p) { bytes(p, R"([{"mapping":{},"title":"Grande","n":123456789012345678901234567890}])"); },
       ExportFormat::ChatGpt, {"Grande"}},
  };
  int n = 0;
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same .bin ending for JSON and ZIP alike shows that the kind of file is told from its
    // content.
    const fs::path path = dir / ("good-" + std::to_string(n++) + ".bin");
    c.make(path);
    const auto summary = check(path);
    ASSERT_TRUE(summary.has_value()) << import_failure_text(summary.error());
    EXPECT_EQ(summary->format, c.format);
    // The check's count and the chats then handed over by read_names, which opens the file afresh,
    // must both match the same list.
    EXPECT_EQ(summary->chats, c.names.size());
    EXPECT_EQ(read_names(path), c.names);
  }
}

TEST(ExportReader, AStopDuringTheCheckIsToldAsStopped) {
  testing::TempDir dir;
  testing::write_file(dir / "c.json", chatgpt_export(3));
  auto archive = ExportArchive::open(dir / "c.json");
  ASSERT_TRUE(archive.has_value());
  auto stop = common::make_cancel_flag();
  // Raised before the check begins, on an export that is otherwise good, so Stopped is the only
  // failure to expect.
  stop->store(true);
  EXPECT_EQ(check_export(*archive, stop).error(), ImportFailure::Stopped);
}

// A stream of `count` copies of one conversation, made as it is read.
class RepeatedSource final : public ByteSource {
 public:
  RepeatedSource(std::string element, std::size_t count) : element_(std::move(element)), left_(count) {}
  // Fills the whole buffer and returns less only at the end of the text, then 0 on every later
  // call. The text is made piece by piece: for the element {} and a count of 2 the pieces are "[",
  // "{},", "{}" and "]". A count of 0 gives "[]".
  std::expected<std::size_t, ImportFailure> read(char* buffer, std::size_t size) override {
    std::size_t written = 0;
    while (written < size) {
      if (pending_.empty()) {
        if (!opened_) {
          pending_ = "[";
          opened_ = true;
        } else if (left_ > 0) {
          pending_ = element_;
          // The comma follows each element but the last, for which left_ has just dropped to 0.
          if (--left_ > 0) pending_ += ',';
        } else if (!closed_) {
          pending_ = "]";
          closed_ = true;
        } else {
          break;
        }
      }
      const std::size_t n = std::min(size - written, pending_.size());
      std::copy_n(pending_.data(), n, buffer + written);
      // What did not fit in the buffer stays for the next call, so an element may be split between
      // two reads.
      pending_.erase(0, n);
      written += n;
    }
    return written;
  }

 private:
  std::string element_;
  // Elements not yet moved into pending_.
  std::size_t left_;
  std::string pending_;
  bool opened_ = false;
  bool closed_ = false;
};

// ru_maxrss is the highest resident size the process has reached, in KiB on Linux. It never falls,
// so the difference of two calls tells how far the peak has risen between them.
long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(ExportReader, ALargeExportIsHeldOneConversationAtATime) {
  // 256 MiB of conversations of 64 KiB each: what is held stays near one conversation and a piece.
  std::string element = testing::chatgpt_simple("x", std::string(64 * 1024, 'a'), 1).dump();
  // Each element is a little over 64 KiB, its title plus the JSON around it, so the count comes
  // out somewhat below 4096.
  const std::size_t count = (256u << 20) / element.size();
  RepeatedSource source(element, count);
  JsonArrayStream stream(source, 1u << 20);
  const long before = peak_kib();
  std::size_t read = 0;
  for (;;) {
    // Three outcomes: a failure, an empty optional at the end of the array, or the text of one
    // conversation.
    auto next = stream.next();
    ASSERT_TRUE(next.has_value());
    if (!*next) break;
    // The same size as the element means that neither the commas nor the outer brackets are handed
    // over.
    ASSERT_EQ(next->value().size(), element.size());
    ++read;
  }
  EXPECT_EQ(read, count);
  // 32 MiB, an eighth of the text read. Holding the whole export would go far past it, and the
  // source adds little because it makes the text as it is read.
  EXPECT_LT(peak_kib() - before, 32 * 1024);
}

}  // namespace
}  // namespace kavro::history_import
