// The registry as the application builds it: every capability the system knows has its handler,
// and the executor's checks come in their order (stop, unknown capability, folder) before any
// handler runs. A capability added twice is refused and keeps its first handler.
#include "operation_areas/operation_areas.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/operation.hpp"
#include "agent/operation_registry.hpp"
#include "flow_control/operation_executor.hpp"
#include "records/capability.hpp"
#include "support/temp_folder.hpp"

namespace kavro::operation_areas {
namespace {

namespace capability = records::capability;

// One row of the expected table: a capability and whether the executor must insist on an
// authorised folder for it.
struct Known {
  std::string_view capability;
  bool needs_folder;
};

// Written by hand and not read from the registry, so a handler or folder rule lost there is
// noticed. The tests walk only this list, so a new capability needs its row here.
const std::vector<Known> kKnown = {
    {capability::kListFiles, true},       {capability::kReadFile, true},
    {capability::kSearch, true},          {capability::kWriteFile, true},
    {capability::kAnalyzeText, false},    {capability::kVerifyJson, true},
    {capability::kGitInspect, true},      {capability::kLocalCommand, true},
    {capability::kIsolatedCommand, true}, {capability::kInspectProject, true},
    {capability::kExportDocx, true},      {capability::kExportPdf, true},
    {capability::kExportXlsx, true},      {capability::kExportPptx, true},
    {capability::kExportChart, true},     {capability::kPdfAnalysis, true},
    {capability::kWebRead, false},        {capability::kAudioAnalysis, true},
    {capability::kVideoProbeTemporal, true}, {capability::kAudioMaster, true},
    {capability::kDependencyFetch, true}, {capability::kReport, true},
};

// The error text of a failed result; empty when it succeeded.
template <typename T>
std::string error_of(const std::expected<T, std::string>& result) {
  // A success turns into an empty string, so a test expecting a refusal fails with a readable
  // difference instead of reading an error that is not there.
  return result ? std::string() : result.error();
}

// Only the capability name is filled in; the other proposal fields stay empty. That is enough for
// checks made before a handler runs, and it is why the text analysis counts 0 characters.
agent::Operation operation_of(std::string_view name) {
  agent::Operation operation;
  operation.id = "op-1-0";
  operation.proposal = agent::Proposal{std::string(name), "", "", ""};
  return operation;
}

// Builds the full registry again for each test and runs operations through the real executor, with
// a temporary folder as storage.
class OperationAreasTest : public ::testing::Test {
 protected:
  // With no cancel argument the flag is null, which the executor takes as nothing to stop for.
  std::expected<nlohmann::json, std::string> execute(std::string_view name, const std::optional<std::string>& root,
                                                     const common::CancelFlag& cancel = nullptr) {
    agent::Operation operation = operation_of(name);
    return flow_control::agent_execute_operation(*registry_, operation, root, storage_.path(), cancel, false);
  }

  // value() throws if an area could not be registered, so a registration error fails every test of
  // this fixture before its body starts.
  std::shared_ptr<const agent::OperationRegistry> registry_ = build_operation_registry().value();
  testing::TempDir storage_;
};

TEST_F(OperationAreasTest, EveryKnownCapabilityHasItsHandlerAndItsFolderRule) {
  for (const Known& known : kKnown) {
    const agent::OperationEntry* entry = registry_->find(known.capability);
    // Fatal, because the next line reads through the pointer.
    ASSERT_NE(entry, nullptr) << known.capability;
    EXPECT_EQ(entry->root == agent::OperationRoot::Required, known.needs_folder) << known.capability;
    // Capabilities without a folder rule would go on to their handler, so they are not executed in
    // this loop; only the text analysis is run, further down.
    if (!known.needs_folder) continue;
    // Without a folder a folder-bound capability is refused before its handler runs.
    EXPECT_EQ(error_of(execute(known.capability, std::nullopt)), "Carpeta no autorizada") << known.capability;
  }
  // The text analysis needs no folder and runs without one.
  auto analysed = execute(capability::kAnalyzeText, std::nullopt);
  ASSERT_TRUE(analysed.has_value()) << analysed.error();
  EXPECT_EQ((*analysed)["characters"], 0);
}

// Each call breaks more than one rule at once, so the error that comes back shows which check is
// made first.
TEST_F(OperationAreasTest, StopComesFirstThenAnUnknownCapabilityThenTheFolder) {
  // Set before the first call, so nothing here depends on timing.
  const auto stopped = std::make_shared<std::atomic<bool>>(true);
  for (const Known& known : kKnown) {
    // No folder is given either: if the folder were checked first, the folder-bound capabilities
    // would answer "Carpeta no autorizada".
    EXPECT_EQ(error_of(execute(known.capability, std::nullopt, stopped)), "Detenido") << known.capability;
  }
  EXPECT_EQ(error_of(execute("teleport", std::nullopt, stopped)), "Detenido");
  // An unknown name gets the same answer with and without a folder, which places this check ahead
  // of the folder check.
  for (const std::optional<std::string>& root : {std::optional<std::string>(), std::optional<std::string>("/")}) {
    EXPECT_EQ(error_of(execute("teleport", root)), "Capacidad no disponible");
    EXPECT_EQ(error_of(execute("", root)), "Capacidad no disponible");
  }
  // A runtime no area filled knows no capability at all.
  const agent::OperationRegistry empty;
  // Calls the executor directly because the fixture's helper uses the filled registry. The text
  // analysis succeeds there without a folder, so the refusal here comes from the empty registry
  // alone.
  agent::Operation operation = operation_of(capability::kAnalyzeText);
  EXPECT_EQ(error_of(flow_control::agent_execute_operation(empty, operation, std::nullopt, storage_.path(), nullptr,
                                                           false)),
            "Capacidad no disponible");
}

TEST(OperationRegistry, ACapabilityAddedTwiceIsRefusedAndKeepsItsFirstHandler) {
  agent::OperationRegistry registry;
  ASSERT_TRUE(flow_control::register_operations(registry).has_value());
  // A copy and not the pointer: if the entry were overwritten in place, a pointer would show the
  // new values and the comparison below would prove nothing.
  const agent::OperationEntry before = *registry.find(capability::kWriteFile);
  // Registering the same area again is an error that names the capability, not a silent repeat.
  EXPECT_EQ(error_of(flow_control::register_operations(registry)), "Capacidad registrada dos veces: write_file");
  // Differs from the registered entry in its handler and, in the call below, in its folder rule,
  // so an overwrite of either would show.
  const agent::OperationHandler other = [](const agent::OperationContext&) -> agent::OperationResult { return {}; };
  EXPECT_EQ(error_of(registry.add(capability::kWriteFile, agent::OperationRoot::NotNeeded, other)),
            "Capacidad registrada dos veces: write_file");
  const agent::OperationEntry* after = registry.find(capability::kWriteFile);
  EXPECT_EQ(after->run, before.run);
  EXPECT_EQ(after->root, agent::OperationRoot::Required);
  // A null handler is refused when it is added. The lookup after it confirms that the refused name
  // left no entry behind for the executor to find and call.
  EXPECT_EQ(error_of(registry.add("teleport", agent::OperationRoot::Required, nullptr)),
            "Capacidad sin ejecutor: teleport");
  EXPECT_EQ(registry.find("teleport"), nullptr);
}

}  // namespace
}  // namespace kavro::operation_areas
