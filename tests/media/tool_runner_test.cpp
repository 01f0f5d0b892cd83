// The media runner with real children: output caps, exit codes, time limits, cancellation and
// the limits set before the program runs.
#include "media/tool_runner.hpp"

#include <fcntl.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kavro::media {
namespace {

using namespace std::chrono_literals;

// -I and -S keep the user's Python settings and the site packages out of the child. The code must
// stay the last argument, because the descriptor test replaces args.back().
MediaToolCommand python(std::string code) {
  MediaToolCommand command;
  command.program = "/usr/bin/python3";
  command.args = {"-I", "-S", "-c", std::move(code)};
  command.cwd = "/";
  return command;
}

TEST(MediaToolRunner, OutputCapsExitCodesAndTimeLimits) {
  struct Case {
    std::string code;
    std::string expected;  // stdout size or error
  };
  // 256000 bytes pass and one more fails, on standard error as well as on standard output. The
  // fork and memory scripts exit with 7 or 8 only when the call is denied; if it worked they would
  // end normally with no output, and the result "0" would not match.
  const Case cases[] = {
      {"import sys; sys.stdout.write('x' * 256000)", "256000"},
      {"import sys; sys.stdout.write('x' * 256001)", "MEDIA_OUTPUT_LIMIT"},
      {"import sys; sys.stderr.write('e' * 256001)", "MEDIA_OUTPUT_LIMIT"},
      {"import sys; sys.stderr.write('secret diagnostics'); sys.exit(3)",
       "MEDIA_DECODER_FAILED exit=Some(3); raw diagnostics withheld"},
      {"import os, signal; os.kill(os.getpid(), signal.SIGTERM)",
       "MEDIA_DECODER_FAILED exit=None; raw diagnostics withheld"},
      {"import time; time.sleep(120)", "MEDIA_TIMEOUT"},
      // The tool may start no process of its own.
      {"import os, sys\ntry:\n  os.fork()\nexcept OSError:\n  sys.exit(7)", "MEDIA_DECODER_FAILED exit=Some(7); raw diagnostics withheld"},
      // Nor hold more than 768 MiB of address space.
      {"import sys\ntry:\n  b = bytearray(900 * 1024 * 1024)\nexcept MemoryError:\n  sys.exit(8)",
       "MEDIA_DECODER_FAILED exit=Some(8); raw diagnostics withheld"},
  };
  std::atomic<bool> cancel{false};
  for (const Case& c : cases) {
    // Only the sleeping child meets its limit; the others get plenty on a busy machine.
    const auto limit = c.expected == "MEDIA_TIMEOUT" ? std::chrono::milliseconds(1500) : std::chrono::milliseconds(120s);
    auto output = run_media_tool(python(c.code), limit, cancel);
    // A successful run is compared by the size of its output and a failed one by its error, so one
    // column serves for both.
    EXPECT_EQ(output ? std::to_string(output->stdout_text.size()) : output.error(), c.expected) << c.code;
  }
}

TEST(MediaToolRunner, CancellationBeforeAndDuringARun) {
  std::atomic<bool> cancel{true};
  testing::TempDir folder;
  const auto marker = folder / "started";
  auto before = run_media_tool(python("open('" + marker.string() + "', 'w')"), 10s, cancel);
  EXPECT_EQ(before.error(), "MEDIA_CANCELLED");
  EXPECT_FALSE(std::filesystem::exists(marker));  // nothing was started

  // The check above has shown that the marker does not exist yet. Otherwise the thread below would
  // cancel at once and the second run would not be caught while running.
  cancel = false;
  // Cancels only after the child has created the marker, so the program is certainly running by
  // then.
  std::thread canceller([&] {
    while (!std::filesystem::exists(marker)) std::this_thread::yield();
    cancel = true;
  });
  // The child sleeps as long as its time limit, so a prompt MEDIA_CANCELLED can only come from the
  // flag.
  auto during = run_visual_decoder(python("import time; open('" + marker.string() + "', 'w').close(); time.sleep(120)"),
                                   120s, cancel);
  canceller.join();
  EXPECT_EQ(during.error(), "MEDIA_CANCELLED");
}

TEST(MediaToolRunner, TheVisualDecoderKeepsBinaryOutputUpToItsOwnCap) {
  std::atomic<bool> cancel{false};
  // Two bytes a million times is exactly the cap of 2,000,000. The doubled backslashes leave the
  // escapes for Python to read. The bytes are not valid UTF-8, so any text conversion on the way
  // would change them.
  auto bytes = run_visual_decoder(python("import sys; sys.stdout.buffer.write(b'\\xff\\xd8' * 1000000)"), 10s, cancel);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(bytes->bytes.size(), 2'000'000u);
  EXPECT_EQ(bytes->bytes.substr(0, 2), "\xff\xd8");
  auto over = run_visual_decoder(python("import sys; sys.stdout.buffer.write(b'x' * 2000001)"), 10s, cancel);
  EXPECT_EQ(over.error(), "MEDIA_VISUAL_OUTPUT_LIMIT");
  auto failed = run_visual_decoder(python("import sys; sys.exit(1)"), 10s, cancel);
  EXPECT_EQ(failed.error(), "MEDIA_VISUAL_DECODER_FAILED exit=Some(1); diagnostics withheld");
}

// The file is replaced under the same name after it was opened. The descriptor still refers to the
// first file, so reading "swapped bytes" would mean that the tool had opened the name again.
TEST(MediaToolRunner, TheToolReadsTheHandedOverDescriptorNotTheName) {
  testing::TempDir folder;
  testing::write_file(folder / "input.txt", "checked bytes");
  // Close-on-exec means the child does not get this descriptor by default; the runner has to pass
  // it on deliberately.
  const int fd = ::open((folder / "input.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::filesystem::remove(folder / "input.txt");
  testing::write_file(folder / "input.txt", "swapped bytes");
  // Starts with empty code because the input path is known only after the descriptor has been
  // attached to this command.
  auto command = python("");
  const std::string input = inherited_input_path(command, fd);
  // The code is replaced before the path is appended, while it is still the last argument. Python
  // then sees the path as sys.argv[1], since argv[0] is "-c".
  command.args.back() = "import sys; sys.stdout.write(open(sys.argv[1]).read())";
  command.args.push_back(input);
  std::atomic<bool> cancel{false};
  auto output = run_media_tool(command, 10s, cancel);
  ::close(fd);
  ASSERT_TRUE(output.has_value()) << output.error();
  EXPECT_EQ(output->stdout_text, "checked bytes");
}

}  // namespace
}  // namespace kavro::media
