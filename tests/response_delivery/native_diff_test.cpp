// Binding the diff blocks of an answer to the verified changes the agent recorded.
#include "response_delivery/native_diff.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "common/digest.hpp"

namespace kavro::response_delivery {
namespace {

using agent::Operation;

// A completed write of `text` to `path`, verified unless `hash_of` differs from the text.
Operation write(const std::string& id, const std::string& path, const std::string& text,
                const std::string& capability = "write_file") {
  Operation operation;
  operation.id = id;
  operation.conversation = "chat-1";
  operation.proposal = {capability, path, text, ""};
  operation.status = records::OperationStatus::COMPLETED;
  // The recorded diff ends without a line feed, which is why fenced() adds one before the closing
  // fence and why two diffs joined in one block have one between them.
  operation.diff = "--- " + path + "\n+++ " + path + "\n+" + text;
  // The digest here, its copy in the result and the proposal text all come from the same string,
  // so they agree until a test alters one of them.
  operation.after_hash = common::sha256_hex(text);
  operation.result = nlohmann::json{{"sha256", *operation.after_hash}};
  return operation;
}

std::string fenced(const std::string& operation_diff) { return "```diff\n" + operation_diff + "\n```\n"; }

TEST(NativeDiffTest, FenceOpeningsAndClosings) {
  struct Case {
    const char* line;
    bool opens;
    char character;
    std::size_t length;
  };
  // An opening needs at least three backticks or tildes, may be indented, and takes diff in any
  // letter case, but only as a whole word: "diff extra" opens a block and "diff-x" doesn't.
  const Case cases[] = {
      {"```diff", true, '`', 3},     {"~~~~ DIFF", true, '~', 4}, {"``` diff extra", true, '`', 3},
      {"  ````Diff", true, '`', 4},  {"```diff-x", false, 0, 0},  {"``diff", false, 0, 0},
      {"```", false, 0, 0},          {"```patch", false, 0, 0},   {"text ```diff", false, 0, 0},
  };
  for (const auto& c : cases) {
    const auto fence = diff_fence_open(c.line);
    ASSERT_EQ(fence.has_value(), c.opens) << c.line;
    // Rows that must not open carry zeros for character and length; those are not compared, since
    // there is no fence to read.
    if (fence) {
      EXPECT_EQ(fence->character, c.character) << c.line;
      EXPECT_EQ(fence->length, c.length) << c.line;
    }
  }
}

TEST(NativeDiffTest, BlocksAreReplacedByTheRecordedDiffs) {
  const Operation a = write("op-1", "src/a.rs", "fn a() {}");
  const Operation b = write("op-2", "src/b.rs", "fn b() {}");
  // Shares its path with the first operation but has its own id and text, so the row that passes
  // both shows which record was chosen.
  const Operation a_again = write("op-3", "src/a.rs", "fn a2() {}");
  struct Case {
    const char* name;
    std::vector<Operation> operations;
    std::string answer;
    std::string text;  // expected output
    std::vector<std::string> ids;
  };
  // A replaced block's own lines don't reach the output: they only name files, and the recorded
  // diffs take their place. A block with no +++ line is accepted in the first row because just one
  // change is on offer. A name loses its leading b/, its quotes and whatever follows a tab, so
  // "b/src/b.rs" with a date after it finds src/b.rs.
  const std::vector<Case> cases = {
      {"one change, block without +++ lines",
       {a},
       "Hecho:\n```diff\n- old\n+ new\n```\nFin",
       "Hecho:\n" + fenced(a.diff) + "Fin",
       {"op-1"}},
      {"named with b/, a tab and a date, CRLF lines",
       {a, b},
       "x\r\n```diff\r\n--- a/src/b.rs\r\n+++ b/src/b.rs\t2024-01-01\r\n@@\r\n```\r\ny",
       "x\r\n" + fenced(b.diff) + "y",
       {"op-2"}},
      {"quoted path, two files in one block in the order named",
       {a, b},
       "```diff\n+++ \"src/b.rs\"\n+++ src/a.rs\n```\n",
       "```diff\n" + b.diff + "\n" + a.diff + "\n```\n",
       {"op-2", "op-1"}},
      {"one file named twice in a block is emitted once",
       {a, b},
       "```diff\n+++ b/src/a.rs\n+++ src/a.rs\n```\n",
       fenced(a.diff),
       {"op-1"}},
      {"two blocks for one file each emit it, the id listed once",
       {a, b},
       "```diff\n+++ src/a.rs\n```\nand\n~~~~diff\n+++ src/a.rs\n~~~~~\n",
       fenced(a.diff) + "and\n" + fenced(a.diff),
       {"op-1"}},
      {"a later change to a path stands for it",
       {a, a_again},
       "```diff\n+++ src/a.rs\n```",
       fenced(a_again.diff),
       {"op-3"}},
      {"other fenced blocks and prose are copied byte for byte",
       {a},
       "```rust\nfn x() {}\n```\n  texto  \n",
       "```rust\nfn x() {}\n```\n  texto  \n",
       {}},
      {"no verified change leaves the answer alone",
       {},
       "```diff\n+++ src/a.rs\n",
       "```diff\n+++ src/a.rs\n",
       {}},
  };
  for (const auto& c : cases) {
    auto bound = check_native_diff(c.answer, c.operations);
    // The message is evaluated only when the assertion fails, so error() isn't called on a result
    // that holds a value.
    ASSERT_TRUE(bound.has_value()) << c.name << ": " << bound.error();
    EXPECT_EQ(bound->text, c.text) << c.name;
    // Ids are listed by first use and without duplicates: two blocks for src/a.rs put its diff in
    // the text twice but give op-1 once.
    EXPECT_EQ(bound->operations, c.ids) << c.name;
  }
}

TEST(NativeDiffTest, BlocksThatCannotBeTiedToAVerifiedChangeAreRefused) {
  const Operation a = write("op-1", "src/a.rs", "fn a() {}");
  const Operation b = write("op-2", "src/b.rs", "fn b() {}");
  // This and the next three operations each break one condition of a verified change: a digest in
  // the result, a proposal text that matches the digest, a completed status, and a capability that
  // writes the file.
  Operation unhashed = write("op-3", "src/c.rs", "fn c() {}");
  unhashed.result = nlohmann::json::object();
  Operation altered = write("op-4", "src/d.rs", "fn d() {}");
  altered.proposal.text = "something else";
  Operation pending = write("op-5", "src/e.rs", "fn e() {}");
  pending.status = records::OperationStatus::PENDING;
  Operation exported = write("op-6", "src/f.rs", "fn f() {}", "export_docx");
  const Operation report = write("op-7", "informe.md", "# Informe", "report");
  struct Case {
    const char* name;
    std::vector<Operation> operations;
    std::string answer;
    std::string error;
  };
  // The expected error tells the causes apart: a fence left open, a block that names no file while
  // two changes could be meant, or a named path with no verified change behind it. Where a valid
  // change to src/a.rs is also present, the block must still fail and not fall back on it. A
  // closing run must be at least as long as the opening, so three tildes don't close four.
  const std::vector<Case> cases = {
      {"unclosed block", {a}, "```diff\n+++ src/a.rs\n", std::string(kNativeDiffUnclosed)},
      {"a shorter run does not close", {a}, "~~~~diff\n+++ src/a.rs\n~~~\n", std::string(kNativeDiffUnclosed)},
      {"a fence with text after it does not close", {a}, "```diff\n```diff\n", std::string(kNativeDiffUnclosed)},
      {"unnamed block with two changes", {a, b}, "```diff\n- x\n```\n", std::string(kNativeDiffUnnamed)},
      {"result digest missing", {a, unhashed}, "```diff\n+++ src/c.rs\n```\n", native_diff_unverified_error("src/c.rs")},
      {"after-hash not the written text", {a, altered}, "```diff\n+++ src/d.rs\n```\n",
       native_diff_unverified_error("src/d.rs")},
      {"not completed", {a, pending}, "```diff\n+++ src/e.rs\n```\n", native_diff_unverified_error("src/e.rs")},
      {"not a write", {a, exported}, "```diff\n+++ src/f.rs\n```\n", native_diff_unverified_error("src/f.rs")},
      {"/dev/null is no change", {a, report}, "```diff\n+++ /dev/null\n```\n", native_diff_unverified_error("/dev/null")},
      {"a path that only begins with a changed path", {a}, "```diff\n+++ src/a.rsx\n```\n",
       native_diff_unverified_error("src/a.rsx")},
  };
  for (const auto& c : cases) {
    auto bound = check_native_diff(c.answer, c.operations);
    ASSERT_FALSE(bound.has_value()) << c.name;
    EXPECT_EQ(bound.error(), c.error) << c.name;
  }
  // A report is a verified change too.
  auto bound = check_native_diff("```diff\n+++ informe.md\n```\n", {a, report});
  ASSERT_TRUE(bound.has_value()) << bound.error();
  // Only the change the block names is listed, although op-1 was on offer as well.
  EXPECT_EQ(bound->operations, std::vector<std::string>{"op-7"});
}

TEST(NativeDiffTest, OutputIsCappedAt262144Bytes) {
  const Operation a = write("op-1", "a.txt", "x");
  const std::string block = "```diff\n+++ a.txt\n```\n";
  const std::size_t replaced = fenced(a.diff).size();
  // One byte is held back for the line feed, which the prose needs so that the fence starts on its
  // own line. Prose and replaced block then add up to exactly the limit.
  const std::string prose = std::string(kNativeDiffOutputLimit - replaced - 1, 'p') + "\n";
  auto fits = check_native_diff(prose + block, {a});
  ASSERT_TRUE(fits.has_value()) << fits.error();
  EXPECT_EQ(fits->text.size(), kNativeDiffOutputLimit);
  // The cap applies to the output, not the input. The 22-byte block grows to 35 bytes, so with one
  // more "p" the input is still 12 bytes under the limit while the output is one byte over it.
  auto over = check_native_diff("p" + prose + block, {a});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), kNativeDiffTooLarge);
}

}  // namespace
}  // namespace kavro::response_delivery
