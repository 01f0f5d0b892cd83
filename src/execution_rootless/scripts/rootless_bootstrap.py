# KAVRO confinement bootstrap: the first process (PID 1) of a rootless sandbox. Bubblewrap has
# made its namespaces and its root (read-only, tmpfs folders, the trusted system files and the
# toolchains bound read-only); this script makes /workspace, /tmp and the cache mounts
# non-executable, applies the limits, drops every capability, proves each fact from inside,
# prints the confinement line and then becomes the workspace runner.
# Arguments: the unit name, the sandbox user's home folder, and the launcher's network, IPC and
# UTS namespace identities. Standard input: the request as the launcher amended it.
import ctypes
import errno
import io
import json
import os
import resource
import sys

MS_RDONLY, MS_NOSUID, MS_NODEV, MS_NOEXEC, MS_REMOUNT, MS_BIND = 1, 2, 4, 8, 32, 4096
PR_CAPBSET_DROP, PR_SET_NO_NEW_PRIVS, PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL = 24, 38, 47, 4
CAP_LAST = 40
DATA_LIMIT = 536870912
TASK_LIMIT = 64
CGROUP_LIMITS = {"memory.max": "536870912", "pids.max": "64", "cpu.max": "100000 100000"}

libc = ctypes.CDLL(None, use_errno=True)


def fail(message):
    raise RuntimeError(message)


def remount(path, flags):
    if libc.mount(None, path.encode(), None, ctypes.c_ulong(MS_REMOUNT | flags), None) != 0:
        error = ctypes.get_errno()
        fail("mount %s: %s" % (path, os.strerror(error)))


def own_namespace(kind):
    return os.readlink("/proc/self/ns/" + kind)


def scope_limits():
    path = ""
    with open("/proc/self/cgroup", encoding="utf-8") as source:
        for line in source:
            if "::" in line:
                path = line.split("::", 1)[1].strip()
    folder = "/sys/fs/cgroup" + path
    limits = {}
    try:
        for name in CGROUP_LIMITS:
            with open(os.path.join(folder, name), encoding="utf-8") as source:
                limits[name] = source.read().strip()
    except OSError:
        fail("scope resource limits not applied")
    if limits != CGROUP_LIMITS:
        fail("scope resource limits not applied")
    return limits


def process_limits():
    resource.setrlimit(resource.RLIMIT_DATA, (DATA_LIMIT, DATA_LIMIT))
    resource.setrlimit(resource.RLIMIT_NPROC, (TASK_LIMIT, TASK_LIMIT))
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    data = resource.getrlimit(resource.RLIMIT_DATA)
    tasks = resource.getrlimit(resource.RLIMIT_NPROC)
    cpus = len(os.sched_getaffinity(0))
    if data != (DATA_LIMIT, DATA_LIMIT) or tasks != (TASK_LIMIT, TASK_LIMIT) or cpus != 1:
        fail("process resource limits not applied")
    return {"RLIMIT_DATA": str(data[0]), "RLIMIT_NPROC": str(tasks[0]), "cpus": str(cpus)}


class CapHeader(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint32), ("pid", ctypes.c_int)]


class CapData(ctypes.Structure):
    _fields_ = [("effective", ctypes.c_uint32), ("permitted", ctypes.c_uint32), ("inheritable", ctypes.c_uint32)]


def drop_capabilities():
    for cap in range(CAP_LAST + 1):
        if libc.prctl(PR_CAPBSET_DROP, ctypes.c_ulong(cap), 0, 0, 0) != 0 and ctypes.get_errno() != errno.EINVAL:
            fail("drop namespace bounding cap")
    if libc.prctl(PR_CAP_AMBIENT, ctypes.c_ulong(PR_CAP_AMBIENT_CLEAR_ALL), 0, 0, 0) != 0:
        fail("capset")
    header = CapHeader(0x20080522, 0)
    data = (CapData * 2)()
    if libc.capset(ctypes.byref(header), data) != 0:
        fail("capset")
    if libc.prctl(PR_SET_NO_NEW_PRIVS, ctypes.c_ulong(1), 0, 0, 0) != 0:
        fail("no_new_privileges")


def verify_confinement():
    with open("/proc/self/status", encoding="utf-8") as source:
        status = source.read().splitlines()
    fields = dict(line.split(":\t", 1) for line in status if ":\t" in line)
    caps_zero = all(fields.get(name, "").strip() == "0" * 16 for name in ("CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"))
    if not caps_zero or fields.get("NoNewPrivs", "").strip() != "1" or os.getpid() != 1:
        fail("namespace confinement verification failed")
    return caps_zero


def main():
    unit, home, net, ipc, uts = sys.argv[1:6]
    data = sys.stdin.buffer.read()
    request = json.loads(data.decode("utf-8"))
    if os.getuid() != 1000 or os.getgid() != 1000:
        fail("unprivileged mapped identity required")
    for kind, launcher, message in (("net", net, "network namespace not isolated"),
                                    ("ipc", ipc, "IPC namespace not isolated"),
                                    ("uts", uts, "UTS namespace not isolated")):
        if own_namespace(kind) == launcher:
            fail(message)
    for path in ("/workspace", "/tmp"):
        remount(path, MS_NOSUID | MS_NODEV | MS_NOEXEC)
    remount("/dev/null", MS_BIND | MS_NOSUID | MS_NOEXEC)
    if request.get("deps"):
        remount("/deps", MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC)
    remount("/proc", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC)
    limits = scope_limits() if request.get("limits_kind") == "cgroup" else process_limits()
    drop_capabilities()
    caps_zero = verify_confinement()
    if os.path.lexists("/mnt/c") or os.path.lexists(home) or os.path.lexists("/home"):
        fail("host paths visible")
    try:
        with open("/root-write-probe", "w"):
            pass
        fail("rootfs is writable")
    except OSError as error:
        if error.errno != errno.EROFS:
            raise
    toolchain = {"python": sys.version.split()[0]}
    if request.get("node_version"):
        toolchain["node"] = {"version": request["node_version"], "sha256": request["node_sha256"]}
    if request.get("rust_version"):
        toolchain["rust"] = request["rust_version"]
    if request.get("deps"):
        toolchain["dependency_cache"] = {"cache": request["deps"]["cache"], "read_only": True}
    if request.get("pytest_version"):
        toolchain["pytest"] = {"version": request["pytest_version"]}
    receipt = {"toolchain": toolchain, "uid": os.getuid(), "gid": os.getgid(), "pid": os.getpid(),
               "caps_zero": caps_zero, "no_new_privileges": True, "host_paths_hidden": True,
               "root_read_only": True, "network_namespace_separate": True, "ipc_namespace_separate": True,
               "uts_namespace_separate": True, "limits": limits}
    print("KAVRO_ROOTLESS_OBSERVED " + json.dumps(receipt, separators=(",", ":")), flush=True)
    harness = request.pop("harness")
    sys.stdin = io.TextIOWrapper(io.BytesIO(json.dumps(request).encode("utf-8")), encoding="utf-8")
    sys.argv = ["workspace_runner"]
    exec(compile(harness, "<workspace_runner>", "exec"), {"__name__": "__main__"})


if __name__ == "__main__":
    main()
