#pragma once
// PDF files made for tests and benchmarks by Debian's python3 with reportlab and pypdf, Debian's
// pdftotext, and the runtime the build wrote beside the executables. Failures throw.
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/child_process.hpp"
#include "common/wait_clock.hpp"
#include "pdf_processing/compiled_manifest.hpp"
#include "pdf_processing/pdf_runtime.hpp"

namespace kavro::testing {

inline constexpr const char* kPython = "/usr/bin/python3";

// Runs a Python script with Debian's packages on its path; its standard output. Throws with its
// error output when it fails.
inline std::string run_python(const std::string& script, const std::vector<std::string>& args = {},
                              std::optional<std::string> input = std::nullopt) {
  common::ChildSpec spec;
  spec.stdin_bytes = std::move(input);
  spec.program = kPython;
  spec.args = {"-I", "-S", "-c", "import sys; sys.path.append('/usr/lib/python3/dist-packages')\n" + script};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.stdout_spec = {common::OutputMode::Capture, 64 << 20};
  spec.stderr_spec = {common::OutputMode::Capture, 1 << 20};
  spec.time_limit = std::chrono::seconds(120);
  auto run = common::run_child(spec);
  if (!run || run->end != common::ChildEnd::Exited || run->exit_code != 0) {
    throw std::runtime_error("python3 failed: " + (run ? run->err : run.error()));
  }
  return run->out;
}

// A PDF at `path` with one page per text (lines split at "\n"), drawn with reportlab in a
// Unicode font; with `user_password` it is encrypted so that only that password opens it, with
// only `owner_password` it opens with the empty password.
inline void make_pdf(const std::filesystem::path& path, const std::vector<std::string>& pages,
                     const std::string& user_password = "", const std::string& owner_password = "") {
  run_python(R"(
import io, json
from reportlab.pdfgen import canvas
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from pypdf import PdfReader, PdfWriter
path, user, owner = sys.argv[1], sys.argv[2], sys.argv[3]
pages = json.loads(sys.stdin.buffer.read())
pdfmetrics.registerFont(TTFont("Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
out = io.BytesIO()
c = canvas.Canvas(out)
for page in pages:
    c.setFont("Sans", 9)
    y = 800
    for line in page.split("\n"):
        c.drawString(40, y, line)
        y -= 11
    c.showPage()
c.save()
data = out.getvalue()
if user or owner:
    writer = PdfWriter()
    for page in PdfReader(io.BytesIO(data)).pages:
        writer.add_page(page)
    writer.encrypt(user, owner or user)
    encrypted = io.BytesIO()
    writer.write(encrypted)
    data = encrypted.getvalue()
open(path, "wb").write(data)
)",
             {path.string(), user_password, owner_password}, nlohmann::json(pages).dump());
}

// The text Debian's pdftotext reads from `pdf`.
inline std::string pdftotext(const std::filesystem::path& pdf) {
  common::ChildSpec spec;
  spec.program = "/usr/bin/pdftotext";
  spec.args = {"-enc", "UTF-8", pdf.string(), "-"};
  spec.stdout_spec = {common::OutputMode::Capture, 64 << 20};
  spec.time_limit = std::chrono::seconds(60);
  auto run = common::run_child(spec);
  if (!run || run->end != common::ChildEnd::Exited || run->exit_code != 0) throw std::runtime_error("pdftotext failed");
  return run->out;
}

// The runtime the build wrote beside the executables, as the program checks it.
inline pdf_processing::PdfRuntime built_runtime(common::WaitClock* clock = nullptr) {
  return pdf_processing::PdfRuntime{std::filesystem::path(KAVRO_BUILD_FOLDER),
                                    pdf_processing::compiled_runtime_manifest(), kPython, clock};
}

}  // namespace kavro::testing
