#!/usr/bin/env python3
"""scripts/check_includes on a tree of its own: two small libraries, one of them with a nested
library below its folder, and a test; one include at a time is planted or declared."""
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = None  # the script under test, given on the command line


class Fixture:
    """src/alpha (kavro_alpha), src/alpha/inner (kavro_inner), src/beta (kavro_beta), tests/beta."""

    def __init__(self, root):
        self.root = Path(root)
        self.write("src/alpha/alpha.hpp", "#pragma once\nint alpha();\n")
        self.write("src/alpha/inner/inner.hpp", "#pragma once\nint inner();\n")
        self.write("src/beta/beta.hpp", "#pragma once\n#include <string>\nint beta();\n")
        self.write("src/beta/beta.cpp", '#include "beta/beta.hpp"\n\nint beta() { return 1; }\n')
        self.write("tests/beta/beta_fixture.hpp", '#pragma once\n#include "beta/beta.hpp"\n')
        self.write("tests/beta/beta_test.cpp", '#include "beta_fixture.hpp"\n#include "gtest/gtest.h"\n')
        self.depends = {"kavro_alpha": [], "kavro_inner": [], "kavro_beta": [], "kavro_beta_tests": ["kavro_beta"]}

    def write(self, relative, text):
        path = self.root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")

    def manifest(self):
        def target(name, kind, folder, sources, include_dirs=()):
            return {"name": name, "kind": kind, "folder": str(self.root / folder),
                    "sources": [str(self.root / folder / s) for s in sources],
                    "depends": self.depends[name], "include_dirs": [str(self.root / d) for d in include_dirs]}

        data = {
            "source_dir": str(self.root), "src_dir": str(self.root / "src"), "binary_dir": str(self.root / "build"),
            "targets": [
                target("kavro_alpha", "library", "src/alpha", []),
                target("kavro_inner", "library", "src/alpha/inner", []),
                target("kavro_beta", "library", "src/beta", ["beta.cpp"]),
                target("kavro_beta_tests", "test", "tests/beta", ["beta_test.cpp"], ["tests"]),
            ]}
        path = self.root / "build" / "kavro_targets.json"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(json.dumps(data), encoding="utf-8")
        return path

    def check(self):
        return subprocess.run([sys.executable, CHECK, str(self.manifest())], capture_output=True, text=True)


class CheckIncludesTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.tree = Fixture(folder.name)

    def test_a_clean_tree_passes_silently(self):
        result = self.tree.check()
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_an_undeclared_header_is_named_with_its_file_and_line(self):
        self.tree.write("src/beta/beta.cpp", '#include "beta/beta.hpp"\n#include "alpha/alpha.hpp"\n')
        result = self.tree.check()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout,
                         'src/beta/beta.cpp:2: includes "alpha/alpha.hpp" of kavro_alpha, which kavro_beta does not declare\n')

        self.tree.depends["kavro_beta"] = ["kavro_alpha"]
        result = self.tree.check()
        self.assertEqual((result.returncode, result.stdout), (0, ""))

    def test_a_header_of_a_library_counts_as_its_library(self):
        self.tree.write("src/beta/beta.hpp", '#pragma once\n\n#include "alpha/alpha.hpp"\n')
        result = self.tree.check()
        self.assertEqual(result.returncode, 1)
        self.assertIn('src/beta/beta.hpp:3: includes "alpha/alpha.hpp" of kavro_alpha, which kavro_beta', result.stdout)

    def test_the_longest_folder_owns_a_header(self):
        # The folder of kavro_alpha holds kavro_inner's folder: declaring kavro_alpha is not enough.
        self.tree.write("src/beta/beta.cpp", '#include "alpha/inner/inner.hpp"\n')
        self.tree.depends["kavro_beta"] = ["kavro_alpha"]
        result = self.tree.check()
        self.assertEqual(result.returncode, 1)
        self.assertIn('includes "alpha/inner/inner.hpp" of kavro_inner, which kavro_beta does not declare',
                      result.stdout)

    def test_a_test_reaches_libraries_through_what_it_links(self):
        self.tree.write("tests/beta/beta_fixture.hpp", '#pragma once\n#include "alpha/alpha.hpp"\n')
        result = self.tree.check()
        self.assertEqual(result.returncode, 1)
        self.assertIn('tests/beta/beta_fixture.hpp:2: includes "alpha/alpha.hpp" of kavro_alpha, '
                      'which kavro_beta_tests does not declare', result.stdout)

        self.tree.depends["kavro_beta"] = ["kavro_alpha"]
        result = self.tree.check()
        self.assertEqual((result.returncode, result.stdout), (0, ""))

    def test_libraries_that_depend_on_each_other_are_refused(self):
        self.tree.depends["kavro_alpha"] = ["kavro_beta"]
        self.tree.depends["kavro_beta"] = ["kavro_alpha"]
        result = self.tree.check()
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stdout, r"libraries that depend on each other: kavro_(alpha|beta) -> kavro_")

    def test_an_unreadable_manifest_is_refused(self):
        path = self.tree.root / "broken.json"
        path.write_text("{", encoding="utf-8")
        result = subprocess.run([sys.executable, CHECK, str(path)], capture_output=True, text=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn("cannot read the manifest", result.stderr)


if __name__ == "__main__":
    if len(sys.argv) != 2 or not Path(sys.argv[1]).is_file():
        print("usage: check_includes_test.py PATH_OF_CHECK_INCLUDES", file=sys.stderr)
        sys.exit(2)
    CHECK = sys.argv.pop(1)
    unittest.main()
