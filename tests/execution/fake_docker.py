#!/usr/bin/python3 -I
# A stand-in for the container engine's client. Each call appends one JSON line to calls.jsonl
# beside it (its arguments, its environment and its input) and answers as answers.json beside it
# says: "inspect" and "rm" print scripted output; "run" prints scripted output, waits forever
# ("hang"), or runs the entry point for real in a throw-away root ("real", with "root_script").
import json
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.realpath(__file__))
with open(os.path.join(here, "answers.json"), encoding="utf-8") as source:
    answers = json.load(source)
args = sys.argv[1:]
data = sys.stdin.buffer.read()
with open(os.path.join(here, "calls.jsonl"), "a", encoding="utf-8") as log:
    # The environment as the client was started with it (python3 may add to os.environ itself).
    with open("/proc/self/environ", "rb") as source:
        started = dict(item.decode("utf-8", "replace").split("=", 1) for item in source.read().split(b"\0") if item)
    log.write(json.dumps({"argv": args, "env": started, "stdin": data.decode("utf-8", "replace")}) + "\n")

if args[:2] == ["image", "inspect"]:
    answer = answers["inspect"]
elif args[:2] == ["container", "rm"]:
    answer = answers["rm"]
elif args[:1] == ["run"]:
    answer = answers["run"]
else:
    answer = {"stderr": "unknown command\n", "exit": 2}

mode = answer.get("mode", "scripted")
if mode == "hang":
    time.sleep(3600)
if mode == "real":
    entry = args.index("--entrypoint=python3")
    command = [answers["root_script"], "python3"] + args[entry + 2:]
    sys.exit(subprocess.run(command, input=data).returncode)
sys.stdout.write(answer.get("stdout", ""))
sys.stderr.write(answer.get("stderr", ""))
sys.exit(answer.get("exit", 0))
