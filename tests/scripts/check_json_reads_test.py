#!/usr/bin/env python3
"""scripts/check_json_reads on a src folder of its own: which planted reads it reports."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = None  # the script under test, given on the command line

# (file under src, its line, reported)
CASES = [
    ("gateway/answer.cpp", "  json value = json::parse(body, nullptr, false);", True),
    ("shell/bridge.cpp", "  auto value = nlohmann::ordered_json::parse (text);", True),
    ("media/probe.hpp", "inline auto read(std::string_view t) { return nlohmann::json::parse(t); }", True),
    ("records/json_text_reader.cpp", "  return nlohmann::json::parse(text);", False),
    ("local/inventory.cpp", "  if (nlohmann::json::sax_parse(text, &sax)) return {};", False),
    ("user_skills/list.cpp", "  json value = records::read_json_text_or_discarded(*text);", False),
    ("common/url/parse.cpp", "  auto url = common::url::parse(text);", False),
]


def run(src):
    return subprocess.run([sys.executable, CHECK, str(src)], capture_output=True, text=True)


class CheckJsonReadsTest(unittest.TestCase):
    def test_reports_each_read_outside_the_reader_with_its_place(self):
        with tempfile.TemporaryDirectory() as root:
            src = Path(root) / "src"
            for relative, line, _ in CASES:
                path = src / relative
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(f"// {relative}\n{line}\n", encoding="utf-8")
            result = run(src)
            self.assertEqual(result.returncode, 1, result.stderr)
            reported = sorted(line.split(":", 1)[0] for line in result.stdout.splitlines())
            self.assertEqual(reported, sorted(relative for relative, _, flagged in CASES if flagged))
            self.assertIn("gateway/answer.cpp:2: json value = json::parse(body, nullptr, false);", result.stdout)

    def test_a_tree_without_reads_outside_the_reader_passes(self):
        with tempfile.TemporaryDirectory() as root:
            src = Path(root) / "src"
            for relative, line, flagged in CASES:
                if not flagged:
                    path = src / relative
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_text(line + "\n", encoding="utf-8")
            result = run(src)
            self.assertEqual((result.returncode, result.stdout), (0, ""))

    def test_a_missing_folder_is_an_error(self):
        with tempfile.TemporaryDirectory() as root:
            self.assertEqual(run(Path(root) / "nothing").returncode, 2)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
