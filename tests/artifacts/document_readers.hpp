#pragma once
// Real readers of the documents the writers make, from Debian's packages: python3 with its
// zipfile, python-docx and openpyxl; LibreOffice converting to PDF; pdftotext and pdftoppm from
// poppler; rsvg-convert. Each runs as a child process with a generous bound for a hung reader,
// never a timing check. Failures throw, so a test stops where its reader could not read.
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/child_process.hpp"

namespace kavro::testing {

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                        const std::filesystem::path& home = "/tmp") {
  common::ChildSpec spec;
  spec.program = program;
  spec.args = args;
  spec.env = {"PATH=/usr/bin:/bin", "HOME=" + home.string(), "LANG=C.UTF-8"};
  spec.stdout_spec = {common::OutputMode::Capture, 16 << 20};
  spec.stderr_spec = {common::OutputMode::Capture, 1 << 20};
  spec.time_limit = std::chrono::minutes(5);
  auto run = common::run_child(spec);
  if (!run || run->end != common::ChildEnd::Exited) throw std::runtime_error(program + " did not finish");
  return ToolRun{run->exit_code, run->out, run->err};
}

// The standard output of a python3 script given as text, with `args` after it; throws when the
// script fails, with its error output.
inline std::string python(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-c", script};
  all.insert(all.end(), args.begin(), args.end());
  ToolRun run = run_tool("/usr/bin/python3", all);
  if (run.exit_code != 0) throw std::runtime_error("python3 failed: " + run.err);
  return run.out;
}

// LibreOffice's PDF of `document`, written beside it; its own profile under `work`. LibreOffice's
// very first start on a new machine has been seen to abort while it sets up ("Fatal exception:
// Signal 6") before it reads the document; such a run is started once more with a new profile.
inline std::filesystem::path libreoffice_pdf(const std::filesystem::path& document, const std::filesystem::path& work) {
  const std::filesystem::path profile = work / "lo-profile";
  const auto convert = [&] {
    return run_tool("/usr/bin/soffice",
                    {"-env:UserInstallation=file://" + profile.string(), "--headless", "--norestore",
                     "--convert-to", "pdf", "--outdir", document.parent_path().string(), document.string()},
                    work);
  };
  ToolRun run = convert();
  if (run.exit_code != 0 && run.err.find("Fatal exception") != std::string::npos) {
    std::filesystem::remove_all(profile);
    run = convert();
  }
  std::filesystem::path pdf = document;
  pdf.replace_extension(".pdf");
  if (run.exit_code != 0 || !std::filesystem::exists(pdf)) {
    throw std::runtime_error("LibreOffice could not convert " + document.string() + ": " + run.err + run.out);
  }
  return pdf;
}

inline std::string pdf_text(const std::filesystem::path& pdf) {
  ToolRun run = run_tool("/usr/bin/pdftotext", {"-enc", "UTF-8", pdf.string(), "-"});
  if (run.exit_code != 0) throw std::runtime_error("pdftotext failed: " + run.err);
  return run.out;
}

// The first page as a PNG in build/artifacts, for a person to look at.
inline void keep_first_page(const std::filesystem::path& pdf, const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(KAVRO_BUILD_FOLDER) / "artifacts";
  std::filesystem::create_directories(folder);
  run_tool("/usr/bin/pdftoppm", {"-png", "-singlefile", "-f", "1", "-l", "1", "-r", "70", pdf.string(),
                                 (folder / name).string()});
}

}  // namespace kavro::testing
