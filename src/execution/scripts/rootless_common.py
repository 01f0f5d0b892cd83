# KAVRO rootless sandbox: what the launcher, the cleanup and the dependency fetch share. They run
# as the sandbox user (UID 1000) with only HOME set; their folders live under the user's home.
import json
import os
import re
import stat
import sys

SANDBOX_UID = 1000
UNIT_PATTERN = re.compile(r"kavro-r8-[0-9]+-[0-9]+-[0-9]+")
CACHE_NAME_PATTERN = re.compile(r"(cargo|npm|pip)-[0-9a-f]{64}")
SHARE = ".local/share/kavro"


def sandbox_home():
    home = os.environ.get("HOME", "")
    if not home.startswith("/") or os.path.normpath(home) == "/":
        raise RuntimeError("sandbox home folder required")
    return os.path.normpath(home)


def kavro_share():
    return os.path.join(sandbox_home(), SHARE)


def stage_folder(unit):
    return os.path.join(kavro_share(), "stage", unit)


def path_is_safe(path):
    # The path and every ancestor up to "/": no link, owned by root or the sandbox user, and
    # writable by neither the group nor others.
    path = os.path.abspath(path)
    while True:
        try:
            info = os.lstat(path)
        except OSError:
            return False
        if (stat.S_ISLNK(info.st_mode) or info.st_uid not in (0, SANDBOX_UID)
                or info.st_mode & 0o022):
            return False
        if path == "/":
            return True
        path = os.path.dirname(path)


def make_private_folders(path):
    # Creates the missing folders of `path` with mode 0700, whatever the umask.
    missing = []
    while not os.path.lexists(path):
        missing.append(path)
        path = os.path.dirname(path)
    for folder in reversed(missing):
        os.mkdir(folder, 0o700)
        os.chmod(folder, 0o700)


def prepare_private_folder(path, refusal):
    # The folder `path`, its missing folders created only below a safe existing ancestor; the
    # whole chain must then be safe, else `refusal`.
    existing = path
    while not os.path.lexists(existing):
        existing = os.path.dirname(existing)
    if not path_is_safe(existing):
        raise RuntimeError(refusal)
    make_private_folders(path)
    if not path_is_safe(path):
        raise RuntimeError(refusal)
    return path


def user_manager_present():
    return os.path.exists("/run/user/%d/systemd/private" % SANDBOX_UID)


def emit(payload):
    print(json.dumps(payload, separators=(",", ":"), ensure_ascii=False), flush=True)


def run_refusing_in_words(main):
    # Runs the program's `main`. Whatever ends it early ends it with status 1 and one line on
    # standard error that the run's failure carries to the person: a refusal (RuntimeError,
    # ValueError) as its own text, any other error as its kind and text; never a traceback.
    try:
        main()
    except (RuntimeError, ValueError) as refusal:
        sys.stderr.write(str(refusal) + "\n")
        sys.exit(1)
    except Exception as error:
        sys.stderr.write(type(error).__name__ + ": " + str(error) + "\n")
        sys.exit(1)
