#!/usr/bin/env python3
"""bench/compare.py over a build folder of stand-in benchmark binaries: which figures it pairs."""
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

COMPARE = None  # the script under test, given on the command line

# Each stand-in binary and the real times (ms) of its benchmarks. Both binaries hold a
# BM_LowerCaseFloor, each the floor of its own figures.
BINARIES = {
    "evidence": {"BM_SourceExcerpts": 4.1, "BM_LowerCaseFloor": 2.99},
    "gateway": {"BM_Classify": 49.6, "BM_ClassifyMessage": 49.6, "BM_LowerCaseFloor": 31.0},
}

# (figure, ratio printed): the router's figures against the gateway's own floor.
FIGURES = [
    ("router::classify with its JSON object", "1.6"),
    ("router decision alone", "1.6"),
]

# A stand-in for a Google Benchmark binary: writes its results where --benchmark_out says.
FAKE_BINARY = """#!{python}
import json, sys
times = json.loads({times!r})
out = next(a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--benchmark_out="))
benchmarks = [{{"name": name, "run_name": name, "run_type": "iteration", "real_time": ms,
                "cpu_time": ms, "time_unit": "ms", "iterations": 1}} for name, ms in times.items()]
open(out, "w").write(json.dumps({{"benchmarks": benchmarks}}))
"""


def printed_ratio(output: str, figure: str) -> str | None:
    for line in output.splitlines():
        if line.startswith(figure + " "):
            return line[len(figure):].split()[0]
    return None


class CompareTest(unittest.TestCase):
    def setUp(self):
        self.build = Path(self.enterContext(tempfile.TemporaryDirectory()))
        bench = self.build / "bench"
        bench.mkdir()
        for binary, times in BINARIES.items():
            path = bench / f"kavro_bench_{binary}"
            path.write_text(FAKE_BINARY.format(python=sys.executable, times=json.dumps(times)), encoding="utf-8")
            path.chmod(0o755)

    def run_compare(self, *arguments):
        result = subprocess.run([sys.executable, COMPARE, "--build", str(self.build), *arguments],
                                capture_output=True, text=True, env={**os.environ, "BUILD_DIR": ""})
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_a_figure_takes_its_floor_from_its_own_binary(self):
        for mode, arguments in [("every binary", ()), ("only the router", ("--only", "router"))]:
            output = self.run_compare(*arguments)
            for figure, ratio in FIGURES:
                with self.subTest(mode=mode, figure=figure):
                    self.assertEqual(printed_ratio(output, figure), ratio, output)

    def test_a_figure_of_a_binary_not_built_is_not_measured(self):
        output = self.run_compare("--only", "migration into an empty")
        self.assertIn("kavro_bench_migration: not built", output)
        self.assertEqual(printed_ratio(output, "migration into an empty storage"), "—", output)


if __name__ == "__main__":
    COMPARE = sys.argv.pop(1)
    unittest.main()
