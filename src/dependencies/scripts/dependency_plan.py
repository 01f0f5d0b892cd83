# KAVRO dependency plan: turns one lockfile into the archives it pins. Shared by the fetch, the
# launcher and the installer inside the sandbox; refusals raise ValueError with their code.
import base64
import binascii
import hashlib
import json
import re

CRATES_SOURCES = ("registry+https://github.com/rust-lang/crates.io-index", "sparse+https://index.crates.io/")
CRATES_DOWNLOAD = "https://static.crates.io/crates/"
NPM_ORIGIN = "https://registry.npmjs.org"
PYPI_ORIGIN = "https://pypi.org"
PLAN_LIMIT = 300
CRATE_NAME = re.compile(r"[A-Za-z0-9@][A-Za-z0-9._/@-]{0,213}")
CRATE_VERSION = re.compile(r"[0-9A-Za-z][0-9A-Za-z.+!_-]{0,63}")
HEX64 = re.compile(r"[0-9a-f]{64}")
PIP_PIN = re.compile(r"([A-Za-z0-9][A-Za-z0-9._-]*)==([0-9A-Za-z.+!_-]+)")


def digest_of(data, algorithm):
    return hashlib.new(algorithm, data).hexdigest()


def wheel_compatible(name):
    if not name.endswith(".whl"):
        return False
    parts = name[:-4].split("-")
    if len(parts) < 5:
        return False
    pythons, abis, platforms = (set(part.split(".")) for part in parts[-3:])

    def old_cpython(tag):
        return tag.startswith("cp3") and tag[3:].isdigit() and int(tag[3:]) <= 12

    python_ok = ("py3" in pythons or "cp312" in pythons
                 or ("abi3" in abis and any(old_cpython(tag) for tag in pythons)))
    abi_ok = bool(abis & {"none", "abi3", "cp312"})
    platform_ok = "any" in platforms or any(p.startswith("manylinux") and p.endswith("x86_64") for p in platforms)
    return python_ok and abi_ok and platform_ok


def cargo_plan(text):
    import tomllib
    plan = []
    for package in tomllib.loads(text).get("package", []):
        if "source" not in package:
            continue
        name = str(package.get("name", ""))
        if package["source"] not in CRATES_SOURCES:
            raise ValueError("DEPENDENCY_SOURCE_NOT_ALLOWED: " + name)
        version = package.get("version")
        checksum = package.get("checksum")
        if (not CRATE_NAME.fullmatch(name) or "/" in name or not isinstance(version, str)
                or not CRATE_VERSION.fullmatch(version) or not isinstance(checksum, str)
                or not HEX64.fullmatch(checksum)):
            raise ValueError("DEPENDENCY_LOCK_ENTRY_INVALID: " + name)
        plan.append({"name": name, "version": version,
                     "url": CRATES_DOWNLOAD + name + "/" + name + "-" + version + ".crate",
                     "algorithm": "sha256", "digest": checksum, "file": checksum + ".crate",
                     "target": name + "-" + version})
    return plan


def npm_plan(text):
    lock = json.loads(text)
    if not isinstance(lock, dict) or lock.get("lockfileVersion") not in (2, 3) or isinstance(lock.get("lockfileVersion"), bool):
        raise ValueError("NPM_LOCKFILE_VERSION_2_OR_3_REQUIRED")
    packages = lock.get("packages") or {}
    if not isinstance(packages, dict):
        raise ValueError("NPM_LOCKFILE_VERSION_2_OR_3_REQUIRED")
    plan = []
    for key in sorted(packages):
        if key == "":
            continue
        entry = packages[key]
        parts = key.split("/")
        if (not isinstance(entry, dict) or entry.get("link") or not key.startswith("node_modules/")
                or any(part in ("", ".", "..") for part in parts) or len(key) > 300):
            raise ValueError("NPM_LINK_WORKSPACE_OR_PATH_NOT_ALLOWED: " + key[:80])
        resolved = entry.get("resolved")
        integrity = entry.get("integrity")
        if (not isinstance(resolved, str) or not resolved.startswith(NPM_ORIGIN + "/")
                or not isinstance(integrity, str) or not integrity.startswith("sha512-")):
            raise ValueError("NPM_SOURCE_OR_INTEGRITY_NOT_ALLOWED: " + key[:80])
        try:
            raw = base64.b64decode(integrity[len("sha512-"):], validate=True)
        except (binascii.Error, ValueError):
            raw = b""
        if len(raw) != 64:
            raise ValueError("NPM_INTEGRITY_INVALID: " + key[:80])
        digest = raw.hex()
        version = entry.get("version")
        plan.append({"name": key.rsplit("node_modules/", 1)[1], "version": version if isinstance(version, str) else "",
                     "url": resolved, "algorithm": "sha512", "digest": digest, "file": digest[:64] + ".tgz",
                     "target": key})
    return plan


def pip_plan(text):
    lines = text.replace("\\\n", " ").split("\n")
    plan = []
    for line in lines:
        if " #" in line:
            line = line[:line.index(" #")]
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        words = line.split()
        pin = PIP_PIN.fullmatch(words[0])
        if not pin:
            raise ValueError("PIP_EXACT_PIN_REQUIRED: " + words[0][:60])
        hashes = []
        for word in words[1:]:
            if not word.startswith("--hash=sha256:"):
                raise ValueError("PIP_OPTION_NOT_ALLOWED: " + words[0][:60])
            value = word[len("--hash=sha256:"):]
            if not HEX64.fullmatch(value):
                raise ValueError("PIP_HASH_INVALID: " + words[0][:60])
            hashes.append(value)
        plan.append({"name": pin.group(1), "version": pin.group(2), "algorithm": "sha256", "hashes": hashes,
                     "target": "site-packages"})
    return plan


def dependency_plan(ecosystem, text):
    if ecosystem == "cargo":
        plan = cargo_plan(text)
    elif ecosystem == "npm":
        plan = npm_plan(text)
    elif ecosystem == "pip":
        plan = pip_plan(text)
    else:
        raise ValueError("DEPENDENCY_ECOSYSTEM_DENIED")
    if len(plan) > PLAN_LIMIT:
        raise ValueError("DEPENDENCY_COUNT_LIMIT_300")
    return plan
