# KAVRO rootless launcher: checks the caller and the request, prepares the toolchains and the
# dependency cache the profile needs, creates the stage folder and starts the confinement
# bootstrap under bubblewrap (inside a systemd user scope when the user has a manager), then
# pumps its output under a time and size limit and prints one receipt line. Argument: the unit
# name; standard input: the run request. Follows the common part and the plan script; the
# bootstrap's text is the constant BOOTSTRAP.
import hashlib
import selectors
import subprocess
import threading
import time

REQUEST_LIMIT = 12000000
STREAM_LIMIT = 4096
RECEIPT_WORD = "KAVRO_ROOTLESS_OBSERVED "
NODE_BINARY = "/usr/bin/node"
PYTEST_FOLDER = "/usr/lib/python3/dist-packages"
LIBRARY_FOLDER = "/lib/x86_64-linux-gnu"
PYTHON = "/usr/bin/python3"
BWRAP = "/usr/bin/bwrap"
SYSTEMD_RUN = "/usr/bin/systemd-run"
SYSTEMCTL = "/usr/bin/systemctl"
PROFILE_SECONDS = {"cargo_test": 150}
DEFAULT_SECONDS = 70
LOCKFILES = {"pip": "requirements.txt", "npm": "package-lock.json", "cargo": "Cargo.lock"}
# The distribution's Rust toolchain and the C compiler that links for it, bound read-only at the
# same places inside (each source resolved and checked first).
RUST_BINDS = ("/usr/bin/cargo", "/usr/bin/rustc", "/usr/bin/rustdoc", "/usr/bin/cc", "/usr/bin/as", "/usr/bin/ld",
              "/usr/lib/gcc", "/usr/lib/rustlib", "/usr/lib/x86_64-linux-gnu")


def trusted_root_file(path):
    info = os.lstat(path)
    return info.st_uid == 0 and not info.st_mode & 0o022


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as source:
        for chunk in iter(lambda: source.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def tool_version(argv):
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=10,
                          env={"PATH": "/usr/bin:/bin"})
    words = done.stdout.decode("utf-8", "replace").split()
    if done.returncode != 0 or not words:
        raise RuntimeError("toolchain version unavailable: " + argv[0])
    return words[1 if len(words) > 1 else 0].lstrip("v")


def check_node(request):
    if not path_is_safe(NODE_BINARY):
        raise RuntimeError("BLOCKED_UNSAFE_KAVRO_NODE_PATH")
    info = os.lstat(NODE_BINARY)
    if not stat.S_ISREG(info.st_mode) or info.st_nlink != 1 or info.st_uid != 0:
        raise RuntimeError("BLOCKED_KAVRO_NODE_IDENTITY")
    request["node_source"] = NODE_BINARY
    request["node_sha256"] = file_sha256(NODE_BINARY)
    request["node_version"] = tool_version([NODE_BINARY, "--version"])


def check_rust(request):
    binds = []
    for path in RUST_BINDS:
        source = os.path.realpath(path)
        if not os.path.exists(source) or not path_is_safe(source) or not trusted_root_file(source):
            raise RuntimeError("BLOCKED_UNSAFE_KAVRO_RUST_PATH")
        binds.append([source, path])
    request["rust_source"] = binds
    request["rust_version"] = {"version": tool_version(["/usr/bin/rustc", "--version"]),
                               "cargo": tool_version(["/usr/bin/cargo", "--version"]),
                               "target": "x86_64-unknown-linux-gnu", "linker": "cc", "host_link": "NOT_AVAILABLE"}


def check_pytest(request):
    if not path_is_safe(PYTEST_FOLDER) or not trusted_root_file(PYTEST_FOLDER):
        raise RuntimeError("BLOCKED_UNSAFE_PYTEST_PATH")
    versions = [name[len("pytest-"):-len(".dist-info")] for name in os.listdir(PYTEST_FOLDER)
                if name.startswith("pytest-") and name.endswith(".dist-info")]
    if len(versions) != 1 or not path_is_safe(os.path.join(PYTEST_FOLDER, "pytest")):
        raise RuntimeError("BLOCKED_UNSAFE_PYTEST_PATH")
    request["pytest_source"] = PYTEST_FOLDER
    request["pytest_version"] = versions[0]


def check_dependencies(request):
    deps = request.get("deps")
    if not deps:
        request["deps"] = None
        return
    ecosystem = deps.get("ecosystem")
    if LOCKFILES.get(ecosystem) != deps.get("lock_path"):
        raise RuntimeError("DEPENDENCY_CACHE_NAME_INVALID")
    lock = next((item for item in request["files"] if item.get("path") == deps["lock_path"]), None)
    if lock is None or not dependency_plan(ecosystem, lock["text"]):
        request["deps"] = None
        request["deps_code"] = None
        return
    name = deps.get("cache")
    if not isinstance(name, str) or not CACHE_NAME_PATTERN.fullmatch(name) or name != ecosystem + "-" + deps.get("lock_sha256", ""):
        raise RuntimeError("DEPENDENCY_CACHE_NAME_INVALID")
    folder = os.path.join(kavro_share(), "deps", name)
    if not os.path.lexists(folder):
        raise RuntimeError("DEPENDENCIES_NOT_FETCHED: run dependency_fetch for " + deps["lock_path"])
    if not path_is_safe(folder):
        raise RuntimeError("BLOCKED_UNSAFE_DEPENDENCY_CACHE_PATH")
    request["deps_source"] = folder


def trusted_host_paths():
    python = os.path.realpath(PYTHON)
    version = os.path.basename(python)
    paths = {"python": python, "library": "/usr/lib/" + version, "system": os.path.realpath(LIBRARY_FOLDER)}
    for path in paths.values():
        if not version.startswith("python3.") or not os.path.exists(path) or not trusted_root_file(os.path.realpath(path)):
            raise RuntimeError("trusted host system path permissions required")
    return paths, version


def sandbox_arguments(request, paths, version, unit, home, info_fd):
    python_binary = "/usr/bin/" + version
    argv = [BWRAP, "--unshare-user", "--uid", "1000", "--gid", "1000", "--unshare-pid", "--unshare-net",
            "--unshare-ipc", "--unshare-uts", "--as-pid-1", "--die-with-parent", "--new-session",
            "--cap-add", "CAP_SYS_ADMIN", "--cap-add", "CAP_SETPCAP", "--clearenv",
            "--setenv", "PATH", "/usr/bin:/bin", "--setenv", "HOME", "/tmp", "--setenv", "PYTHONDONTWRITEBYTECODE", "1",
            "--size", "268435456", "--tmpfs", "/",
            "--ro-bind", paths["python"], python_binary, "--symlink", version, "/usr/bin/python3",
            "--ro-bind", paths["library"], "/usr/lib/" + version,
            "--ro-bind", paths["system"], LIBRARY_FOLDER,
            "--symlink", LIBRARY_FOLDER + "/ld-linux-x86-64.so.2", "/lib64/ld-linux-x86-64.so.2",
            "--dev-bind", "/dev/null", "/dev/null",
            "--size", "67108864", "--perms", "0700", "--tmpfs", "/workspace",
            "--size", "33554432", "--perms", "0700", "--tmpfs", "/tmp"]
    if request.get("profile") == "cargo_test" or request.get("deps"):
        argv += ["--size", "167772160", "--perms", "0700", "--tmpfs", "/build"]
    if request.get("deps"):
        argv += ["--ro-bind", request["deps_source"], "/deps"]
    if request.get("node_source"):
        argv += ["--ro-bind", request["node_source"], "/usr/bin/node"]
    for source, target in request.get("rust_source") or []:
        argv += ["--ro-bind", source, target]
    if request.get("pytest_source"):
        argv += ["--ro-bind", request["pytest_source"], "/opt/pytest"]
    if request.get("limits_kind") == "cgroup":
        argv += ["--ro-bind", "/sys/fs/cgroup", "/sys/fs/cgroup"]
    argv += ["--proc", "/proc", "--remount-ro", "/", "--chdir", "/workspace", "--info-fd", str(info_fd),
             "/usr/bin/python3", "-I", "-c", BOOTSTRAP, unit, home]
    argv += [os.readlink("/proc/self/ns/" + kind) for kind in ("net", "ipc", "uts")]
    if request.get("limits_kind") == "cgroup":
        argv = [SYSTEMD_RUN, "--user", "--scope", "--collect", "--quiet", "--unit=" + unit,
                "-p", "MemoryMax=512M", "-p", "MemorySwapMax=0", "-p", "TasksMax=64", "-p", "CPUQuota=100%"] + argv
    return argv


def stop_scope(unit):
    if not user_manager_present():
        return
    try:
        subprocess.run([SYSTEMCTL, "--user", "stop", unit + ".scope"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=5, env=manager_environment())
    except (OSError, subprocess.TimeoutExpired):
        pass


def manager_environment():
    return {"PATH": "/usr/bin:/bin", "HOME": sandbox_home(), "XDG_RUNTIME_DIR": "/run/user/1000",
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=/run/user/1000/bus"}


def feed(pipe, data):
    try:
        pipe.write(data)
        pipe.close()
    except (OSError, ValueError):
        pass


def pump(child, info_read, stage, limit):
    buffers = {child.stdout: b"", child.stderr: b""}
    info = b""
    selector = selectors.DefaultSelector()
    for pipe in buffers:
        os.set_blocking(pipe.fileno(), False)
        selector.register(pipe, selectors.EVENT_READ)
    os.set_blocking(info_read, False)
    selector.register(info_read, selectors.EVENT_READ)
    open_pipes = 2
    started = time.monotonic()
    while open_pipes:
        if time.monotonic() - started > limit:
            return None, "ROOTLESS_WORKLOAD_TIMEOUT"
        for key, _ in selector.select(0.1):
            if key.fileobj is info_read:
                chunk = os.read(info_read, 4097)
                info += chunk
                if not chunk or len(info) > 4096:
                    selector.unregister(info_read)
                    continue
                try:
                    record = json.loads(info.decode("utf-8"))
                except ValueError:
                    continue
                write_private(os.path.join(stage, "sandbox.json"), json.dumps(record).encode("utf-8"))
                selector.unregister(info_read)
                continue
            chunk = os.read(key.fileobj.fileno(), STREAM_LIMIT + 1)
            if not chunk:
                selector.unregister(key.fileobj)
                open_pipes -= 1
                continue
            buffers[key.fileobj] += chunk
            if len(buffers[key.fileobj]) > STREAM_LIMIT:
                return None, "ROOTLESS_WORKLOAD_OUTPUT_LIMIT"
    return buffers, None


def write_private(path, data):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
    with os.fdopen(fd, "wb") as out:
        out.write(data)


def start_time(pid):
    with open("/proc/%d/stat" % pid, encoding="utf-8") as source:
        return source.read().rsplit(")", 1)[1].split()[19]


def main():
    unit = sys.argv[1] if len(sys.argv) > 1 else ""
    if not UNIT_PATTERN.fullmatch(unit):
        raise ValueError("invalid unit")
    if os.getuid() != SANDBOX_UID:
        raise RuntimeError("eligible Linux user UID1000 required")
    data = sys.stdin.buffer.read(REQUEST_LIMIT + 1)
    if len(data) > REQUEST_LIMIT:
        raise ValueError("snapshot transport limit")
    request = json.loads(data.decode("utf-8"))
    profile = request.get("profile")
    if profile in ("node_test", "node_script"):
        check_node(request)
    check_dependencies(request)
    if profile == "cargo_test":
        check_rust(request)
    if profile == "python_pytest":
        check_pytest(request)
    home = sandbox_home()
    request["limits_kind"] = "cgroup" if user_manager_present() else "rlimit"
    paths, version = trusted_host_paths()
    payload = json.dumps(request).encode("utf-8")
    if os.getpgid(0) != os.getpid():
        os.setpgid(0, 0)
    stage = stage_folder(unit)
    prepare_private_folder(os.path.dirname(stage), "stage identity mismatch")
    os.mkdir(stage, 0o700)
    pid = os.getpid()
    write_private(os.path.join(stage, "owner.json"),
                  json.dumps({"pid": pid, "start": start_time(pid), "pgid": os.getpgid(0)}).encode("utf-8"))
    info_read, info_write = os.pipe()
    argv = sandbox_arguments(request, paths, version, unit, home, info_write)
    environment = manager_environment() if request["limits_kind"] == "cgroup" else {"PATH": "/usr/bin:/bin", "HOME": home}
    child = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=environment, pass_fds=(info_write,))
    os.close(info_write)
    threading.Thread(target=feed, args=(child.stdin, payload), daemon=True).start()
    buffers, failure = pump(child, info_read, stage, PROFILE_SECONDS.get(profile, DEFAULT_SECONDS))
    if failure:
        stop_scope(unit)
        child.kill()
        try:
            child.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        raise RuntimeError(failure)
    exit_code = child.wait(timeout=5)
    stdout = buffers[child.stdout].decode("utf-8", "replace")
    stderr = buffers[child.stderr].decode("utf-8", "replace")
    kept = []
    observed = None
    for line in stdout.split("\n"):
        if line.startswith(RECEIPT_WORD):
            if observed is not None:
                raise RuntimeError("duplicate confinement receipt from untrusted workload")
            observed = json.loads(line[len(RECEIPT_WORD):])
        else:
            kept.append(line)
    if observed is None:
        raise RuntimeError("confinement receipt missing: " + stderr[:2000])
    emit({"exit_code": exit_code, "stdout": "\n".join(kept), "stderr": stderr, "observed": observed})


if __name__ == "__main__":
    run_refusing_in_words(main)
