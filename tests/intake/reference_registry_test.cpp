#include "intake/reference_registry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace kavro::intake {
namespace {

using kavro::testing::read_file;
using kavro::testing::TempDir;
using kavro::testing::write_file;
using records::StoredReference;

const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

StoredReference reference(std::string conversation, std::string id, std::string path = "/home/ana/datos.csv") {
  return StoredReference{std::move(id), std::move(conversation), "datos.csv", "text/plain", 9'000'000, kDigest,
                         std::move(path), 1'700'000'000'000};
}

std::string entry_text(const std::string& members) {
  return "{" + members + "}";
}

// The members of a valid entry; `replace` swaps one member's text ("key":value) for another.
std::string valid_members(const std::string& id = "att-1", const std::string& conversation = "chat-1") {
  return R"("id":")" + id + R"(","conversation":")" + conversation +
         R"(","name":"datos.csv","mime":"text/plain","bytes":9000000,"sha256":")" + kDigest +
         R"(","path":"/home/ana/datos.csv","selected_at_ms":1700000000000)";
}

std::string replaced(std::string members, const std::string& from, const std::string& to) {
  const auto at = members.find(from);
  if (at == std::string::npos) throw std::runtime_error("no " + from);
  return members.replace(at, from.size(), to);
}

class ReferenceRegistryFile : public ::testing::Test {
 protected:
  ReferenceRegistryFile() { std::filesystem::create_directory(storage()); }
  std::filesystem::path storage() const { return dir_ / "private-r8"; }
  std::filesystem::path file() const { return storage() / "attachment-references-r8.json"; }

  // The registry as a fresh start reads it.
  ReferenceRegistry load() {
    auto state = intake_reference_registry_load(storage());
    auto registry = state->registry.lock();
    return *registry;
  }
  ReferenceRegistry load_text(const std::string& text) {
    write_file(file(), text);
    return load();
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(storage())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
};

TEST_F(ReferenceRegistryFile, NoFileGivesAnEmptyRegistryThatTheFirstSaveCreates) {
  ReferenceRegistry registry = load();
  EXPECT_FALSE(registry.unavailable);
  EXPECT_TRUE(registry.references.empty());
  EXPECT_EQ(registry.root, std::filesystem::canonical(storage()));

  for (const auto& r : {reference("chat-b", "att-1"), reference("chat-a", "att-2"), reference("chat-a", "att-10"),
                        reference("chat", "att-9"), reference("chat-a", "att-1", "/otra/ruta.csv")}) {
    registry.references[reference_key(r.conversation, r.id)] = r;
  }
  registry.granted.insert("chat-a/att-1");
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(reference_registry_save(registry));
  ::umask(old_mask);
  // Compact, by conversation and then id in byte order ("chat" before "chat-a", "att-10"
  // before "att-2"); the grants are never written.
  const std::string text = read_file(file());
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
  std::vector<std::string> order;
  for (std::size_t at = text.find(R"("id":")"); at != std::string::npos; at = text.find(R"("id":")", at + 1)) {
    const auto conversation = text.find(R"("conversation":")", at) + 16;
    order.push_back(text.substr(conversation, text.find('"', conversation) - conversation) + "/" +
                    text.substr(at + 6, text.find('"', at + 6) - at - 6));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"chat/att-9", "chat-a/att-1", "chat-a/att-10", "chat-a/att-2", "chat-b/att-1"}));
  EXPECT_TRUE(text.starts_with(R"([{"id":"att-9","conversation":"chat","name":"datos.csv","mime":"text/plain",)"
                               R"("bytes":9000000,"sha256":")" + kDigest +
                               R"(","path":"/home/ana/datos.csv","selected_at_ms":1700000000000},)"));
  EXPECT_EQ(kavro::testing::permission_bits(file()), 0600u);
  EXPECT_EQ(entries(), std::vector<std::string>{"attachment-references-r8.json"});

  // After a restart every reference is back, and none is granted.
  const ReferenceRegistry again = load();
  EXPECT_FALSE(again.unavailable);
  EXPECT_EQ(again.references, registry.references);
  EXPECT_TRUE(again.granted.empty());
}

TEST_F(ReferenceRegistryFile, EntriesMustKeepEveryRule) {
  struct Case {
    std::string text;
    bool loads;
  };
  const std::string ok = valid_members();
  const Case cases[] = {
      {"[" + entry_text(ok) + "]", true},
      {"[]", true},
      {"[" + entry_text(valid_members("att-")) + "]", true},
      {"[" + entry_text(valid_members("att_1")) + "]", false},
      {"[" + entry_text(valid_members("ATT-1")) + "]", false},
      {"[" + entry_text(valid_members("att-" + std::string(156, 'x'))) + "]", true},
      {"[" + entry_text(valid_members("att-" + std::string(157, 'x'))) + "]", false},
      {"[" + entry_text(valid_members("att-1", "chat/../x")) + "]", false},
      {"[" + entry_text(valid_members("att-1", std::string(101, 'c'))) + "]", false},
      {"[" + entry_text(replaced(ok, R"("bytes":9000000)", R"("bytes":1)")) + "]", true},
      {"[" + entry_text(replaced(ok, R"("bytes":9000000)", R"("bytes":500000000)")) + "]", true},
      {"[" + entry_text(replaced(ok, R"("bytes":9000000)", R"("bytes":0)")) + "]", false},
      {"[" + entry_text(replaced(ok, R"("bytes":9000000)", R"("bytes":500000001)")) + "]", false},
      {"[" + entry_text(replaced(ok, R"("bytes":9000000)", R"("bytes":"9000000")")) + "]", false},
      {"[" + entry_text(replaced(ok, kDigest, "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF")) + "]", true},
      {"[" + entry_text(replaced(ok, kDigest, kDigest.substr(1))) + "]", false},
      {"[" + entry_text(replaced(ok, kDigest, kDigest.substr(1) + "g")) + "]", false},
      {"[" + entry_text(replaced(ok, "/home/ana/datos.csv", "datos.csv")) + "]", false},
      {"[" + entry_text(replaced(ok, "/home/ana/datos.csv", "C:datos.csv")) + "]", false},
      {"[" + entry_text(replaced(ok, R"("name":"datos.csv")", R"("name":"con\ttab")")) + "]", false},
      {"[" + entry_text(replaced(ok, R"("name":"datos.csv")", R"("name":"línea\n")")) + "]", false},
      {"[" + entry_text(replaced(ok, R"("name":"datos.csv")", R"("name":"c1\u0085")")) + "]", false},
      {"[" + entry_text(replaced(ok, R"("name":"datos.csv")", R"("name":"año ñ € datos.csv")")) + "]", true},
      {"[" + entry_text(replaced(ok, R"("name":"datos.csv")", R"("name":")" + std::string(801, 'n') + "\"")) + "]", false},
      {"[" + entry_text(replaced(ok, R"("mime":"text/plain")", R"("mime":")" + std::string(201, 'm') + "\"")) + "]", false},
      {"[" + entry_text(ok + R"(,"extra":1)") + "]", false},
      {"[" + entry_text(replaced(ok, R"(,"selected_at_ms":1700000000000)", "")) + "]", false},
      {"[" + entry_text(ok + R"(,"id":"att-2")") + "]", false},
      {"[" + entry_text(replaced(ok, "datos.csv\",\"mime", "dat\xff.csv\",\"mime")) + "]", false},
      {"[" + entry_text(ok) + "," + entry_text(ok) + "]", false},
      {"[" + entry_text(ok) + "," + entry_text(valid_members("att-1", "chat-2")) + "]", true},
      {"{}", false},
      {"[" + entry_text(ok) + "] x", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const ReferenceRegistry registry = load_text(c.text);
    EXPECT_EQ(registry.unavailable, !c.loads) << c.text.substr(0, 300);
    if (!c.loads) {
      EXPECT_TRUE(registry.references.empty());
      EXPECT_EQ(registry.root, storage());
      EXPECT_EQ(read_file(file()), c.text);  // untouched
    }
  }
}

TEST_F(ReferenceRegistryFile, SizeAndCountLimits) {
  const std::string one = entry_text(valid_members());
  // Exactly 2,000,000 bytes, padded with white space, is read; one byte more is not.
  std::string padded = "[" + one + "]";
  padded.insert(1, 2'000'000 - padded.size(), ' ');
  ASSERT_EQ(padded.size(), 2'000'000u);
  EXPECT_FALSE(load_text(padded).unavailable);
  EXPECT_TRUE(load_text(" " + padded).unavailable);

  auto many = [&](int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + entry_text(valid_members("att-" + std::to_string(i)));
    return text + "]";
  };
  const ReferenceRegistry full = load_text(many(2000));
  EXPECT_FALSE(full.unavailable);
  EXPECT_EQ(full.references.size(), 2000u);
  EXPECT_TRUE(load_text(many(2001)).unavailable);
}

TEST_F(ReferenceRegistryFile, LinksMakeTheRegistryUnavailableAndStayUntouched) {
  const std::string text = "[" + entry_text(valid_members()) + "]";
  write_file(dir_ / "elsewhere.json", text);

  std::filesystem::create_symlink(dir_ / "elsewhere.json", file());
  EXPECT_TRUE(load().unavailable);
  std::filesystem::remove(file());

  std::filesystem::create_symlink(dir_ / "missing.json", file());
  EXPECT_TRUE(load().unavailable);
  std::filesystem::remove(file());

  ASSERT_EQ(::link((dir_ / "elsewhere.json").c_str(), file().c_str()), 0);
  EXPECT_TRUE(load().unavailable);
  std::filesystem::remove(file());

  std::filesystem::create_directory(file());
  EXPECT_TRUE(load().unavailable);
  std::filesystem::remove(file());

  // The private folder itself reached through a link.
  write_file(file(), text);
  std::filesystem::create_directory_symlink(storage(), dir_ / "linked");
  auto state = intake_reference_registry_load(dir_ / "linked");
  EXPECT_TRUE(state->registry.lock()->unavailable);
  EXPECT_EQ(state->registry.lock()->root, dir_ / "linked");
  EXPECT_TRUE(intake_reference_registry_load(dir_ / "absent")->registry.lock()->unavailable);

  EXPECT_EQ(read_file(dir_ / "elsewhere.json"), text);
  EXPECT_EQ(read_file(file()), text);
  EXPECT_FALSE(load().unavailable);
}

TEST_F(ReferenceRegistryFile, SaveRefusalsLeaveTheFileAsItWas) {
  ReferenceRegistry registry = load();
  registry.references["chat-1/att-1"] = reference("chat-1", "att-1");
  const std::string before = R"([])";
  write_file(file(), before);

  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<void(ReferenceRegistry&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"a path that is not UTF-8", [] {}, [](ReferenceRegistry& r) { r.references["chat-1/att-1"].path = "/datos/\xff.csv"; },
       "Registro de adjuntos inválido"},
      {"a file over the size limit", [] {},
       [](ReferenceRegistry& r) {
         for (int i = 0; i < 2000; ++i) {
           auto big = reference("chat-1", "att-" + std::to_string(i), "/" + std::string(1000, 'p'));
           r.references[reference_key(big.conversation, big.id)] = big;
         }
       },
       "Registro de adjuntos lleno"},
      {"a linked folder",
       [&] { std::filesystem::create_directory_symlink(storage(), dir_ / "linked"); },
       [&](ReferenceRegistry& r) { r.root = dir_ / "linked"; },
       "REFERENCE_DIRECTORY_HANDLE: Directorio enlazado no permitido"},
      {"a folder that is not canonical", [] {}, [&](ReferenceRegistry& r) { r.root = storage() / "../private-r8"; },
       "REFERENCE_DIRECTORY_HANDLE: HANDLE_SCOPE_DENIED"},
      {"a linked registry file",
       [&] {
         std::filesystem::remove(file());
         write_file(dir_ / "victim", before);
         std::filesystem::create_symlink(dir_ / "victim", file());
       },
       [](ReferenceRegistry&) {}, "Registro enlazado rechazado"},
      {"a registry file with a second link",
       [&] {
         std::filesystem::remove(file());
         ASSERT_EQ(::link((dir_ / "victim").c_str(), file().c_str()), 0);
       },
       [](ReferenceRegistry&) {}, "Archivo con enlaces múltiples bloqueado"},
      {"a folder in the registry's place",
       [&] {
         std::filesystem::remove(file());
         std::filesystem::create_directory(file());
       },
       [](ReferenceRegistry&) {}, "Registro de adjuntos no disponible"},
  };
  for (const auto& c : cases) {
    c.arrange();
    ReferenceRegistry changed = registry;
    c.change(changed);
    EXPECT_EQ(reference_registry_save(changed).error(), c.error) << c.what;
  }
  EXPECT_EQ(read_file(dir_ / "victim"), before);
  EXPECT_TRUE(std::filesystem::is_directory(file()));
  // No pending file is left behind by a refused save.
  for (const auto& name : entries()) EXPECT_FALSE(name.starts_with("attachment-references-r8.pending-")) << name;
}

}  // namespace
}  // namespace kavro::intake
