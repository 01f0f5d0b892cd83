// The set-up step with a scripted storage open and window builder: folders, modes, window
// attributes and the order of what it registers.
#include "support/fake_wait_clock.hpp"
#include "host/host_client.hpp"
#include "app/app_setup.hpp"
#include "app/commands/command_bodies.hpp"
#include "app/managed_states.hpp"
#include "app/runtime/task_runtime.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kavro::app {
namespace {

namespace fs = std::filesystem;

// Runs app_setup against a temporary home folder, with callbacks that stand in for opening
// storage, building the window, starting the supervisor and activating groq. A test passes
// arguments to setup(), which wires those callbacks into the inputs; they record window requests
// and count calls, and the test then reads these records together with the shared context and
// states. Setting open_error before the call makes each storage open fail, which separates the
// quiet supervisor exit from the interactive retries. The last test builds its own inputs, since
// the shared window builder only succeeds.
struct SetupFixture : ::testing::Test {
  testing::TempDir home;
  app_manifest::AppManifest manifest = *app_manifest::load_app_manifest();
  ManagedStates states;
  CommandBodies bodies;
  TaskRuntime runtime{1, 1};
  // Declared after states, bodies and runtime because members are initialised in declaration order
  // and this one is built from them.
  SetupContext context{states, bodies, nullptr, runtime, {}};
  kavro::testing::FakeWaitClock clock;
  std::vector<MainWindowRequest> windows;
  int supervisors = 0;
  int groq = 0;
  std::optional<std::string> open_error;

  void SetUp() override {
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("USERPROFILE");
    unsetenv("LOCALAPPDATA");
    // With this variable gone the data folder falls back to .local/share under HOME, the path the
    // first test checks.
    unsetenv("XDG_DATA_HOME");
  }

  std::expected<SetupEnd, std::string> setup(std::vector<std::string> arguments) {
    SetupInputs inputs;
    inputs.arguments = std::move(arguments);
    inputs.manifest = &manifest;
    inputs.clock = &clock;
    inputs.open_storage = [this](const fs::path& base) -> std::expected<OpenedStorage, std::string> {
      // Checks order as well as existence: set-up must have created the base folder before it
      // opens the storage.
      EXPECT_TRUE(fs::is_directory(base));
      if (open_error) return std::unexpected(*open_error);
      return OpenedStorage{std::make_shared<int>(1), home.path() / ".kavro" / "private-r8"};
    };
    inputs.build_main_window = [this](const MainWindowRequest& request) -> std::expected<void, std::string> {
      windows.push_back(request);
      return {};
    };
    inputs.start_supervisor = [this] { ++supervisors; };
    inputs.activate_groq = [this] { ++groq; };
    return app_setup(context, inputs);
  }
};

TEST_F(SetupFixture, AFirstInteractiveStartOpensAVisibleDarkMainWindow) {
  auto end = setup({"/usr/bin/kavro"});
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, SetupEnd::Running);
  EXPECT_TRUE(fs::is_directory(home.path() / ".local/share/com.tarnosk.kavro.desktop.r41/private-r8"));
  // The vector comparison fixes the registration order too, so moving a state in set-up fails
  // here.
  EXPECT_EQ(states.names(), (std::vector<std::string>{"PrivateStorage", "IntakeState", "AgentRuntime", "VertexState", "CloudConnection", "BackgroundWork", "MemoryMapState", "GatewayState"}));
  // The root comes from what the opener returned, not from the base folder under .local/share that
  // was handed to it.
  EXPECT_EQ(context.storage_root, home.path() / ".kavro" / "private-r8");
  ASSERT_EQ(windows.size(), 1u);
  const auto& window = windows[0];
  EXPECT_EQ(window.entry.label, "main");
  EXPECT_EQ(window.entry.title, "KAVRO");
  EXPECT_EQ(window.entry.url, "index.html");
  EXPECT_EQ(window.entry.width, 1280);
  EXPECT_EQ(window.entry.height, 800);
  EXPECT_EQ(window.entry.min_width, 520);
  EXPECT_EQ(window.entry.min_height, 540);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.dark_theme);
  EXPECT_EQ(window.overflow_margin_width, 16);
  EXPECT_EQ(window.overflow_margin_height, 80);
  EXPECT_EQ(window.data_folder, home.path() / ".kavro" / "private-r8" / "EBWebView-R8");
  EXPECT_EQ(supervisors, 0);
  EXPECT_EQ(groq, 0);
}

TEST_F(SetupFixture, ASupervisorStartHidesTheWindowAndStartsTheLoop) {
  // The repeated flag still activates groq once, hence the count of 1 below.
  auto end = setup({"kavro", "--background-supervisor", "--activate-groq", "--activate-groq"});
  ASSERT_TRUE(end);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_FALSE(windows[0].visible);
  EXPECT_EQ(supervisors, 1);
  EXPECT_EQ(groq, 1);
}

TEST_F(SetupFixture, ASupervisorThatCannotOpenTheStorageEndsQuietly) {
  open_error = "PRIVATE_STORAGE_WRITER_ALREADY_ACTIVE_OR_UNAVAILABLE";
  auto end = setup({"kavro", "--background-supervisor"});
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, SetupEnd::ExitQuietly);
  EXPECT_TRUE(windows.empty());
  // No sleep means a supervisor gives up on the first failed open instead of retrying.
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_FALSE(fs::exists(home.path() / ".kavro" / "supervisor-yield"));
  // A failed open leaves no state registered.
  EXPECT_TRUE(states.names().empty());
}

TEST_F(SetupFixture, AnInteractiveStartFailsWithTheStorageCodeAfterItsRetries) {
  fs::create_directories(home.path() / ".kavro");
  open_error = "PRIVATE_STORAGE_WRITER_ALREADY_ACTIVE_OR_UNAVAILABLE";
  // The flag match is case-sensitive: this spelling counts as an interactive start, so it waits 60
  // times and then returns the storage error.
  auto end = setup({"kavro", "--Background-Supervisor"});
  EXPECT_EQ(end.error(), "PRIVATE_STORAGE_WRITER_ALREADY_ACTIVE_OR_UNAVAILABLE");
  EXPECT_EQ(clock.sleeps.size(), 60u);
  EXPECT_TRUE(windows.empty());
  EXPECT_FALSE(fs::exists(home.path() / ".kavro" / "supervisor-yield"));
}

TEST_F(SetupFixture, AWindowThatCannotBeBuiltFailsSetUp) {
  // The supervisor and groq callbacks stay unset, as a start without flags calls neither.
  SetupInputs inputs;
  inputs.arguments = {"kavro"};
  inputs.manifest = &manifest;
  inputs.clock = &clock;
  inputs.open_storage = [this](const fs::path&) -> std::expected<OpenedStorage, std::string> {
    return OpenedStorage{nullptr, home.path()};
  };
  inputs.build_main_window = [](const MainWindowRequest&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("no display"));
  };
  EXPECT_EQ(app_setup(context, inputs).error(), "no display");
}

}  // namespace
}  // namespace kavro::app
