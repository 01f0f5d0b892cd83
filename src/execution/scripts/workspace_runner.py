# KAVRO workspace runner: the entry of every sandbox run. Reads one JSON request on standard
# input, recreates the snapshot under /workspace, runs the execution profile and reports what it
# observed as marker lines. Any refusal raises, so the interpreter exits 1 with a traceback.
import hashlib
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

WORKSPACE = "/workspace"
ENV = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": "/tmp", "PYTHONDONTWRITEBYTECODE": "1"}
COMMAND_LIMIT = 55
NODE_SUFFIXES = (".js", ".mjs", ".cjs")
MCP_VERSION = "2025-11-25"
MCP_REPLY_SECONDS = 3.0
MCP_BUFFER_LIMIT = 16384


def marker(word, payload=None, compact=False):
    if payload is None:
        line = word
    elif compact:
        line = word + " " + json.dumps(payload, separators=(",", ":"), sort_keys=True, ensure_ascii=False)
    else:
        line = word + " " + json.dumps(payload)
    print(line, flush=True)


def normal_path(path, refusal):
    if not isinstance(path, str) or path.startswith("/"):
        raise RuntimeError(refusal)
    parts = [part for part in path.split("/") if part not in ("", ".")]
    if not parts or any(part == ".." or part.startswith(".") for part in parts):
        raise RuntimeError(refusal)
    return "/".join(parts)


def write_snapshot(files):
    written = []
    for item in files:
        path = normal_path(item["path"], "unsafe snapshot path")
        data = item["text"].encode("utf-8")
        if hashlib.sha256(data).hexdigest() != item["sha256"]:
            raise RuntimeError("snapshot digest mismatch")
        full = os.path.join(WORKSPACE, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        fd = os.open(full, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
        with os.fdopen(fd, "wb") as out:
            out.write(data)
        written.append(path)
    return written


def snapshot_target(request, written, suffixes, refusal):
    try:
        path = normal_path(request.get("path", ""), refusal)
    except RuntimeError:
        raise RuntimeError(refusal)
    if path not in written or not path.endswith(suffixes):
        raise RuntimeError(refusal)
    return WORKSPACE + "/" + path


def is_node_test_file(path):
    parts = path.split("/")
    if not path.endswith(NODE_SUFFIXES) or "node_modules" in parts:
        return False
    if "test" in parts[:-1]:
        return True
    stem = parts[-1].rsplit(".", 1)[0]
    return (stem == "test" or stem.startswith(("test-", "test_", "test."))
            or stem.endswith(("-test", "_test", ".test")))


def dispatch_line(profile, argv=None):
    payload = {"profile": profile, "uid": os.getuid(), "cwd": os.getcwd()}
    if argv is not None:
        payload["argv"] = argv
    marker("KAVRO_ISOLATED_DISPATCH", payload)


def run_command(argv):
    child = subprocess.Popen(argv, cwd=WORKSPACE, env=ENV, start_new_session=True)
    try:
        return child.wait(timeout=COMMAND_LIMIT)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except OSError:
            pass
        child.wait()
        print("KAVRO_ISOLATED_TIMEOUT", file=sys.stderr, flush=True)
        return 124


def import_path_prelude(extra_path):
    paths = ([extra_path] if extra_path else []) + [WORKSPACE]
    return "import sys\nsys.path[:0] = " + repr(paths) + "\n"


UNITTEST_PROGRAM = """
import json, unittest
program = unittest.main(module=None, argv=["python -m unittest", "discover", "-s", "/workspace"], exit=False)
result = program.result
status = 0 if result.wasSuccessful() else 1
print("KAVRO_UNITTEST_OBSERVED " + json.dumps({"tests_run": result.testsRun, "failures": len(result.failures),
      "errors": len(result.errors), "exit_code": status}), flush=True)
sys.exit(status)
"""

PYTEST_PROGRAM = """
import json, os, sys
os.environ["PYTEST_DISABLE_PLUGIN_AUTOLOAD"] = "1"
sys.path[:0] = ["/opt/pytest", "/workspace", "/build/site-packages"]
import pytest

class Observed:
    collected = 0
    passed = 0
    failures = 0

    def pytest_sessionfinish(self, session):
        self.collected = session.testscollected

    def pytest_runtest_logreport(self, report):
        if report.when == "call" and report.passed:
            self.passed += 1
        if report.failed:
            self.failures += 1

observed = Observed()
status = int(pytest.main(["-q", "-p", "no:cacheprovider", "--confcutdir=/workspace", "/workspace"], plugins=[observed]))
print("KAVRO_PYTEST_OBSERVED " + json.dumps({"collected": observed.collected, "passed": observed.passed,
      "failures": observed.failures, "exit_code": status}), flush=True)
sys.exit(status)
"""

SCRIPT_PROGRAM = """
import runpy
sys.argv = [sys.argv[1]]
runpy.run_path(sys.argv[0], run_name="__main__")
"""

# A test reporter beside the TAP one: it counts node's own test events (suites left out, as in
# node's summary) and writes the counts to its destination once the run ends.
NODE_COUNT_REPORTER = """
export default async function* count(source) {
  let tests = 0, pass = 0, fail = 0;
  for await (const event of source) {
    if (event.type !== 'test:pass' && event.type !== 'test:fail') continue;
    if (event.data.details && event.data.details.type === 'suite') continue;
    tests += 1;
    if (event.type === 'test:pass') pass += 1; else fail += 1;
  }
  yield JSON.stringify({tests, pass, fail}) + '\\n';
}
"""


def run_node_test(request, written):
    if request.get("path"):
        files = [snapshot_target(request, written, NODE_SUFFIXES, "test file outside snapshot")]
    else:
        files = sorted(WORKSPACE + "/" + path for path in written if is_node_test_file(path))
    private = tempfile.mkdtemp(prefix="kavro-node-", dir="/tmp")
    reporter = os.path.join(private, "count.mjs")
    counts = os.path.join(private, "count.json")
    with open(reporter, "w", encoding="utf-8") as out:
        out.write(NODE_COUNT_REPORTER)
    argv = ["node", "--test", "--test-reporter=tap", "--test-reporter-destination=stdout",
            "--test-reporter=" + reporter, "--test-reporter-destination=" + counts] + files
    dispatch_line("node_test", argv)
    status = run_command(argv)
    try:
        with open(counts, encoding="utf-8") as source:
            lines = source.read().splitlines()
        observed = json.loads(lines[0]) if len(lines) == 1 else None
    except (OSError, ValueError):
        observed = None
    if isinstance(observed, dict):
        marker("KAVRO_NODE_TEST_OBSERVED", {"tests": observed.get("tests"), "pass": observed.get("pass"),
                                            "fail": observed.get("fail"), "exit_code": status})
    return status


class McpFailure(RuntimeError):
    pass


def mcp_exchange(server, selected):
    entries = []
    buffered = b""
    poller = select.poll()
    poller.register(server.stdout, select.POLLIN)

    def send(message, request=True):
        nonlocal buffered
        server.stdin.write(json.dumps(message, separators=(",", ":"), sort_keys=True, ensure_ascii=False).encode("utf-8") + b"\n")
        server.stdin.flush()
        if not request:
            entries.append({"sent": message})
            return None
        deadline = time.monotonic() + MCP_REPLY_SECONDS
        while b"\n" not in buffered:
            left = deadline - time.monotonic()
            if left <= 0:
                raise McpFailure("MCP_REQUEST_TIMEOUT")
            if not poller.poll(min(left, 0.2) * 1000):
                continue
            chunk = os.read(server.stdout.fileno(), 4096)
            if not chunk:
                raise McpFailure("MCP_SERVER_EOF")
            buffered += chunk
            if len(buffered) > MCP_BUFFER_LIMIT:
                raise McpFailure("MCP_RESPONSE_LIMIT")
        line, buffered = buffered.split(b"\n", 1)
        try:
            reply = json.loads(line.decode("utf-8"))
        except ValueError:
            raise McpFailure("MCP_RESPONSE_ID_OR_ENVELOPE_INVALID")
        if (not isinstance(reply, dict) or reply.get("jsonrpc") != "2.0" or reply.get("id") != message["id"]
                or type(reply.get("id")) is not int or (("result" in reply) == ("error" in reply))):
            raise McpFailure("MCP_RESPONSE_ID_OR_ENVELOPE_INVALID")
        entries.append({"sent": message, "received": reply})
        return reply

    initialized = send({"jsonrpc": "2.0", "id": 1, "method": "initialize",
                        "params": {"protocolVersion": MCP_VERSION, "capabilities": {},
                                   "clientInfo": {"name": "kavro-isolated-client", "version": "1.0.0"}}})
    result = initialized.get("result")
    if (not isinstance(result, dict) or result.get("protocolVersion") != MCP_VERSION
            or not isinstance(result.get("capabilities"), dict) or "tools" not in result["capabilities"]):
        raise McpFailure("MCP_NEGOTIATION_FAILED")
    send({"jsonrpc": "2.0", "method": "notifications/initialized"}, request=False)
    listed = send({"jsonrpc": "2.0", "id": 2, "method": "tools/list", "params": {}})
    tools = (listed.get("result") or {}).get("tools") if isinstance(listed.get("result"), dict) else None
    if not isinstance(tools, list) or len(tools) != 1 or not isinstance(tools[0], dict) or tools[0].get("name") != "kavro.text_stats":
        raise McpFailure("MCP_DISCOVERY_MISMATCH")
    called = send({"jsonrpc": "2.0", "id": 3, "method": "tools/call",
                   "params": {"name": "kavro.text_stats", "arguments": {"path": selected["path"]}}})
    result = called.get("result")
    stats = result.get("structuredContent") if isinstance(result, dict) else None
    if (not isinstance(result, dict) or result.get("isError") is not False or not isinstance(stats, dict)
            or stats.get("sha256") != selected["sha256"] or stats.get("server_pid") != server.pid
            or stats.get("uid") != os.getuid()):
        raise McpFailure("MCP_RESULT_NOT_BOUND_TO_SOURCE")
    unsupported = send({"jsonrpc": "2.0", "id": 4, "method": "kavro.unsupported", "params": {}})
    outside = send({"jsonrpc": "2.0", "id": 5, "method": "tools/call",
                    "params": {"name": "kavro.text_stats", "arguments": {"path": "../outside.txt"}}})
    if ((unsupported.get("error") or {}).get("code") != -32601
            or (outside.get("error") or {}).get("code") != -32602):
        raise McpFailure("MCP_NEGATIVE_CONTRACT_FAILED")

    server.stdin.close()
    try:
        exit_code = server.wait(timeout=MCP_REPLY_SECONDS)
    except subprocess.TimeoutExpired:
        raise McpFailure("MCP_UNEXPECTED_SERVER_OUTPUT_OR_EXIT")
    rest = server.stdout.read()
    errors = server.stderr.read(4097)
    if exit_code != 0 or buffered or rest or errors:
        raise McpFailure("MCP_UNEXPECTED_SERVER_OUTPUT_OR_EXIT")
    wire = json.dumps(entries, separators=(",", ":"), sort_keys=True, ensure_ascii=False).encode("utf-8")
    return {"protocol_version": MCP_VERSION, "transport": "stdio", "client_pid": os.getpid(),
            "server_pid": server.pid, "server_exit_code": exit_code, "request_count": 5, "response_count": 5,
            "notification_count": 1, "wire": entries, "transcript_sha256": hashlib.sha256(wire).hexdigest()}


def mcp_path(path):
    if (not isinstance(path, str) or path.startswith("/") or ".." in path.split("/")
            or os.path.normpath(path) != path or len(path.encode("utf-8")) > 128):
        raise RuntimeError("MCP_PATH_DENIED")
    return path


def run_mcp(request):
    path = mcp_path(request.get("path"))
    selected = next((item for item in request["files"] if item["path"] == path), None)
    if selected is None:
        raise RuntimeError("MCP_SOURCE_NOT_IN_VALIDATED_SNAPSHOT")
    server_text = request["mcp_server"]
    digest = hashlib.sha256(server_text.encode("utf-8")).hexdigest()
    if digest != request["mcp_server_sha256"]:
        raise RuntimeError("MCP_SERVER_DIGEST_MISMATCH")
    dispatch_line("mcp_text_stats")
    server = subprocess.Popen(["python3", "-I", "-c", server_text, path], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=WORKSPACE, env=ENV)
    try:
        receipt = mcp_exchange(server, selected)
    finally:
        if server.poll() is None:
            server.terminate()
            try:
                server.wait(timeout=1)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait(timeout=1)
    receipt["server_code_sha256"] = digest
    marker("KAVRO_MCP_OBSERVED", receipt, compact=True)
    return 0


CARGO_LIMIT = 120
CARGO_SUMMARY_PREFIXES = ("test result:", "     Running", "   Doc-tests", "failures:", "---- ", "thread ",
                          "  left:", " right:", "assertion")


def run_cargo_test():
    # The project's Rust tests, built offline for this machine by the distribution's cargo, with
    # the verified dependencies vendored under /build; only /build allows execution.
    if not os.path.isfile(WORKSPACE + "/Cargo.toml"):
        raise RuntimeError("CARGO_MANIFEST_NOT_IN_SNAPSHOT")
    argv = ["/usr/bin/cargo", "test", "--offline", "--no-fail-fast", "--manifest-path", WORKSPACE + "/Cargo.toml",
            "--color", "never"]
    os.makedirs("/build/tmp", mode=0o700, exist_ok=True)
    os.makedirs("/build/cargo-home", mode=0o700, exist_ok=True)
    env = {"PATH": "/usr/bin:/bin", "HOME": "/tmp", "CARGO_HOME": "/build/cargo-home",
           "CARGO_TARGET_DIR": "/build/target", "CARGO_BUILD_JOBS": "1", "CARGO_INCREMENTAL": "0",
           "CARGO_NET_OFFLINE": "true", "CARGO_TERM_COLOR": "never", "RUST_TEST_THREADS": "1",
           "RUST_BACKTRACE": "0", "RUSTFLAGS": "-C codegen-units=1", "RUSTDOCFLAGS": "-C codegen-units=1",
           "TMPDIR": "/build/tmp"}
    dispatch_line("cargo_test", argv)
    child = subprocess.Popen(argv, cwd=WORKSPACE, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             start_new_session=True)
    try:
        out, err = child.communicate(timeout=CARGO_LIMIT)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except OSError:
            pass
        child.communicate()
        print("KAVRO_TIMEOUT", flush=True)
        return 124
    out = out.decode("utf-8", "replace")
    err = err.decode("utf-8", "replace")
    counts = {"passed": 0, "failed": 0, "ignored": 0}
    suites = 0
    failing = []
    for line in out.splitlines():
        text = line.strip()
        if text.startswith("test result:"):
            suites += 1
            for piece in text.split(":", 1)[1].replace(".", ";").split(";"):
                words = piece.split()
                if len(words) == 2 and words[0].isdigit() and words[1] in counts:
                    counts[words[1]] += int(words[0])
        elif text.startswith("test ") and text.endswith("... FAILED"):
            failing.append(text[len("test "):-len("... FAILED")].strip()[:120])
    marker("KAVRO_CARGO_OBSERVED", {"passed": counts["passed"], "failed": counts["failed"],
                                    "ignored": counts["ignored"], "suites": suites, "exit_code": child.returncode,
                                    "failing": failing[:15]})
    summary = "\n".join(line for line in out.splitlines() if line.startswith(CARGO_SUMMARY_PREFIXES))
    print(summary[-1500:], flush=True)
    print(err[-1800:], file=sys.stderr, flush=True)
    return child.returncode


def install_dependencies(request):
    code = request.pop("deps_code")
    namespace = {}
    exec(code, namespace)
    receipt = namespace["install_dependencies"](request)
    marker("KAVRO_DEPENDENCIES_INSTALLED", receipt)
    return "/build/site-packages" if isinstance(receipt, dict) and receipt.get("ecosystem") == "pip" else None


def main():
    request = json.loads(sys.stdin.buffer.read().decode("utf-8"))
    written = write_snapshot(request["files"])
    extra_path = install_dependencies(request) if request.get("deps") else None
    profile = request.get("profile")
    if profile == "mcp_text_stats":
        return run_mcp(request)
    if profile == "python_test":
        argv = ["python3", "-I", "-c", import_path_prelude(extra_path) + UNITTEST_PROGRAM]
    elif profile == "python_pytest":
        argv = ["python3", "-I", "-c", "import sys\n" + PYTEST_PROGRAM]
    elif profile == "node_test":
        return run_node_test(request, written)
    elif profile == "cargo_test":
        return run_cargo_test()
    elif profile == "node_script":
        argv = ["node", snapshot_target(request, written, NODE_SUFFIXES, "script outside snapshot")]
    elif profile == "python_script":
        script = snapshot_target(request, written, (".py",), "script outside snapshot")
        if extra_path:
            argv = ["python3", "-I", "-c", import_path_prelude(extra_path) + SCRIPT_PROGRAM, script]
        else:
            argv = ["python3", "-I", script]
    else:
        raise RuntimeError("unknown profile")
    dispatch_line(profile, argv)
    return run_command(argv)


if __name__ == "__main__":
    sys.exit(main())
