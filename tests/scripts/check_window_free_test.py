#!/usr/bin/env python3
"""scripts/check_window_free on manifests of its own: a shell on WebKitGTK, a run step above it, and
core libraries below; one link at a time is planted. Programs are read with the real ldd, or with
a stand-in ldd on PATH that prints what a program linking GTK would load. The script runs in this
process, as a module, so that a case costs no interpreter's start."""
import contextlib
import importlib.machinery
import importlib.util
import io
import json
import os
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

CHECK = None  # the script under test, given on the command line, loaded once as a module


def load_check(path):
    loader = importlib.machinery.SourceFileLoader("check_window_free", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


class Result:
    """What a run of the check gave: its exit status and what it printed."""

    def __init__(self, arguments, env=None):
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err), \
                mock.patch.dict(os.environ, env or {}):
            self.returncode = CHECK.main([str(item) for item in arguments])
        self.stdout, self.stderr = out.getvalue(), err.getvalue()

GTK_LDD = """\tlinux-vdso.so.1 (0x00007ffd)
\tlibglib-2.0.so.0 => /lib/x86_64-linux-gnu/libglib-2.0.so.0 (0x00007f01)
\tlibgtk-3.so.0 => /lib/x86_64-linux-gnu/libgtk-3.so.0 (0x00007f02)
\tlibjavascriptcoregtk-4.1.so.0 => /lib/x86_64-linux-gnu/libjavascriptcoregtk-4.1.so.0 (0x00007f03)
\t/lib64/ld-linux-x86-64.so.2 (0x00007f04)
"""


class Fixture:
    """kavro_common, kavro_core (links kavro_common and GLib), kavro_shell (WebKitGTK) and
    kavro_run (the core and the shell), with the imported targets that they link."""

    def __init__(self, root):
        self.root = Path(root)
        self.depends = {
            "kavro_common": ["fmt::fmt"],
            "kavro_core": ["kavro_common", "PkgConfig::GLIB"],
            "kavro_shell": ["kavro_common", "PkgConfig::WEBKIT"],
            "kavro_run": ["kavro_core", "kavro_shell"],
            "kavro_shell_tests": ["kavro_shell"],
        }
        self.others = {
            "fmt::fmt": ["/usr/lib/x86_64-linux-gnu/libfmt.so.9"],
            "PkgConfig::GLIB": ["/usr/lib/x86_64-linux-gnu/libglib-2.0.so"],
            "PkgConfig::WEBKIT": ["/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so",
                                  "/usr/lib/x86_64-linux-gnu/libgtk-3.so"],
        }

    def manifest(self):
        kinds = {"kavro_shell_tests": "test"}
        data = {
            "source_dir": str(self.root), "src_dir": str(self.root / "src"), "binary_dir": str(self.root / "build"),
            "targets": [{"name": name, "kind": kinds.get(name, "library"), "folder": str(self.root / "src"),
                         "sources": [], "depends": depends, "include_dirs": []}
                        for name, depends in self.depends.items()],
            "others": [{"name": name, "links": links} for name, links in self.others.items()]}
        path = self.root / "kavro_targets.json"
        path.write_text(json.dumps(data), encoding="utf-8")
        return path

    def check(self, *arguments, env=None):
        return Result([self.manifest(), "--window", "kavro_shell", "--window", "kavro_run", *arguments], env)

    def stand_in_ldd(self, output):
        """A PATH whose ldd prints `output` for every program."""
        folder = self.root / "bin"
        folder.mkdir(exist_ok=True)
        (folder / "output").write_text(output, encoding="utf-8")
        ldd = folder / "ldd"
        ldd.write_text(f"#!/bin/sh\ncat '{folder / 'output'}'\n", encoding="utf-8")
        ldd.chmod(0o755)
        return {"PATH": f"{folder}:{os.environ['PATH']}"}


class CheckWindowFreeTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.tree = Fixture(folder.name)

    def test_window_layers_may_link_window_libraries_and_nothing_else_does(self):
        result = self.tree.check()
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_each_planted_link_is_named_with_the_chain_that_reaches_the_window(self):
        cases = [
            # (library, what it gets to link, other targets planted, the line printed)
            ("kavro_core", "kavro_shell", {},
             "kavro_core links a window library: kavro_core -> kavro_shell"),
            ("kavro_core", "PkgConfig::WEBKIT", {},
             "kavro_core links a window library: kavro_core -> PkgConfig::WEBKIT"),
            ("kavro_core", "PkgConfig::UI", {"PkgConfig::UI": ["/usr/lib/x86_64-linux-gnu/libgdk-3.so"]},
             "kavro_core links a window library: kavro_core -> PkgConfig::UI -> "
             "/usr/lib/x86_64-linux-gnu/libgdk-3.so"),
            ("kavro_core", "helper", {"helper": ["PkgConfig::VIEW"],
                                        "PkgConfig::VIEW": ["/usr/lib/libjavascriptcoregtk-4.1.so"]},
             "kavro_core links a window library: kavro_core -> helper -> PkgConfig::VIEW -> "
             "/usr/lib/libjavascriptcoregtk-4.1.so"),
            ("kavro_core", "/usr/lib/x86_64-linux-gnu/libgtk-3.so", {},
             "kavro_core links a window library: kavro_core -> /usr/lib/x86_64-linux-gnu/libgtk-3.so"),
            ("kavro_core", "-lwebkit2gtk-4.1", {},
             "kavro_core links a window library: kavro_core -> -lwebkit2gtk-4.1"),
        ]
        for library, link, others, line in cases:
            with self.subTest(link=link):
                tree = Fixture(self.tree.root)
                tree.depends[library].append(link)
                tree.others.update(others)
                result = tree.check()
                self.assertEqual((result.returncode, result.stdout), (1, line + "\n"))

    def test_a_library_above_the_core_that_reaches_the_window_through_the_core_is_named_with_it(self):
        self.tree.depends["kavro_common"].append("kavro_shell")
        self.tree.depends["kavro_agent"] = ["kavro_core"]
        result = self.tree.check()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(), [
            "kavro_agent links a window library: kavro_agent -> kavro_core -> kavro_common -> kavro_shell",
            "kavro_common links a window library: kavro_common -> kavro_shell",
            "kavro_core links a window library: kavro_core -> kavro_common -> kavro_shell",
        ])

    def test_a_library_folder_named_like_a_window_library_is_not_one(self):
        self.tree.others["PkgConfig::GLIB"] = ["/opt/gtk-build/lib/libglib-2.0.so"]
        result = self.tree.check()
        self.assertEqual((result.returncode, result.stdout), (0, ""))

    def test_a_program_that_loads_a_window_library_is_named_with_what_it_loads(self):
        program = self.tree.root / "kavro-host"
        program.write_bytes(b"")
        result = self.tree.check("--binary", str(program), env=self.tree.stand_in_ldd(GTK_LDD))
        self.assertEqual((result.returncode, result.stdout),
                         (1, f"{program} loads window libraries: libgtk-3.so.0, libjavascriptcoregtk-4.1.so.0\n"))

    def test_a_real_program_without_window_libraries_passes(self):
        result = self.tree.check("--binary", sys.executable)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_what_cannot_be_read_stops_the_check(self):
        missing = str(self.tree.root / "none")
        cases = [
            ("no program", ["--binary", missing], f"no program at {missing}"),
            ("unknown window target", ["--window", "kavro_windows"], "no target named kavro_windows"),
        ]
        for name, arguments, text in cases:
            with self.subTest(name):
                result = self.tree.check(*arguments)
                self.assertEqual(result.returncode, 2)
                self.assertIn(text, result.stderr)
        unreadable = Result([missing])
        self.assertEqual(unreadable.returncode, 2)
        self.assertIn("cannot read the manifest", unreadable.stderr)


if __name__ == "__main__":
    CHECK = load_check(sys.argv.pop(1))
    unittest.main()
