// The writer lock between real processes: a second process on the same profile is refused
// while the first holds the storage, and gets it once the first has ended.
#include "private_storage/private_storage.hpp"

#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern char** environ;

namespace kavro::private_storage {
namespace {

namespace fs = std::filesystem;
using kavro::testing::TempDir;

constexpr const char* kBusy = "PRIVATE_STORAGE_WRITER_ALREADY_ACTIVE_OR_UNAVAILABLE";

// The line a lock holder prints when the storage is busy.
std::string busy_line() {
  std::string line = "error ";
  line += kBusy;
  return line;
}

// A child process with pipes on its standard input and output.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2 failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "cannot start " << args[0];
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (stdin_ >= 0) ::close(stdin_);
    if (stdout_ >= 0) ::close(stdout_);
  }

  // The next line of output; empty when none comes within 30 s (a safety net, not a timing).
  std::string read_line() {
    std::string line;
    char c;
    while (true) {
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, 30'000) <= 0) break;
      if (::read(stdout_, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }

  // Ends the child's input, which makes a holder release the storage and exit.
  int finish() {
    ::close(stdin_);
    stdin_ = -1;
    return wait();
  }

  void kill_now() {
    ::kill(pid_, SIGKILL);
    wait();
  }

 private:
  int wait() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

class WriterLockProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::canonical(dir_.path());
    root_line_ = "ok " + (home_ / ".kavro/private-r8").native();
  }
  std::vector<std::string> holder() const { return {KAVRO_LOCK_HOLDER_PATH, home_.native()}; }

  TempDir dir_;
  fs::path home_;
  std::string root_line_;
};

TEST_F(WriterLockProcesses, ASecondProcessWaitsUntilTheFirstEnds) {
  Child first(holder());
  ASSERT_EQ(first.read_line(), root_line_);
  EXPECT_TRUE(fs::is_regular_file(home_ / ".kavro/private-r8/writer.lock"));

  Child second(holder());
  EXPECT_EQ(second.read_line(), busy_line());
  EXPECT_EQ(WEXITSTATUS(second.finish()), 1);

  // The lock also holds against this process.
  common::ProfileEnvironment env;
  env.home = home_.native();
  EXPECT_EQ(private_root_from_user_profile(home_ / "app", env).error(), kBusy);

  EXPECT_EQ(WEXITSTATUS(first.finish()), 0);
  Child third(holder());
  EXPECT_EQ(third.read_line(), root_line_);

  // A process that is killed releases the lock with its end.
  third.kill_now();
  Child fourth(holder());
  EXPECT_EQ(fourth.read_line(), root_line_);
}

TEST_F(WriterLockProcesses, ExactlyOneOfSeveralSimultaneousStartsOwnsTheStorage) {
  std::vector<std::unique_ptr<Child>> starts;
  for (int i = 0; i < 4; ++i) starts.push_back(std::make_unique<Child>(holder()));
  int owners = 0;
  for (auto& start : starts) {
    const std::string line = start->read_line();
    if (line == root_line_) {
      ++owners;
    } else {
      EXPECT_EQ(line, busy_line());
    }
  }
  EXPECT_EQ(owners, 1);
}

TEST_F(WriterLockProcesses, AChildProgramOfTheOwnerDoesNotKeepTheLock) {
  common::ProfileEnvironment env;
  env.home = home_.native();
  auto storage = private_root_from_user_profile(home_ / "app", env);
  ASSERT_TRUE(storage.has_value()) << storage.error();
  EXPECT_NE(::fcntl(storage->writer_lock.get(), F_GETFD) & FD_CLOEXEC, 0);

  // A program started while the storage is held, still running after the owner lets go.
  Child program({KAVRO_LOCK_HOLDER_PATH, "--idle"});
  ASSERT_EQ(program.read_line(), "idle");
  storage = std::unexpected(std::string("released"));

  Child next(holder());
  EXPECT_EQ(next.read_line(), root_line_);
  EXPECT_EQ(WEXITSTATUS(program.finish()), 0);
}

}  // namespace
}  // namespace kavro::private_storage
