# KAVRO text-statistics tool server: JSON-RPC 2.0 over standard streams, protocol revision
# 2025-11-25. Answers counts and the SHA-256 of the one snapshot file named by its argument.
import hashlib
import json
import os
import stat
import sys

VERSION = "2025-11-25"
LINE_LIMIT = 16384
FILE_LIMIT = 1048576
WORKSPACE = "/workspace"
TOOL = "kavro.text_stats"
selected = sys.argv[1]
ready = False
initialized = False


def reply(message_id, result=None, error=None):
    message = {"jsonrpc": "2.0", "id": message_id}
    if error is not None:
        message["error"] = {"code": error[0], "message": error[1]}
    else:
        message["result"] = result
    sys.stdout.buffer.write(json.dumps(message, separators=(",", ":"), ensure_ascii=False).encode("utf-8") + b"\n")
    sys.stdout.buffer.flush()


class Refused(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.error = (code, message)


def safe_path(path):
    if not isinstance(path, str) or path != selected or len(path.encode("utf-8")) > 128:
        raise Refused(-32602, "MCP_PATH_DENIED")
    parts = path.split("/")
    if (path.startswith("/") or "\\" in path or ":" in path
            or any(part in ("", ".", "..") or part.startswith(".") for part in parts)):
        raise Refused(-32602, "MCP_PATH_DENIED")
    return path


def read_source(path):
    try:
        full = os.path.join(WORKSPACE, path)
        real = os.path.realpath(full)
        if os.path.commonpath([real, WORKSPACE]) != WORKSPACE:
            raise OSError("outside")
        fd = os.open(full, os.O_RDONLY | os.O_NOFOLLOW)
        with os.fdopen(fd, "rb") as source:
            info = os.fstat(source.fileno())
            if not stat.S_ISREG(info.st_mode) or info.st_nlink != 1 or info.st_size > FILE_LIMIT:
                raise OSError("not one plain file")
            data = source.read(FILE_LIMIT + 1)
        if len(data) > FILE_LIMIT:
            raise OSError("too large")
        return data, data.decode("utf-8", errors="strict")
    except (OSError, UnicodeDecodeError, ValueError):
        raise Refused(-32602, "MCP_SOURCE_UNAVAILABLE")


def text_stats(params):
    if (not isinstance(params, dict) or set(params) != {"name", "arguments"} or params["name"] != TOOL
            or not isinstance(params["arguments"], dict) or set(params["arguments"]) != {"path"}):
        raise Refused(-32602, "Invalid tool arguments")
    path = safe_path(params["arguments"]["path"])
    data, text = read_source(path)
    lines = text.count("\n") + (1 if text and not text.endswith("\n") else 0)
    stats = {"path": path, "sha256": hashlib.sha256(data).hexdigest(), "bytes": len(data), "characters": len(text),
             "lines": lines, "words": len(text.split()), "server_pid": os.getpid(), "uid": os.getuid()}
    compact = json.dumps(stats, separators=(",", ":"), sort_keys=True, ensure_ascii=False)
    return {"content": [{"type": "text", "text": compact}], "structuredContent": stats, "isError": False}


def tool_list():
    return {"tools": [{
        "name": TOOL,
        "description": "Read counts and SHA256 for the selected snapshot file",
        "inputSchema": {"type": "object", "properties": {"path": {"type": "string", "enum": [selected]}},
                        "required": ["path"], "additionalProperties": False},
        "annotations": {"readOnlyHint": True, "destructiveHint": False, "idempotentHint": True,
                        "openWorldHint": False},
    }]}


def handle(message):
    global ready, initialized
    if not isinstance(message, dict) or message.get("jsonrpc") != "2.0" or not isinstance(message.get("method"), str):
        reply(None, error=(-32600, "Invalid request"))
        return
    method = message["method"]
    params = message.get("params", {})
    if "id" not in message:
        if method == "notifications/initialized":
            initialized = ready
        return
    message_id = message["id"]
    if method == "initialize":
        if ready or not isinstance(params, dict) or params.get("protocolVersion") != VERSION:
            reply(message_id, error=(-32602, "Unsupported initialization"))
            return
        ready = True
        reply(message_id, {"protocolVersion": VERSION, "capabilities": {"tools": {}},
                           "serverInfo": {"name": "kavro-text-stats", "version": "1.0.0"}})
        return
    if not ready or not initialized:
        reply(message_id, error=(-32002, "Initialization required"))
        return
    try:
        if method == "tools/list":
            reply(message_id, tool_list())
        elif method == "tools/call":
            reply(message_id, text_stats(params))
        elif method == "ping":
            reply(message_id, {})
        else:
            reply(message_id, error=(-32601, "Unknown method"))
    except Refused as refused:
        reply(message_id, error=refused.error)


def main():
    while True:
        line = sys.stdin.buffer.readline(LINE_LIMIT + 1)
        if not line:
            return 0
        if len(line) > LINE_LIMIT:
            reply(None, error=(-32600, "Message limit"))
            return 0
        try:
            message = json.loads(line.decode("utf-8"))
        except ValueError:
            reply(None, error=(-32700, "Invalid JSON"))
            continue
        handle(message)


sys.exit(main())
