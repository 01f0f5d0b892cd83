// Whether an adaptive mission's operations support the claim that its objective is done.
#include "flow_control/adaptive_evidence.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "common/digest.hpp"

namespace kavro::flow_control {
namespace {

using agent::Mission;
using agent::MissionStep;
using agent::Operation;
using nlohmann::json;
using Gaps = std::vector<std::string>;

// Operations are requested at 100 unless told otherwise, after the 50 at which `child` creates its
// mission, so by default they count as belonging to it. Path and query are separate: file
// capabilities in these tests use the first, web reads the second.
Operation op(const std::string& id, const std::string& capability, const std::string& path, const std::string& query,
             const std::string& status, json result = nullptr, std::uint64_t requested = 100) {
  Operation o;
  o.id = id;
  o.conversation = "chat-1";
  o.proposal = {capability, path, "", query};
  o.status = records::OperationStatusText::from_text(status);
  o.requested = requested;
  o.result = std::move(result);
  return o;
}

// The digest is just the fill character 64 times and isn't computed from the text. Two pages with
// different fills therefore differ in both text and digest.
json page(const std::string& url, char fill) {
  return {{"url", url}, {"text", std::string(400, fill)}, {"sha256", std::string(64, fill)}};
}

// By default a stage has no operation of its own and has to find one by matching capability, path
// and query.
MissionStep stage(const std::string& id, std::vector<std::string> dependencies, const std::string& capability,
                  const std::string& path, const std::string& query, std::optional<std::string> operation = std::nullopt,
                  const std::string& status = "CREATED") {
  MissionStep s;
  s.id = id;
  s.dependencies = std::move(dependencies);
  s.proposal = {capability, path, "", query};
  s.operation = std::move(operation);
  s.status = records::StepStatusText::from_text(status);
  return s;
}

// Shares the conversation of the operations made by `op`. The creation time of 50 is the line that
// `early`, requested at 10, falls before.
Mission child(const std::string& status, std::vector<MissionStep> steps) {
  Mission m;
  m.id = "mission-2";
  m.conversation = "chat-1";
  m.status = records::MissionStatusText::from_text(status);
  m.steps = std::move(steps);
  m.created = 50;
  return m;
}

// A completed mission counts as done as it stands, and a running or waiting one never does. A
// failed or partial one counts only if each stage can be given a completed operation of its own,
// in the order the dependencies ask for.
TEST(AdaptiveEvidenceTest, ChildMissionsCountAsDoneOnMatchedStages) {
  // Both stages ask for the same read, so content can't tell their operations apart and only their
  // number and order decide.
  const std::vector<MissionStep> a_then_b = {stage("A", {}, "read_file", "a.md", ""),
                                             stage("B", {"A"}, "read_file", "a.md", "")};
  const Operation first = op("op-1", "read_file", "a.md", "", "COMPLETED");
  const Operation second = op("op-2", "read_file", "a.md", "", "COMPLETED");
  const Operation failed = op("op-f", "read_file", "a.md", "", "FAILED");
  const Operation early = op("op-e", "read_file", "a.md", "", "COMPLETED", nullptr, 10);  // before the mission
  const Operation denied = op("op-d", "read_file", "a.md", "", "DENIED");
  struct Case {
    const char* name;
    Mission mission;
    std::vector<Operation> operations;
    bool done;
  };
  // With `first` alone, stage A uses it up and B is left without. `early` is too old to count, so
  // `early` and `first` also serve only A. The operations were requested at the same time, 100, so
  // in the order cases their place in the list decides: a retry helps only if it stands after the
  // failed one. A stage whose own operation completed keeps to it: when A and B both name op-2, B
  // isn't given the free op-1.
  const std::vector<Case> cases = {
      {"completed without operations", child("COMPLETED", {}), {}, true},
      {"running never", child("RUNNING", a_then_b), {first, second}, false},
      {"waiting for approval never", child("WAITING_APPROVAL", a_then_b), {first, second}, false},
      {"failed, both stages matched in order", child("FAILED", a_then_b), {first, second}, true},
      {"partial, one operation for two stages", child("PARTIAL", a_then_b), {first}, false},
      {"failed, requested before the mission", child("FAILED", a_then_b), {early, first}, false},
      {"B's operation before A's", child("FAILED", {stage("A", {}, "read_file", "a.md", ""),
                                                    stage("B", {"A"}, "list_files", "", "")}),
       {op("op-b", "list_files", "", "", "COMPLETED"), first}, false},
      {"a completed own operation is the only match",
       child("FAILED", {stage("A", {}, "read_file", "a.md", "", "op-2")}), {first, second}, true},
      {"a completed own operation that is used already",
       child("FAILED", {stage("A", {}, "read_file", "a.md", "", "op-2"), stage("B", {"A"}, "read_file", "a.md", "", "op-2")}),
       {first, second}, false},
      {"a failed own operation is made up for by a later retry",
       child("FAILED", {stage("A", {}, "read_file", "a.md", "", "op-f")}), {failed, first}, true},
      {"but not by an earlier one", child("FAILED", {stage("A", {}, "read_file", "a.md", "", "op-f")}), {first, failed},
       false},
      {"a denied own operation ends the matching",
       child("FAILED", {stage("A", {}, "read_file", "a.md", "", "op-d")}), {denied, first}, false},
      {"a stage dispatching without operation ends the matching",
       child("PARTIAL", {stage("A", {}, "read_file", "a.md", "", std::nullopt, "DISPATCHING")}), {first}, false},
      {"a different query does not match", child("FAILED", {stage("A", {}, "read_file", "a.md", "q")}), {first}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(adaptive_mission_evidence_complete("Revisa a.md", c.mission, c.operations), c.done) << c.name;
  }
}

// A partial research mission may count as done although one source failed, provided two pages were
// read. The checks after the first each take away one condition.
TEST(AdaptiveEvidenceTest, DeepResearchChildrenCountAsDoneOnTwoPagesRead) {
  const std::vector<MissionStep> reads = {
      stage("r1", {}, "web_read", "", "https://a.example/1", "op-1"),
      stage("r2", {}, "web_read", "", "https://b.example/2", "op-2"),
      stage("r3", {}, "web_read", "", "https://c.example/3", "op-3"),
  };
  const Operation read_a = op("op-1", "web_read", "", "https://a.example/1", "COMPLETED", page("https://a.example/1", 'a'));
  const Operation read_b = op("op-2", "web_read", "", "https://b.example/2", "COMPLETED", page("https://b.example/2", 'b'));
  // The same id as `cancelled` below, so either can stand for stage r3. A page that answers 404 is
  // the source's failure and is forgiven; a cancelled read is not.
  const Operation source_failed =
      op("op-3", "web_read", "", "https://c.example/3", "FAILED", {{"error", "Fuente HTTP 404"}});
  const Operation cancelled = op("op-3", "web_read", "", "https://c.example/3", "FAILED", {{"error", "Lectura cancelada"}});
  const std::string objective = "Haz una investigación a fondo sobre el tema";
  EXPECT_TRUE(adaptive_mission_evidence_complete(objective, child("PARTIAL", reads), {read_a, read_b, source_failed}));
  // Only one page was read, and r2 has no operation in the list.
  EXPECT_FALSE(adaptive_mission_evidence_complete(objective, child("PARTIAL", reads), {read_a, source_failed}));
  EXPECT_FALSE(adaptive_mission_evidence_complete(objective, child("PARTIAL", reads), {read_a, read_b, cancelled}));
  // An address in the objective makes the rule stricter: this is refused although the page it
  // names was read.
  EXPECT_FALSE(adaptive_mission_evidence_complete(objective + " empezando por https://b.example/2", child("PARTIAL", reads),
                                                  {read_a, read_b, source_failed}));
  // The evidence is the same as in the first check, but the objective doesn't ask for deep
  // research, so the failed source counts against it.
  EXPECT_FALSE(adaptive_mission_evidence_complete("Resume el tema", child("PARTIAL", reads), {read_a, read_b, source_failed}));
  Mission controlled = child("PARTIAL", reads);
  // One entry is enough to rule the exception out, even an empty one.
  controlled.controls.push_back({});
  EXPECT_FALSE(adaptive_mission_evidence_complete(objective, controlled, {read_a, read_b, source_failed}));
}

// Gaps come in a fixed order: the missing answer first, then the operations in list order. The
// objective's Notes/A.md matches the path notes/a.md, so letter case is ignored.
TEST(AdaptiveEvidenceTest, OpenOperationsAndTheFinalAnswer) {
  const std::string long_error(300, 'e');
  // Only op-2 and op-3 are gaps here. The failed read of op-1 isn't named by the objective, and
  // the same read as op-4 succeeds later as op-5.
  const std::vector<Operation> operations = {
      op("op-1", "read_file", "notes/a.md", "", "FAILED", {{"error", "PATH_DENIED"}}),
      op("op-2", "write_file", "out.md", "", "PENDING"),
      op("op-3", "web_read", "", "https://x.example/", "FAILED", {{"error", long_error}}),
      op("op-4", "read_file", "b.md", "", "FAILED", {{"error", "x"}}),
      op("op-5", "read_file", "b.md", "", "COMPLETED"),
  };
  // An answer made only of spaces, tabs and line breaks counts as none. The error of 300
  // characters is cut to 220 in the message.
  EXPECT_EQ(adaptive_mission_evidence_gaps("Resume", operations, " \n\t\n", false),
            (Gaps{"falta respuesta final", "operación op-2 (write_file out.md) sigue PENDING",
                  "operación op-3 (web_read https://x.example/) sigue FAILED: " + std::string(220, 'e')}));
  // A failed read of a file the objective names is a gap.
  EXPECT_EQ(adaptive_mission_evidence_gaps("Resume Notes/A.md", {operations[0]}, "hecho", false),
            (Gaps{"operación op-1 (read_file notes/a.md) sigue FAILED: PATH_DENIED"}));
  // A source failure is no gap once two other pages were read, unless the objective names it.
  const std::vector<Operation> reads = {
      op("op-1", "web_read", "", "https://x.example/", "FAILED", {{"error", "Fuente HTTP 500"}}),
      op("op-2", "web_read", "", "https://a.example/", "COMPLETED", page("https://a.example/", 'a')),
      op("op-3", "web_read", "", "https://b.example/", "COMPLETED", page("https://b.example/", 'b')),
  };
  // The two completed reads are other pages than the failed one, which is what makes up for it.
  EXPECT_EQ(adaptive_mission_evidence_gaps("Resume", reads, "hecho", false), Gaps{});
  EXPECT_EQ(adaptive_mission_evidence_gaps("Resume https://x.example/", reads, "hecho", false),
            Gaps{"operación op-1 (web_read https://x.example/) sigue FAILED: Fuente HTTP 500"});
}

// A request to look through content needs something read. A listing shows only names, so it
// doesn't count, while one file read is enough unless the objective asks for the whole.
TEST(AdaptiveEvidenceTest, AnalysisRequestsNeedTheContentRead) {
  const std::string inspection(kGapContentInspection);
  // Four names in the listing are the measure for complete coverage: one file read out of four
  // leaves a gap, three do not.
  const Operation listed = op("op-1", "list_files", "src", "", "COMPLETED", {{"files", json::array({"a", "b", "c", "d"})}});
  const Operation read_one = op("op-2", "read_file", "src/a", "", "COMPLETED");
  const Operation read_two = op("op-3", "read_file", "src/b", "", "COMPLETED");
  // Stands in for reading single files: with it even the request for complete folders has no gap.
  const Operation inspected = op("op-4", "inspect_project", "", "", "COMPLETED");
  struct Case {
    const char* objective;
    std::vector<Operation> operations;
    bool has_input_files;
    Gaps gaps;
  };
  // A negation reaches only its own clause or object. In "no revises nada. Revisa la carpeta src"
  // the second sentence still asks, and "pero no los adjuntos" drops the attachments but not the
  // folder. Verb and object must also share a clause, so "revisa. La carpeta" asks for nothing.
  const std::vector<Case> cases = {
      {"sin analizar la carpeta", {listed}, false, {}},
      {"revisa la carpeta src", {listed}, false, {inspection}},
      {"analiza la carpeta pero no los adjuntos", {listed}, false, {inspection}},
      {"no revises nada. Revisa la carpeta src", {listed}, false, {inspection}},
      {"revisa la carpeta src", {listed, read_one}, false, {}},
      {"análisis de la carpeta", {}, false, {inspection}},        // a noun opening its clause
      {"un análisis de la carpeta", {}, false, {}},               // a noun without a request word
      {"quiero un análisis del proyecto", {}, false, {inspection}},
      {"revisa los adjuntos", {}, false, {inspection}},
      {"revisa los adjuntos", {}, true, {}},                      // the files came with the objective
      {"revisa sin la carpeta", {}, false, {}},                   // the object is negated
      {"revisa la carpeta. Luego descansa", {}, false, {inspection}},
      {"revisa. La carpeta", {}, false, {}},                      // the object is in another clause
      {"revisa las carpetas completas", {listed, read_one}, false, {std::string(kGapCoverage)}},
      {"revisa las carpetas completas", {listed, read_one, read_two, op("op-5", "read_file", "src/c", "", "COMPLETED")},
       false, {}},
      {"revisa las carpetas completas", {listed, inspected}, false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(adaptive_mission_evidence_gaps(c.objective, c.operations, "hecho", c.has_input_files), c.gaps) << c.objective;
  }
}

// Each kind of request has its own proof: two different pages, a run in which tests were seen, a
// file under a fitting name, or a write that changed something.
TEST(AdaptiveEvidenceTest, ResearchTestsReportsAndCorrections) {
  const std::string pages(kGapPagesRead), tests(kGapTests), report(kGapWrittenReport), correction(kGapWrittenCorrection);
  const Operation read_a = op("op-1", "web_read", "", "https://a.example/", "COMPLETED", page("https://a.example/", 'a'));
  const Operation read_b = op("op-2", "web_read", "", "https://b.example/", "COMPLETED", page("https://b.example/", 'b'));
  // Different text under an address already read, so it is still one page and doesn't make the
  // second.
  const Operation same_page_twice = op("op-3", "web_read", "", "https://a.example/", "COMPLETED", page("https://a.example/", 'c'));
  const Operation failed_run = op("op-4", "isolated_command", "", "python_test", "FAILED", {{"error", "ISOLATED_EXECUTION_TIMEOUT"}});
  // Ended with 0 but ran no test, so a clean exit alone proves nothing.
  const Operation empty_run =
      op("op-5", "isolated_command", "", "python_test", "COMPLETED", {{"exit_code", 0}, {"test_count_observed", 0}});
  const Operation passing_run =
      op("op-6", "isolated_command", "", "python_pytest", "COMPLETED", {{"exit_code", 0}, {"test_count_observed", 4}});

  const std::string text = "# Resumen";
  const std::string digest = common::sha256_hex(text);
  // Only `write_file` and `report` get the hash of the file after the write. The exports carry the
  // digest in their result alone, and the cases below accept them on that.
  auto written = [&](const std::string& id, const std::string& capability, const std::string& path) {
    Operation o = op(id, capability, path, "", "COMPLETED", {{"sha256", digest}});
    if (capability == "write_file" || capability == "report") o.after_hash = digest;
    o.checkpoint = id;
    return o;
  };
  // The hash is the same before and after, so the write left the file as it was and can't be the
  // correction asked for.
  Operation unchanged = written("op-7", "write_file", "app.py");
  unchanged.before_hash = digest;
  Operation fixed = written("op-8", "write_file", "app.py");
  fixed.before_hash = std::string(64, '0');

  struct Case {
    const char* objective;
    std::vector<Operation> operations;
    Gaps gaps;
  };
  // A failed run leaves two gaps, the operation and the missing tests; its empty path is why a
  // space stands before the bracket. A report named in the objective must lie at that path, so
  // docs/resumen.md fails while Resumen.md passes. Without a name, a file called informe-final.md
  // is accepted and notas.md isn't. The word fix counts only as a whole word, so "prefix app.py"
  // asks for nothing.
  const std::vector<Case> cases = {
      {"Haz una investigación profunda del mercado", {read_a}, {pages}},
      {"Haz una investigación profunda del mercado", {read_a, same_page_twice}, {pages}},
      {"Haz una investigación profunda del mercado", {read_a, read_b}, {}},
      {"Ejecuta las pruebas del proyecto", {failed_run},
       {"operación op-4 (isolated_command ) sigue FAILED: ISOLATED_EXECUTION_TIMEOUT", tests}},
      {"Ejecuta las pruebas del proyecto", {empty_run}, {tests}},
      {"Ejecuta las pruebas del proyecto", {passing_run}, {}},
      {"Las pruebas pasaron", {}, {}},  // a noun without a verb asks for nothing
      {"guarda el informe en resumen.md", {written("op-9", "write_file", "docs/resumen.md")}, {report}},
      {"guarda el informe en resumen.md", {written("op-9", "write_file", "Resumen.md")}, {}},
      {"guarda el informe en resumen.md", {written("op-9", "report", "resumen.md")}, {}},
      {"guarda el informe en resumen.md", {written("op-9", "export_docx", "resumen.md")}, {}},
      {"Guarda el informe", {written("op-9", "write_file", "docs/informe-final.md")}, {}},
      {"Guarda el informe", {written("op-9", "write_file", "docs/notas.md")}, {report}},
      {"Crea un archivo PDF", {written("op-9", "export_pdf", "salida.pdf")}, {}},
      {"Corrige el error de app.py", {unchanged}, {correction}},
      {"Corrige el error de app.py", {fixed}, {}},
      {"fix app.py", {}, {correction}},
      {"prefix app.py", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(adaptive_mission_evidence_gaps(c.objective, c.operations, "hecho", false), c.gaps) << c.objective;
  }
}

}  // namespace
}  // namespace kavro::flow_control
