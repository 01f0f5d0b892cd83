# KAVRO rootless cleanup: ends whatever is left of one run. Kills the launcher's process group,
# stops the run's systemd scope (or, without a user manager, waits until no process of the
# sandbox is left), proves that nothing of it still runs and removes the stage folder. Prints one
# receipt line only when all of that is confirmed; any doubt raises. Argument: the unit name.
# Follows the common part.
import signal
import subprocess
import time

SYSTEMCTL = "/usr/bin/systemctl"
CGROUP_PREFIX = "/user.slice/user-%d.slice/user@%d.service/" % (SANDBOX_UID, SANDBOX_UID)
STAGE_FILES = ("owner.json", "sandbox.json")
SETTLE_SECONDS = 5.0


def read_link(path):
    try:
        return os.readlink(path)
    except OSError:
        return None


def proc_text(pid, name):
    try:
        with open("/proc/%d/%s" % (pid, name), "rb") as source:
            return source.read()
    except OSError:
        return None


def process_start(pid):
    text = proc_text(pid, "stat")
    if text is None:
        return None, None
    fields = text.decode("utf-8", "replace").rsplit(")", 1)[1].split()
    return fields[19], int(fields[2])


def kill_launcher_group(stage, unit):
    owner = os.path.join(stage, "owner.json")
    try:
        info = os.lstat(owner)
    except OSError:
        info = None
    if info is None or not stat.S_ISREG(info.st_mode):
        raise RuntimeError("supervisor identity unavailable")
    with open(owner, "r", encoding="utf-8") as source:
        record = json.loads(source.read(512))
    pid = record.get("pid")
    if type(pid) is not int or pid <= 1 or pid == os.getpid() or record.get("pgid") != pid:
        raise RuntimeError("supervisor group identity invalid")
    start, group = process_start(pid)
    if start is None:
        return
    arguments = (proc_text(pid, "cmdline") or b"").split(b"\0")
    if start != record.get("start") or unit.encode() not in arguments or group != pid:
        raise RuntimeError("supervisor identity changed")
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def sandbox_processes(unit, namespace):
    # The processes of this user that belong to the run: its launcher, bubblewrap and the
    # bootstrap carry the unit name among their arguments; every workload process lives in the
    # sandbox's PID namespace.
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        pid = int(name)
        if pid == os.getpid():
            continue
        try:
            if os.stat("/proc/" + name).st_uid != SANDBOX_UID:
                continue
        except OSError:
            continue
        arguments = (proc_text(pid, "cmdline") or b"").split(b"\0")
        if unit.encode() in arguments or (namespace and read_link("/proc/%d/ns/pid" % pid) == namespace):
            found.append(pid)
    return found


def settle_without_manager(stage, unit):
    namespace = None
    record_path = os.path.join(stage, "sandbox.json")
    if os.path.isfile(record_path) and not os.path.islink(record_path):
        with open(record_path, "r", encoding="utf-8") as source:
            record = json.loads(source.read(4096))
        init = record.get("child-pid")
        if isinstance(record.get("pid-namespace"), int) and isinstance(init, int) and init > 0:
            recorded = "pid:[%d]" % record["pid-namespace"]
            # A PID namespace ends with its first process, and the kernel may then give its number
            # to another sandbox's namespace: the number names this run only while that first
            # process still lives in it. Once it is gone nothing of this run is left inside.
            if read_link("/proc/%d/ns/pid" % init) == recorded:
                namespace = recorded
    deadline = time.monotonic() + SETTLE_SECONDS
    while True:
        left = sandbox_processes(unit, namespace)
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if time.monotonic() > deadline:
            raise RuntimeError("owned sandbox processes remain; cleanup unconfirmed")
        time.sleep(0.02)


def query_scope(scope):
    try:
        done = subprocess.run([SYSTEMCTL, "--user", "show", scope, "--property=LoadState", "--property=ActiveState",
                               "--property=ControlGroup"], stdin=subprocess.DEVNULL, capture_output=True, timeout=5,
                              env=scope_environment())
    except subprocess.TimeoutExpired:
        raise RuntimeError("scope query failed; cleanup unconfirmed")
    if done.returncode != 0:
        raise RuntimeError("scope query failed; cleanup unconfirmed")
    facts = {}
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        if "=" in line:
            key, value = line.split("=", 1)
            facts[key] = value
    if not all(key in facts for key in ("LoadState", "ActiveState", "ControlGroup")):
        raise RuntimeError("scope query incomplete; cleanup unconfirmed")
    return facts


def scope_environment():
    return {"PATH": "/usr/bin:/bin", "HOME": sandbox_home(), "XDG_RUNTIME_DIR": "/run/user/1000",
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=/run/user/1000/bus"}


def check_cgroup(group, scope):
    if not group.startswith(CGROUP_PREFIX) or group.rsplit("/", 1)[-1] != scope:
        raise RuntimeError("unexpected owned cgroup path")
    folder = "/sys/fs/cgroup" + group
    try:
        with open(os.path.join(folder, "cgroup.events"), encoding="utf-8") as source:
            events = dict(line.split(" ", 1) for line in source.read().splitlines() if " " in line)
        with open(os.path.join(folder, "cgroup.procs"), encoding="utf-8") as source:
            procs = source.read().strip()
    except OSError:
        if os.path.exists(folder):
            raise RuntimeError("cgroup verification files disappeared inconsistently")
        return
    if events.get("populated", "").strip() != "0" or procs:
        raise RuntimeError("owned cgroup still populated")


def stop_scope(scope):
    first = query_scope(scope)
    if first["LoadState"] not in ("loaded", "not-found"):
        raise RuntimeError("unexpected scope load state")
    if first["LoadState"] != "not-found":
        try:
            stopped = subprocess.run([SYSTEMCTL, "--user", "stop", scope], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=5,
                                     env=scope_environment())
        except subprocess.TimeoutExpired:
            raise RuntimeError("scope stop failed; cleanup unconfirmed")
        if stopped.returncode != 0:
            raise RuntimeError("scope stop failed; cleanup unconfirmed")
    final = query_scope(scope)
    if final["LoadState"] not in ("loaded", "not-found"):
        raise RuntimeError("unexpected final scope load state")
    if final["LoadState"] == "not-found":
        if final["ActiveState"] != "inactive" or final["ControlGroup"]:
            raise RuntimeError("inconsistent missing scope receipt")
    elif final["ActiveState"] not in ("inactive", "failed"):
        raise RuntimeError("owned scope remains active")
    for group in sorted({first["ControlGroup"], final["ControlGroup"]} - {""}):
        check_cgroup(group, scope)
    return final


def remove_stage(stage):
    for name in os.listdir(stage):
        path = os.path.join(stage, name)
        info = os.lstat(path)
        if stat.S_ISLNK(info.st_mode):
            raise RuntimeError("unexpected link in own stage")
        if not (name in STAGE_FILES and stat.S_ISREG(info.st_mode)):
            raise RuntimeError("unexpected own stage content")
    for name in os.listdir(stage):
        os.unlink(os.path.join(stage, name))
    os.rmdir(stage)


def main():
    unit = sys.argv[1] if len(sys.argv) > 1 else ""
    if not UNIT_PATTERN.fullmatch(unit):
        raise ValueError("invalid owned unit")
    scope = unit + ".scope"
    stage = stage_folder(unit)
    present = os.path.lexists(stage)
    if present:
        info = os.lstat(stage)
        if (stat.S_ISLNK(info.st_mode) or not stat.S_ISDIR(info.st_mode) or info.st_uid != os.getuid()
                or not path_is_safe(os.path.dirname(stage))):
            raise RuntimeError("stage identity mismatch")
        kill_launcher_group(stage, unit)
    if user_manager_present():
        final = stop_scope(scope)
        load_state, active_state = final["LoadState"], final["ActiveState"]
    else:
        settle_without_manager(stage if present else "/nonexistent", unit)
        load_state, active_state = "no-user-manager", "inactive"
    if present:
        remove_stage(stage)
    emit({"scope_stopped": True, "stage_absent": not os.path.lexists(stage), "scope": scope,
          "load_state": load_state, "active_state": active_state, "cgroup_empty_or_absent": True})


if __name__ == "__main__":
    run_refusing_in_words(main)
