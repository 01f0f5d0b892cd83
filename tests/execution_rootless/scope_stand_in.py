#!/usr/bin/python3
# Stand-in for systemd-run and systemctl in the tests of the rootless sandbox's scope branch (no
# systemd user manager runs on the test machines). Bound over both programs in a private mount
# namespace; reads its answers from $HOME/scope-answers.json and appends each call to
# $HOME/scope-calls.jsonl.
#   systemd-run: records its arguments and runs the command after its options, as a scope would
#   (without any limit).
#   systemctl: "show" prints the next of "show" (a list of texts, "{scope}" standing for the scope
#   asked about; the last one repeats) with "show_exit"; "stop" exits with "stop_exit".
import json
import os
import sys

home = os.environ.get("HOME", "/nonexistent")
with open(os.path.join(home, "scope-calls.jsonl"), "a", encoding="utf-8") as calls:
    calls.write(json.dumps({"program": os.path.basename(sys.argv[0]), "argv": sys.argv[1:]}) + "\n")
try:
    with open(os.path.join(home, "scope-answers.json"), encoding="utf-8") as source:
        answers = json.load(source)
except OSError:
    answers = {}

if os.path.basename(sys.argv[0]) == "systemd-run":
    arguments = sys.argv[1:]
    index = 0
    while index < len(arguments) and not arguments[index].startswith("/"):
        index += 2 if arguments[index] == "-p" else 1
    os.execv(arguments[index], arguments[index:])

if "show" in sys.argv:
    shown = answers.get("show", ["LoadState=not-found\nActiveState=inactive\nControlGroup=\n"])
    count_file = os.path.join(home, "scope-show-count")
    try:
        with open(count_file, encoding="utf-8") as source:
            count = int(source.read())
    except (OSError, ValueError):
        count = 0
    with open(count_file, "w", encoding="utf-8") as out:
        out.write(str(count + 1))
    scope = next((argument for argument in sys.argv if argument.endswith(".scope")), "")
    sys.stdout.write(shown[min(count, len(shown) - 1)].replace("{scope}", scope))
    sys.exit(answers.get("show_exit", 0))
if "stop" in sys.argv:
    sys.exit(answers.get("stop_exit", 0))
sys.exit(0)
